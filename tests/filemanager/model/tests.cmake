# The icon tests write what they draw as PNG images (stb, through graphics).
target_compile_definitions(${QUORL_TARGET} PRIVATE QUORL_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
