# Thumbnails that extractors hand over as RGB pixels are stored as JPEG.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_MODEL_STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_MODEL_STB)
