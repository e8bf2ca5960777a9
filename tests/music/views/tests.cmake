# The editor is drawn through the interface tests' headless window.
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
# The audition test plays through the playback layer's note audition (the
# editor itself only calls its owner's callback).
target_link_libraries(${QUORL_TARGET} PRIVATE music_playback)
