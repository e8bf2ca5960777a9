# Run after a test executable is built (cmake -P): lists its GoogleTest
# suites and writes one CTest entry per suite into OUT, so that CTest starts
# one process per suite rather than one per test.
#
# -D EXE=<executable> -D PREFIX=<name prefix> -D OUT=<file> -D WORKDIR=<dir>
# -D ENVIRONMENT=<VAR=value,...> -D COSTS=<file of "name seconds" lines>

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

# What each slow suite took under the sanitizers, so that a run with no
# history of its own starts them first instead of ending on them.
set(costs "")
if(COSTS AND EXISTS "${COSTS}")
  file(STRINGS "${COSTS}" cost_lines REGEX "^[^# ]+ [0-9.]+$")
  foreach(line IN LISTS cost_lines)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 cost_name)
    list(GET fields 1 cost_value)
    set("cost_of_${cost_name}" "${cost_value}")
  endforeach()
endif()

string(REPLACE "," ";" environment "${ENVIRONMENT}")
set(script "")
foreach(suite IN LISTS suites)
  set(name "${PREFIX}${suite}")
  set(cost "")
  if(DEFINED "cost_of_${name}")
    set(cost " COST ${cost_of_${name}}")
    # A suite that takes a minute or more alone (many real program starts,
    # overflowing watches) can take several times that beside a loaded
    # build: it gets a bound of its own, which CTest's --timeout (the bound
    # for every other suite) does not override.
    if(cost_of_${name} GREATER_EQUAL 60)
      string(APPEND cost " TIMEOUT 900")
    endif()
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[${environment}]==] LABELS [==[${PREFIX}]==]${cost})\n")
endforeach()
if(NOT suites)
  string(APPEND script "add_test([==[${PREFIX}no_suites]==] [==[${EXE}]==])\n")
endif()
file(WRITE "${OUT}" "${script}")
