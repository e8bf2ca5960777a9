# ALSA only in platform_alsa: the audio engine links it, the rest of the
# system and its tests start without it.
pkg_check_modules(QUORL_PLATFORM_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_PLATFORM_ALSA)
