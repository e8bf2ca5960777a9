# stb (compiled into the graphics library) decodes and scales images;
# librsvg (through graphics) draws SVG files.
# Audio: libsndfile decodes WAV, FLAC and Ogg Vorbis, libmpg123 MP3; libFLAC
# and libvorbisfile read the comments of their files. The audio libraries are
# opened with the first file they read: only their headers are used here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_EXTRACTORS_AUDIO REQUIRED sndfile libmpg123 flac vorbisfile)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_EXTRACTORS_AUDIO_INCLUDE_DIRS})
