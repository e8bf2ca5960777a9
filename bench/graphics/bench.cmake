# The reference compositor is linked into the benchmark only.
pkg_check_modules(QUORL_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_CAIRO)
# The resampler as a whole process, timed by bench/compare.sh beside the
# standard converter.
add_executable(quorl_bench_resize ${CMAKE_SOURCE_DIR}/bench/programs/ResizeImage.cpp)
target_include_directories(quorl_bench_resize PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_resize PRIVATE graphics framework)
# The SVG library called directly, the floor of the in-process icon render.
pkg_check_modules(QUORL_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_RSVG)
# One icon drawn in a whole process, against rsvg-convert (bench/compare.sh).
add_executable(quorl_bench_icon ${CMAKE_SOURCE_DIR}/bench/programs/IconRender.cpp)
target_include_directories(quorl_bench_icon PRIVATE ${CMAKE_SOURCE_DIR})
# Only the shared libraries the job needs are loaded, as a tool would, and
# zlib is linked in: every symbol the SVG library stack binds at load is
# looked for in each library the program itself brings, ahead of the stack's
# own (one library fewer: 2 % fewer instructions for the whole process).
find_library(QUORL_ZLIB_STATIC NAMES libz.a REQUIRED)
target_link_libraries(quorl_bench_icon PRIVATE graphics ${QUORL_ZLIB_STATIC})
target_link_options(quorl_bench_icon PRIVATE -Wl,--as-needed)
