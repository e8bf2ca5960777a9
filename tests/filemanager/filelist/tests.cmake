# The views are tested in the shared headless test window; pictures are
# written and compared with stb (through graphics).
target_sources(${QUORL_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp
  ${CMAKE_SOURCE_DIR}/tests/ui/support/ControlKit.cpp)
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
# The Xvfb tests set the desktop's work area and read a window's place on
# the server with plain Xlib.
pkg_check_modules(QUORL_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_X11)
