target_link_libraries(${QUORL_TARGET} PUBLIC ${CMAKE_DL_LIBS})
