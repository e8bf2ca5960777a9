# The folder listed by the headless column test is read as the file
# operations read it; neither links the display nor the sound.
target_link_libraries(${QUORL_TARGET} PRIVATE fm_ops)
