# The Markov tools' learn test runs through the interface tests' headless
# window.
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_STB)
