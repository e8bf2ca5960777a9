# The scene test writes and reads PNG images with the library's own stb.
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
# Tests that draw leave their pictures here for a person to look at.
target_compile_definitions(${QUORL_TARGET} PRIVATE QUORL_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
# The icon tests draw reference pictures through the SVG rasteriser's own
# interface, opened lazily like the library's (headers only).
pkg_check_modules(QUORL_RSVG_TEST REQUIRED librsvg-2.0 cairo)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_RSVG_TEST_INCLUDE_DIRS})
