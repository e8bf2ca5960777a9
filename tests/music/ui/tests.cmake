# The Markov tools' learn test runs through the interface tests' headless
# window.
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp)
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
