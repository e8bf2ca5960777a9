# zlib makes and reads the streams of compressed buffer blocks.
find_package(ZLIB REQUIRED)
target_link_libraries(${QUORL_TARGET} PUBLIC ZLIB::ZLIB)
