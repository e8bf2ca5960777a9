# The views are tested in the shared headless test window; pictures are
# written and compared with stb.
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_PREVIEWS_TEST_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_PREVIEWS_TEST_STB)
# The MIDI preview's tests make SoundFonts of their own.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
