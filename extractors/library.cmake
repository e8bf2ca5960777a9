# stb decodes and scales images; librsvg (through graphics) draws SVG files.
# Audio: libsndfile decodes WAV, FLAC and Ogg Vorbis, libmpg123 MP3; libFLAC
# and libvorbisfile read the comments of their files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_EXTRACTORS_STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(QUORL_EXTRACTORS_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(QUORL_EXTRACTORS_AUDIO REQUIRED IMPORTED_TARGET sndfile libmpg123 flac
                  vorbisfile)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_EXTRACTORS_STB
                                                PkgConfig::QUORL_EXTRACTORS_RSVG
                                                PkgConfig::QUORL_EXTRACTORS_AUDIO)
