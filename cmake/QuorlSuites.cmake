# Run after a test executable is built (cmake -P): lists its GoogleTest
# suites and writes one CTest entry per suite into OUT, so that CTest starts
# one process per suite rather than one per test.
#
# -D EXE=<executable> -D PREFIX=<name prefix> -D OUT=<file> -D WORKDIR=<dir>
# -D ENVIRONMENT=<VAR=value,...>

execute_process(
  COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Cannot list the tests of ${EXE} (${result}):\n${listing}\n${errors}")
endif()

# Suite lines start in the first column and end with a dot, perhaps followed
# by a comment naming the type parameter; test lines are indented.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    # Disabled suites run nothing unless asked for by hand.
    if(NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()

string(REPLACE "," ";" environment "${ENVIRONMENT}")
set(script "")
foreach(suite IN LISTS suites)
  set(name "${PREFIX}${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[${environment}]==] LABELS [==[${PREFIX}]==])\n")
endforeach()
if(NOT suites)
  string(APPEND script "add_test([==[${PREFIX}no_suites]==] [==[${EXE}]==])\n")
endif()
file(WRITE "${OUT}" "${script}")
