# The pages are drawn headless in the shared test window of the interface tests.
file(GLOB QUORL_UI_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/ui/support/*.cpp)
target_sources(${QUORL_TARGET} PRIVATE ${QUORL_UI_TEST_SUPPORT})
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
