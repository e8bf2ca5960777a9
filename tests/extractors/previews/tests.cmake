# The views are tested in the shared headless test window; pictures are
# written and compared with stb (through graphics).
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
# The MIDI preview's tests make SoundFonts of their own.
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/audio/AudioTestFiles.cpp)
