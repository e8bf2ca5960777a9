# The SoundFont and MIDI writers of the audio tests make the instrument fixtures.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
