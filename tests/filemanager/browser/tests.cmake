# The browser window is drawn into the shared headless test window.
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp)
# A second X client reads the clipboard back under Xvfb.
pkg_check_modules(QUORL_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_X11)
