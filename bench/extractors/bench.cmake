# The benchmark writes its photo with stb (through graphics).
# The metadata of many audio files in one process (bench/compare.sh).
add_executable(quorl_bench_audiometa ${CMAKE_SOURCE_DIR}/bench/programs/AudioMetadata.cpp)
target_include_directories(quorl_bench_audiometa PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_audiometa PRIVATE extractors)
target_link_options(quorl_bench_audiometa PRIVATE -Wl,--as-needed)
# The metadata of many images in one process (bench/compare.sh).
add_executable(quorl_bench_imagemeta ${CMAKE_SOURCE_DIR}/bench/programs/ImageMetadata.cpp)
target_include_directories(quorl_bench_imagemeta PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_imagemeta PRIVATE extractors)
target_link_options(quorl_bench_imagemeta PRIVATE -Wl,--as-needed)
# Thumbnails of the files named, each timed (bench/compare.sh thumbnail).
add_executable(quorl_bench_thumbnail ${CMAKE_SOURCE_DIR}/bench/programs/Thumbnails.cpp)
target_include_directories(quorl_bench_thumbnail PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quorl_bench_thumbnail PRIVATE extractors)
add_dependencies(quorl_bench_thumbnail quorl-thumbnailer)
