# The MIDI columns of many files in one process (bench/compare.sh).
add_executable(quorl_bench_midicols ${CMAKE_SOURCE_DIR}/bench/programs/MidiColumns.cpp)
target_include_directories(quorl_bench_midicols PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_midicols PRIVATE extractors_midi)
target_link_options(quorl_bench_midicols PRIVATE -Wl,--as-needed)
