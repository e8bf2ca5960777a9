# Installation: the program, its menu entry and icon, and the folder of data
# installed with it (platform::SharedDataFolder looks for <prefix>/share/quorl
# beside the program's bin folder). DESTDIR is honoured by cmake --install.
install(TARGETS ${QUORL_TARGET} RUNTIME DESTINATION bin)
# The child the thumbnails of SVG and image files are drawn in
# (extractors/ThumbnailChild.h), found beside the program: built with it and
# installed with it.
add_executable(quorl-thumbnailer ${CMAKE_SOURCE_DIR}/app/thumbnailer/ThumbnailerMain.cpp)
target_include_directories(quorl-thumbnailer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl-thumbnailer PRIVATE extractors)
target_link_options(quorl-thumbnailer PRIVATE -Wl,--as-needed)
add_dependencies(${QUORL_TARGET} quorl-thumbnailer)
install(TARGETS quorl-thumbnailer RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/quorl.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/quorl.svg DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY DESTINATION share/quorl)

# Among the libraries the program starts with, only the program itself uses
# the C++ runtime: linked in, it is one library less to load at every start,
# and its type information needs no symbol looked up across the others
# (about 1.7 ms of a start of 20 ms). Sanitizer builds keep the shared
# runtime their interceptors are made for. Packed relative relocations are
# not asked for: the linker used here (lld 14) does not know the option, and
# a program linked with them by another linker started no faster (30 paired
# starts: loader time the same within 0.1 ms): what the loader spends on the
# program's relocations is the first write to each page they fill, which
# packing the table does not change.
if(QUORL_SANITIZE STREQUAL "")
  target_link_options(${QUORL_TARGET} PRIVATE -static-libstdc++ -static-libgcc)
  target_link_options(quorl-thumbnailer PRIVATE -static-libstdc++ -static-libgcc)
endif()
