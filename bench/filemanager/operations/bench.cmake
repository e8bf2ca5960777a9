# Small programs that each do one job the way the file manager does it, so
# bench/compare.sh can time them against the standard tools as whole
# processes, run for run.
foreach(program ListFolder:quorl_bench_list FolderSize:quorl_bench_size CopyTree:quorl_bench_copy
                MoveTree:quorl_bench_move SaveFolder:quorl_bench_save)
  string(REPLACE ":" ";" parts "${program}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/programs/${source}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE fm_ops)
  # Only the shared libraries the job needs are loaded, as a tool would,
  # and the C++ runtime is linked in, as the program links it.
  target_link_options(${name} PRIVATE -Wl,--gc-sections -Wl,--as-needed -static-libstdc++ -static-libgcc)
endforeach()
# The timer of both sides of a comparison: it links nothing of ours.
add_executable(quorl_bench_time ${CMAKE_SOURCE_DIR}/bench/programs/RunTimed.cpp)
# The floors those programs are judged against: the least the same job can
# do, on the C library alone.
foreach(program ListFloor:quorl_bench_list_floor SizeFloor:quorl_bench_size_floor)
  string(REPLACE ":" ";" parts "${program}")
  list(GET parts 0 source)
  list(GET parts 1 name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/programs/${source}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
