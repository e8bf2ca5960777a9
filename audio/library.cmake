# FluidSynth for the SoundFont synthesiser (ALSA comes with platform_alsa),
# opened with the first synthesiser: only its header is used here.
pkg_check_modules(QUORL_AUDIO_FLUIDSYNTH REQUIRED fluidsynth)
target_include_directories(${QUORL_TARGET} SYSTEM PRIVATE ${QUORL_AUDIO_FLUIDSYNTH_INCLUDE_DIRS})
