# The program itself is tested by running it: its tests live in tests/app/
# (the program folder is no library, so nothing else builds them).
if(TARGET quorl)
  add_executable(quorl_program_tests ${CMAKE_SOURCE_DIR}/tests/app/ProgramStartTest.cpp)
  target_include_directories(quorl_program_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(quorl_program_tests PRIVATE framework GTest::gtest GTest::gtest_main)
  target_compile_definitions(quorl_program_tests PRIVATE QUORL_PROGRAM="$<TARGET_FILE:quorl>")
  add_dependencies(quorl_program_tests quorl)
  gtest_discover_tests(quorl_program_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endif()
