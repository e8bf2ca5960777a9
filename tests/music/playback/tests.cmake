# The SoundFont writer of the audio tests makes the level test's and the
# tracks' SoundFonts.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
