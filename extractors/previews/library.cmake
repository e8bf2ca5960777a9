# stb (compiled into the graphics library) decodes 'JPG ' thumbnails and
# scales thumbnails to the row height.
find_package(PkgConfig REQUIRED)
# libsamplerate converts the audio that the previews play to the output rate.
pkg_check_modules(QUORL_PREVIEWS_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_PREVIEWS_SAMPLERATE)
