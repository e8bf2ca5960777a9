# cairo fills the same note rectangles as the reference; the tests' fixtures
# make the tracks.
pkg_check_modules(QUORL_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_CAIRO)
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/music/views/EditorFixtures.cpp)
target_include_directories(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/music/views)
# The editing benchmarks drive the editor through the tests' headless window.
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp)
