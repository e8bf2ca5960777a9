# The Properties of a folder left open, as a whole process, for
# bench/filemanager/filelist/properties_open_vs_du.sh.
add_executable(quorl_bench_props ${CMAKE_SOURCE_DIR}/bench/programs/PropertiesOpen.cpp)
target_include_directories(quorl_bench_props PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_props PRIVATE fm_filelist)
