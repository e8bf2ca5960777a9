# The SoundFont writer of the audio tests makes the tracks' SoundFont fixture.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
# Audio clips read their files with the extractors' reader.
target_link_libraries(${QUORL_TARGET} PRIVATE extractors_midi)
