# The menus and the browser view over the databases are tested here.
target_link_libraries(${QUORL_TARGET} PRIVATE music_ui)
# The browser view is drawn through the interface tests' headless window.
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
# The SoundFont and MIDI writers of the audio tests make the instrument fixtures.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
# The SoundFont registry is checked against the synthesiser library's own reading.
pkg_check_modules(QUORL_TEST_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_TEST_FLUIDSYNTH)
# The instruments reach the synthesiser and the MIDI output through the
# playback library's attachment.
target_link_libraries(${QUORL_TARGET} PRIVATE music_playback)
