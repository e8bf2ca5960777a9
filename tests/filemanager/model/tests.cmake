# The icon tests write what they draw as PNG images.
pkg_check_modules(QUORL_MODEL_TEST_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_MODEL_TEST_STB)
target_compile_definitions(${QUORL_TARGET} PRIVATE QUORL_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
