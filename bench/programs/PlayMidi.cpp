// A MIDI file through import, composition, player, engine and the offline
// back end into a WAV file, for the whole-process comparison with the
// reference renderer (bench/compare.sh play). With --make FILE SECONDS
// [separated] writes the generated General MIDI file. Prints the frames
// written and the notes played.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/music/playback/PlayRig.h"
#include "framework/storage/FileHelpers.h"

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "--make") == 0) {
    bool separated = argc == 5 && strcmp(argv[4], "separated") == 0;
    std::vector<uint8_t> file = MakeGeneralMidiFile(atoi(argv[3]), separated);
    return WriteFileBytes(argv[2], file.data(), int32_t(file.size())) < 0 ? 1 : 0;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: %s MIDI SOUNDFONT WAV GAIN | --make FILE SECONDS [separated]\n",
            argv[0]);
    return 2;
  }
  PlayResult result;
  if (!PlayMidiFile(argv[1], argv[2], argv[3], float(atof(argv[4])), &result)) {
    fprintf(stderr, "cannot play %s with %s\n", argv[1], argv[2]);
    return 1;
  }
  printf("%lld frames, %d notes\n", static_cast<long long>(result.frames), result.notes);
  return 0;
}
