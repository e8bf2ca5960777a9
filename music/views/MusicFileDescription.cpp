/*
 * Makes a one-line label describing a music file, with the reader chosen by the file name's
 * extension and the file then read for its details. A file of another kind, or one its reader
 * refuses, gives null.
 */
#include "music/views/MusicFileDescription.h"

#include <string>
#include <strings.h>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/WavFile.h"
#include "framework/support/PString.h"
#include "music/composition/midifile/MidiFolderConversion.h"
#include "music/midifile/MidiFileImport.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"

namespace {

constexpr const char* kMidiExtensions[] = {".mid", ".midi", ".smf"};
constexpr const char* kWavExtensions[] = {".wav", ".wave", ".bwf"};
constexpr const char* kAiffExtensions[] = {".aif", ".aiff"};

// Users name files ".Mid" as readily as ".mid": the case is ignored.
template <size_t N>
bool EndsWithAny(const std::string& path, const char* const (&extensions)[N]) {
  for (const char* extension : extensions) {
    const size_t n = strlen(extension);
    // The length test keeps the pointer from starting before the name when the path is shorter
    // than the extension.
    if (path.size() >= n && strcasecmp(path.c_str() + path.size() - n, extension) == 0) return true;
  }
  return false;
}

UILabel* MakeLabel(const char* text) {
  const ColorManager* colors = ColorManager::Current();
  // Without a colour manager the role value itself serves as the colour.
  const uint32_t resolved = colors != nullptr ? colors->ResolveColor(kMusicFileDescriptionRole)
                                              : kMusicFileDescriptionRole;
  // Keeps the low 24 bits and puts the fixed alpha in the top byte, whatever alpha the resolved
  // colour had.
  const uint32_t color = (resolved & 0xFFFFFFu) | (kMusicFileDescriptionAlpha << 24);
  auto* label = new UILabel(text, nullptr, color, true);
  // File contents reach the text: drawn as the characters they are.
  label->SetPlain(true);
  return label;
}

}  // namespace

UILabel* DescribeMusicFile(const char* path) {
  if (path == nullptr) return nullptr;
  const std::string name = path;
  if (EndsWithAny(name, kMidiExtensions)) {
    MidiFileImport import;
    // A MIDI file that fails to load falls through to the tests below, which its extension cannot
    // match, and so ends in null.
    if (LoadMidiFileChecked(path, import) && import.IsValid()) {
      const PString text = FormatString("MIDI %.2f BPM, %d/%d, %d tracks", double(import.tempo),
                                        int(import.numerator), int(import.denominator),
                                        int(import.header_track_count));
      return MakeLabel(text.Text());
    }
  }
  std::string text;
  if (EndsWithAny(name, kWavExtensions)) {
    if (DescribeWavFile(path, &text)) return MakeLabel(text.c_str());
  } else if (EndsWithAny(name, kAiffExtensions)) {
    if (DescribeAiffFile(path, &text)) return MakeLabel(text.c_str());
  }
  return nullptr;
}
