# The benchmark writes its photo with stb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_EXTRACTORS_BENCH_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_EXTRACTORS_BENCH_STB)
