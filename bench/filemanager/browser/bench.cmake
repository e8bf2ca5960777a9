# The browser window is drawn into the shared headless test window.
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
target_sources(${QUORL_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/support/TestWindow.cpp)
# The screen watcher of bench/filemanager/browser/first_rows_vs_pcmanfm.sh:
# when a whole screen last changed, whichever program drew it.
pkg_check_modules(QUORL_BENCH_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(quorl_bench_screen ${CMAKE_SOURCE_DIR}/bench/programs/ScreenSettle.cpp)
target_link_libraries(quorl_bench_screen PRIVATE PkgConfig::QUORL_BENCH_X11)
