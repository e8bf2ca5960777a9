# Installation: the program, its menu entry and icon, and the folder of data
# installed with it (platform::SharedDataFolder looks for <prefix>/share/quorl
# beside the program's bin folder). DESTDIR is honoured by cmake --install.
install(TARGETS ${QUORL_TARGET} RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/quorl.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/quorl.svg DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY DESTINATION share/quorl)
