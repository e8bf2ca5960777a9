#pragma once

// Audio phrases read their WAV and AIFF files with the file-content
// readers: installs those as their reader (SetAudioFileOpener). Called at
// start-up, before anything loads a composition.
void InstallAudioPhraseReader();
