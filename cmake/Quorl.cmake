# Build helpers: a folder is a library, its tests are one executable,
# its benchmarks one executable, each fuzz source one fuzzer.
#
# A folder may hold a `library.cmake` (included with the target in ${QUORL_TARGET})
# to link outside libraries; tests/<folder>/tests.cmake does the same for its tests.

set_property(GLOBAL PROPERTY QUORL_LIBRARIES "")
set(QUORL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Batches: each library and test executable compiles its sources a few at a
# time, as one source that includes them, so the headers they share are read
# once a batch. The batch files name the sources relative to the top of the
# tree (found through its include path), so they read the same in every
# clone and a compiler cache serves one clone's objects to the next; CMake's
# own unity build names them by absolute path.
option(QUORL_UNITY "Compile the sources of each target in batches" ON)
set(QUORL_UNITY_BATCH 8 CACHE STRING "Sources a batch")
# Sources that must compile alone: they define macros for the code after
# them, or share a name with a neighbour (see cmake/UnityAlone.txt).
file(STRINGS ${QUORL_CMAKE_DIR}/UnityAlone.txt QUORL_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORL_CMAKE_DIR}/UnityAlone.txt)

# Sets `out` to the sources `target` compiles: the batches and the sources
# that stay alone. `srcs` are absolute paths.
function(quorl_batches out target)
  set(srcs ${ARGN})
  if(NOT QUORL_UNITY)
    set(${out} ${srcs} PARENT_SCOPE)
    return()
  endif()
  list(SORT srcs)
  set(result "")
  set(text "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    set(alone FALSE)
    if(rel IN_LIST QUORL_UNITY_ALONE OR rel MATCHES "^\\.\\.")
      set(alone TRUE)
    else()
      # Sources with definitions or properties of their own keep them.
      get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
      file(STRINGS ${src} macros REGEX "^#define " LIMIT_COUNT 1)
      if(defs OR macros)
        set(alone TRUE)
      endif()
    endif()
    if(alone)
      list(APPEND result ${src})
      continue()
    endif()
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL QUORL_UNITY_BATCH)
      set(batch ${CMAKE_BINARY_DIR}/batches/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}")
      list(APPEND result ${batch})
      math(EXPR index "${index} + 1")
      set(text "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    set(batch ${CMAKE_BINARY_DIR}/batches/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}")
    list(APPEND result ${batch})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The sources of a folder and its subfolders, less the subfolders named in
# `excluded` (libraries of their own).
function(quorl_sources out root excluded)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c)
  foreach(sub IN LISTS excluded)
    list(FILTER srcs EXCLUDE REGEX "^${root}/${sub}/")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# EXCLUDE names subfolders that are libraries of their own (with their own
# tests under tests/<dir>/<subfolder>).
function(quorl_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  quorl_sources(srcs ${CMAKE_SOURCE_DIR}/${dir} "${ARG_EXCLUDE}")
  if(NOT srcs)
    return()
  endif()
  quorl_batches(srcs ${name} ${srcs})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/library.cmake)
    set(QUORL_TARGET ${name})
    include(${CMAKE_SOURCE_DIR}/${dir}/library.cmake)
  endif()
  string(REPLACE ";" "," excluded "${ARG_EXCLUDE}")
  string(REPLACE ";" "," deps "${ARG_DEPS}")
  set_property(GLOBAL APPEND PROPERTY QUORL_LIBRARIES "${name}|${dir}|${excluded}|${deps}")
endfunction()

