# The scene test writes and reads PNG images.
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_STB)
