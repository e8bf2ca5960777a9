# The player as a program of its own, for the whole-process comparison with
# the reference renderer in bench/compare.sh.
add_executable(quorl_bench_play ${CMAKE_SOURCE_DIR}/bench/programs/PlayMidi.cpp
                                ${CMAKE_SOURCE_DIR}/bench/music/playback/PlayRig.cpp)
target_include_directories(quorl_bench_play PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_play PRIVATE music_playback)
