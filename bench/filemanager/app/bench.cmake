# The start-up watcher of bench/empty_window.sh and bench/compare.sh: starts
# each program itself and sees its first frame through the X server (and,
# asked, clicks its window and sees the click answered).
pkg_check_modules(QUORL_BENCH_XCB REQUIRED IMPORTED_TARGET xcb xcb-damage xcb-shm xcb-xtest)
add_executable(quorl_bench_first_frame ${CMAKE_SOURCE_DIR}/bench/programs/FirstFrame.cpp)
target_link_libraries(quorl_bench_first_frame PRIVATE PkgConfig::QUORL_BENCH_XCB)
