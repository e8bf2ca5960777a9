# libsamplerate converts the samples of audio phrases to the output rate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_PHRASES_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_PHRASES_SAMPLERATE)
