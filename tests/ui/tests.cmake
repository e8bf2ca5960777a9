# Drawing tests write PNG artifacts and compare with golden images.
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_STB)
