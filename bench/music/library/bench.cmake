# The SoundFont benchmarks make their files with the tests' SoundFont writer.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
target_include_directories(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The browser benchmark draws the database's browser view.
target_link_libraries(${QUORL_TARGET} PRIVATE music_ui)
