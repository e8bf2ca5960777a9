# Drawing tests write PNG artifacts and compare with golden images, with the
# stb the graphics library compiles in (headers included by their own names).
pkg_check_modules(QUORL_STB REQUIRED stb)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_STB_INCLUDE_DIRS})
