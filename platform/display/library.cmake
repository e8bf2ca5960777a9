# SDL stays in this library so that only the interface and the program load it.
pkg_check_modules(QUORL_PLATFORM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_SDL2)
# The drag source for other programs speaks the X protocol on a connection of its own.
pkg_check_modules(QUORL_PLATFORM_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_X11)
# Whether the X display answers, asked before SDL starts (Display.cpp).
pkg_check_modules(QUORL_PLATFORM_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_XCB)
# A window's pixels reach the server through shared memory (ShmPresenter.cpp).
pkg_check_modules(QUORL_PLATFORM_XEXT REQUIRED IMPORTED_TARGET xext)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_XEXT)
