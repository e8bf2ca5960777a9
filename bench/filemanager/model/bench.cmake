# Cold reads of a large folder's data, each in a fresh process, for
# bench/compare.sh: the in-process figures reuse a warm heap.
add_executable(quorl_bench_folderdata ${CMAKE_SOURCE_DIR}/bench/programs/ReadFolderData.cpp)
target_include_directories(quorl_bench_folderdata PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_folderdata PRIVATE fm_model)
target_link_options(quorl_bench_folderdata PRIVATE -Wl,--as-needed)
