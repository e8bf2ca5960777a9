# The melody engine lays its motives' rhythms with the rhythm generators'
# builders, which the generators library registers at start-up.
target_link_libraries(${QUORL_TARGET} PRIVATE music_generators)
# Audio phrases read their files with the extractors' reader.
target_link_libraries(${QUORL_TARGET} PRIVATE extractors_midi)
