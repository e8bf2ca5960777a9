# The editor is drawn through the interface tests' headless window.
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_STB)
# The audition test plays through the playback layer's note audition (the
# editor itself only calls its owner's callback).
target_link_libraries(${QUORL_TARGET} PRIVATE music_playback)
