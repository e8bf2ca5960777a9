# Audio clips read their files with the extractors' reader.
target_link_libraries(${QUORL_TARGET} PRIVATE extractors_midi)
