# FluidSynth for the SoundFont synthesiser (ALSA comes with platform_alsa).
pkg_check_modules(QUORL_AUDIO_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(${QUORL_TARGET} PUBLIC PkgConfig::QUORL_AUDIO_FLUIDSYNTH)
