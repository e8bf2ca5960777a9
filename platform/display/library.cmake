# SDL stays in this library so that only the interface and the program load it.
pkg_check_modules(QUORL_PLATFORM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_SDL2)
