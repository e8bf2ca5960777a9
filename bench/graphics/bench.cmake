# The reference compositor is linked into the benchmark only.
pkg_check_modules(QUORL_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_CAIRO)
