# The benchmarks make the same SoundFont as the tests.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
target_include_directories(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
