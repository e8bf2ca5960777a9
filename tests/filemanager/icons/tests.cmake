# The pages are drawn headless in the shared test window of the interface tests.
file(GLOB QUORL_UI_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/ui/support/*.cpp)
target_sources(${QUORL_TARGET} PRIVATE ${QUORL_UI_TEST_SUPPORT})
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_STB)
