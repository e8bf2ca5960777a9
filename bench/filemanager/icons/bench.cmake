# The picker's work on a folder as a whole process, timed by bench/compare.sh
# beside a loop of rsvg-convert.
add_executable(quorl_bench_picker ${CMAKE_SOURCE_DIR}/bench/programs/PickerIcons.cpp)
target_include_directories(quorl_bench_picker PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_picker PRIVATE fm_icons)
target_link_options(quorl_bench_picker PRIVATE -Wl,--as-needed)