# Writes the libraries as declared (name, folder, excluded subfolders,
# dependencies), for the layering check that reads the build
# (scripts/check-built-layers.py). Called once every library is declared.
function(quorl_write_library_record)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  set(text "root|${CMAKE_SOURCE_DIR}\n")
  foreach(entry IN LISTS libs)
    string(APPEND text "${entry}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/quorl-libraries.txt CONTENT "${text}")
endfunction()

# EXCLUDE names subfolders that hold programs of their own (built by the
# folder's program.cmake).
function(quorl_program name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  quorl_sources(srcs ${CMAKE_SOURCE_DIR}/${dir} "${ARG_EXCLUDE}")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    target_link_libraries(${name} PRIVATE ${lib})
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/program.cmake)
    set(QUORL_TARGET ${name})
    include(${CMAKE_SOURCE_DIR}/${dir}/program.cmake)
  endif()
endfunction()

# The tests' own code (cases, tables, fixtures, mocks) is compiled without
# optimisation in every build; what they test keeps the build's. At -O2 the
# test sources, half of what `make test` compiles, took about half again as
# long, for code that runs once.
set(QUORL_TEST_CODE_FLAGS "-O0" CACHE STRING "Compile options of the test sources")

function(quorl_tests_for_all_libraries)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 dir)
    list(GET parts 2 excluded)
    string(REPLACE "," ";" excluded "${excluded}")
    quorl_sources(srcs ${CMAKE_SOURCE_DIR}/tests/${dir} "${excluded}")
    if(NOT srcs)
      continue()
    endif()
    set(exe ${lib}_tests)
    # The folders are defined only for the sources that use them: the rest
    # compile the same in every clone, so the compiler cache serves them to
    # a clone in another folder.
    foreach(src IN LISTS srcs)
      file(STRINGS ${src} uses REGEX "QUORL_(SOURCE_DIR|TEST_DATA)" LIMIT_COUNT 1)
      if(uses)
        set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS
          QUORL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
          QUORL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${dir}/data")
      endif()
    endforeach()
    quorl_batches(srcs ${exe} ${srcs})
    # The sanitizers' options of every test executable, and the home folder
    # of its own that keeps it out of the user's.
    add_executable(${exe} ${srcs} ${CMAKE_SOURCE_DIR}/tests/sanitizers/SanitizerOptions.cpp
                   ${CMAKE_SOURCE_DIR}/tests/common/ProcessHome.cpp)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_options(${exe} PRIVATE ${QUORL_TEST_CODE_FLAGS})
    # The thumbnails of the extractors are drawn by a program of their own,
    # found beside the executable.
    quorl_library_reaches(reaches ${lib} extractors)
    if(reaches AND TARGET quorl-thumbnailer)
      add_dependencies(${exe} quorl-thumbnailer)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/tests.cmake)
      set(QUORL_TARGET ${exe})
      include(${CMAKE_SOURCE_DIR}/tests/${dir}/tests.cmake)
    endif()
    quorl_add_test_suites(${exe})
  endforeach()
endfunction()

# Sets `out` to TRUE when library `lib` is `wanted` or depends on it,
# directly or through others.
function(quorl_library_reaches out lib wanted)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  set(pending ${lib})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    foreach(entry IN LISTS libs)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 name)
      if(name STREQUAL current)
        list(GET parts 3 deps)
        string(REPLACE "," ";" deps "${deps}")
        list(APPEND pending ${deps})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Registers one CTest entry per GoogleTest suite of `exe`, named
# "<exe>:<suite>" (labelled <exe>), listed each time the executable is built.
# A process per suite rather than per test keeps start-up and leak checking
# from dominating the run as the suite grows; `ctest -j` still runs suites in
# parallel, and GoogleTest's brief output keeps a failing suite's log to the
# failures.
function(quorl_add_test_suites exe)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${exe}> -D PREFIX=${exe}:
            -D OUT=${list_file} -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR}
            "-D ENVIRONMENT=SDL_VIDEODRIVER=dummy,SDL_AUDIODRIVER=dummy,GTEST_BRIEF=1"
            -D COSTS=${CMAKE_SOURCE_DIR}/tests/costs.txt
            -P ${QUORL_CMAKE_DIR}/QuorlSuites.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(quorl_benchmarks_for_all_libraries)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 dir)
    list(GET parts 2 excluded)
    string(REPLACE "," ";" excluded "${excluded}")
    quorl_sources(srcs ${CMAKE_SOURCE_DIR}/bench/${dir} "${excluded}")
    if(NOT srcs)
      continue()
    endif()
    set(exe ${lib}_bench)
    add_executable(${exe} ${srcs})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${exe} PRIVATE ${lib} benchmark::benchmark benchmark::benchmark_main)
    if(EXISTS ${CMAKE_SOURCE_DIR}/bench/${dir}/bench.cmake)
      set(QUORL_TARGET ${exe})
      include(${CMAKE_SOURCE_DIR}/bench/${dir}/bench.cmake)
    endif()
  endforeach()
