# The program itself is tested by running it: its tests live in tests/app/
# (the program folder is no library, so nothing else builds them).
if(TARGET quorl)
  file(GLOB program_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/app/*.cpp)
  add_executable(quorl_program_tests ${program_tests} ${CMAKE_SOURCE_DIR}/tests/common/ProcessHome.cpp)
  target_include_directories(quorl_program_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(quorl_program_tests PRIVATE fm_model framework GTest::gtest GTest::gtest_main)
  # The session tests ask the X server what the window manager made of the
  # program's windows.
  pkg_check_modules(QUORL_PROGRAM_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(quorl_program_tests PRIVATE PkgConfig::QUORL_PROGRAM_X11)
  target_compile_definitions(quorl_program_tests PRIVATE QUORL_PROGRAM="$<TARGET_FILE:quorl>"
                             QUORL_APP_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/app/data"
                             QUORL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             QUORL_BINARY_DIR="${CMAKE_BINARY_DIR}"
                             QUORL_CMAKE="${CMAKE_COMMAND}")
  add_dependencies(quorl_program_tests quorl)
  quorl_add_test_suites(quorl_program_tests)
endif()
