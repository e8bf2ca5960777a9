# ALSA for the output back ends (the platform layer's AlsaPcm is linked through
# here, so it comes after the platform library on the link line) and
# FluidSynth for the SoundFont synthesiser.
pkg_check_modules(QUORL_AUDIO_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(QUORL_AUDIO_FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(${QUORL_TARGET} PUBLIC platform PkgConfig::QUORL_AUDIO_ALSA
                      PkgConfig::QUORL_AUDIO_FLUIDSYNTH)
