#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/PreviewBlob.h"
#include "extractors/previews/WaveformPlot.h"
#include "graphics/raster/PBitmap.h"
#include "music/midifile/MidiFileImport.h"

// Content blobs as the previews read them: the first byte picks the code,
// the rest follows it as the blob's width, height and pixels, text, audio
// counts and values, or MIDI record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const uint32_t kCodes[] = {kBlobRgb,     kBlobArgb,   kBlobJpeg,       kBlobUtf8,
                                    kBlobPcmWave, kBlobPcmEnv, kBlobPcmPeakRms, kBlobMidi};
  const uint32_t code = kCodes[data[0] % 8];
  std::vector<uint8_t> blob(4 + size - 1);
  std::memcpy(blob.data(), &code, 4);
  if (size > 1) std::memcpy(blob.data() + 4, data + 1, size - 1);
  PreviewImage image;
  if (DecodePreviewImage(blob.data(), blob.size(), &image) == 0) {
    int32_t w = 0, h = 0;
    ShownImageSize(image.width, image.height, 1 + data[0] % 64, &w, &h);
    PreviewImage shown = ScalePreviewImage(image, w, h);
    (void)shown;
  }
  PString text;
  ReadPreviewText(blob.data(), blob.size(), &text);
  AudioBlobView audio;
  if (ReadAudioBlob(blob.data(), blob.size(), &audio) == 0) {
    // Sizes from a row of 1 pixel to a tall cell, narrower and wider than
    // the point count.
    PBitmap plot;
    plot.Create(PRect(0, 0, float(1 + data[0] % 97), float(1 + (data[0] >> 3) % 40)), 4);
    DrawAudioBlob(plot, audio);
  }
  MidiFileImport import;
  ReadMidiBlob(blob.data(), blob.size(), &import);
  return 0;
}
