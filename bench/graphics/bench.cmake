# The reference compositor is linked into the benchmark only.
pkg_check_modules(QUORL_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_CAIRO)
# The resampler as a whole process, timed by bench/compare.sh beside the
# standard converter.
pkg_check_modules(QUORL_STB REQUIRED IMPORTED_TARGET stb)
add_executable(quorl_bench_resize ${CMAKE_SOURCE_DIR}/bench/programs/ResizeImage.cpp)
target_include_directories(quorl_bench_resize PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_resize PRIVATE graphics PkgConfig::QUORL_STB)
