# stb decodes and scales images; librsvg (through graphics) draws SVG files.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORL_EXTRACTORS_STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(QUORL_EXTRACTORS_RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
target_link_libraries(${QUORL_TARGET} PRIVATE PkgConfig::QUORL_EXTRACTORS_STB
                                                PkgConfig::QUORL_EXTRACTORS_RSVG)
