# The rule-set menu is tested with the database.
target_link_libraries(${QUORL_TARGET} PRIVATE music_ui)