endfunction()

# In the tests' build: one program a library that runs each of its fuzz
# targets once on every seed under fuzz/corpus/<target> (fuzz/SeedReplay.cpp),
# a test like the others.
#
# Each seed keeps the limits the fuzzers keep an input to (the Makefile's
# FUZZ_LIMITS), lowered to what the readers need: no single allocation over
# 64 MiB (every seed takes less than 8 MiB in one piece), and 60 seconds
# an input, twenty times what the slowest library's whole replay takes in
# the unoptimised sanitizer build, so that a loaded machine passes and a
# seed that hangs is named.
set(QUORL_SEED_TIMEOUT 60 CACHE STRING "Seconds one fuzz seed may run in the seed replay")
set(QUORL_SEED_MALLOC_LIMIT_MB 64 CACHE STRING
    "The largest single allocation, in MiB, that a fuzz seed may make in the seed replay")
function(quorl_fuzz_seed_replays)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 dir)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/${dir}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    set(exe ${lib}_fuzz_seeds)
    set(table "")
    set(declarations "")
    foreach(src IN LISTS srcs)
      get_filename_component(stem ${src} NAME_WE)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS
        LLVMFuzzerTestOneInput=QuorlSeedEntry_${stem})
      string(APPEND declarations
        "extern \"C\" int QuorlSeedEntry_${stem}(const uint8_t*, size_t);\n")
      string(APPEND table "{\"${stem}\", QuorlSeedEntry_${stem}}, ")
    endforeach()
    set(header_dir ${CMAKE_BINARY_DIR}/fuzz_seeds/${lib})
    file(CONFIGURE OUTPUT ${header_dir}/fuzz_seed_targets.h CONTENT
      "#pragma once\n#include <cstddef>\n#include <cstdint>\n${declarations}#define QUORL_SEED_TARGETS ${table}\n")
    add_executable(${exe} ${srcs} ${CMAKE_SOURCE_DIR}/fuzz/SeedReplay.cpp
                   ${CMAKE_SOURCE_DIR}/tests/sanitizers/SanitizerOptions.cpp
                   ${CMAKE_SOURCE_DIR}/tests/common/ProcessHome.cpp)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${header_dir})
    target_link_libraries(${exe} PRIVATE ${lib})
    target_compile_options(${exe} PRIVATE ${QUORL_TEST_CODE_FLAGS})
    add_test(NAME ${exe} COMMAND ${exe} ${CMAKE_SOURCE_DIR}/fuzz/corpus
             -timeout=${QUORL_SEED_TIMEOUT} -malloc_limit_mb=${QUORL_SEED_MALLOC_LIMIT_MB})
    set_tests_properties(${exe} PROPERTIES
      ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
  endforeach()
endfunction()

function(quorl_fuzzers_for_all_libraries)
  get_property(libs GLOBAL PROPERTY QUORL_LIBRARIES)
  foreach(entry IN LISTS libs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 dir)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/${dir}/*.cpp)
    foreach(src IN LISTS srcs)
      get_filename_component(stem ${src} NAME_WE)
      set(exe fuzz_${stem})
      add_executable(${exe} ${src})
      target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
      target_link_libraries(${exe} PRIVATE ${lib})
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endforeach()
endfunction()
