# The windows are SDL windows.
pkg_check_modules(QUORL_UI_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_UI_SDL2)
