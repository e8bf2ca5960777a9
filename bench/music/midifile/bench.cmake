# The import as a program of its own, for the whole-process comparison with
# midicsv in bench/compare.sh.
add_executable(quorl_bench_midi ${CMAKE_SOURCE_DIR}/bench/programs/MidiImport.cpp
                                ${CMAKE_SOURCE_DIR}/bench/music/midifile/LoadMidiFile.cpp)
target_include_directories(quorl_bench_midi PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_midi PRIVATE music_midifile)
# The C++ runtime linked in, as the program links it (app/program.cmake):
# the loader then maps and relocates one library fewer at every start.
target_link_options(quorl_bench_midi PRIVATE -Wl,--gc-sections -Wl,--as-needed -static-libstdc++ -static-libgcc)
