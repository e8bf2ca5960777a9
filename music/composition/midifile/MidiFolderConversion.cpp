/*
 * Turns MIDI files into chord progressions in the global database, one by one or for a whole
 * folder tree. The folder conversion recurses into subfolders, building a category from their
 * names, and passes each file to the single-file conversion. That one loads and checks the file,
 * makes a chord composition from it, extracts the progression and names it. Files that fail at any
 * step are skipped and not counted.
 */
#include "music/composition/midifile/MidiFolderConversion.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/support/PString.h"
#include "music/composition/Composition.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/midifile/MidiFileImport.h"
#include "platform/FileAccess.h"

namespace {

constexpr int32_t kNameChords = 15;
constexpr char kLevelSeparator = '\\';

// The leaf of a path with its last extension dropped.
PString BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* leaf = slash != nullptr ? slash + 1 : path;
  const char* dot = strrchr(leaf, '.');
  PString out;
  // A leading dot is not taken as an extension: ".mid" stays whole, while "song.final.mid" becomes
  // "song.final".
  out.SetToLength(leaf, int32_t(dot != nullptr && dot != leaf ? dot - leaf : strlen(leaf)));
  return out;
}

// A folder name as one level of a category: the separator inside it would
// start a level of its own.
std::string CategoryLevel(const std::string& leaf) {
  std::string out = leaf;
  // A folder called "Rock\Pop" becomes the single level "Rock/Pop".
  for (char& c : out)
    if (c == kLevelSeparator) c = '/';
  return out;
}

}  // namespace

bool LoadMidiFileChecked(const char* path, MidiFileImport& import) {
  if (path == nullptr) return false;
  bool is_directory = false;
  const platform::FileHandle file = platform::OpenFile(path, 0, &is_directory);
  if (file == platform::kInvalidFile) return false;
  const int64_t size = platform::FileSize(file);
  std::vector<uint8_t> bytes;
  // The lower bound keeps the four-byte signature read and the size - 4 below valid; the upper one
  // limits the allocation.
  bool ok = size >= 4 && size <= kMaxMidiFileBytes;
  if (ok) {
    bytes.resize(4);
    // The signature is checked before the buffer grows, so a large file of another kind costs only
    // four bytes of reading.
    ok = platform::ReadFile(file, bytes.data(), 4) == 4 && memcmp(bytes.data(), "MThd", 4) == 0;
  }
  if (ok) {
    bytes.resize(size_t(size));
    const int64_t rest = platform::ReadFile(file, bytes.data() + 4, size - 4);
    ok = rest >= 0;
    // A short read is not an error: the buffer shrinks to what arrived, so the parser sees no zero
    // padding. If 596 of 996 bytes come, it holds 600.
    if (ok) bytes.resize(size_t(4 + rest));
  }
  platform::CloseFile(file);
  if (!ok) return false;
  if (import.LoadBytes(bytes.data(), int64_t(bytes.size())) != kOk) return false;
  import.ClassifyTracks();
  return true;
}

int32_t ConvertMidiFolderToProgressions(const char* folder, const char* category,
                                        bool keep_timing, bool name_from_file) {
  if (folder == nullptr) return 0;
  std::vector<std::string> folders, files;
  platform::DirectorySearch* search = platform::OpenDirectory(folder);
  if (search == nullptr) return 0;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    if (is_directory) {
      // A linked folder may lead back up the tree.
      if (!is_link) folders.push_back(name);
    } else {
      // Names are not filtered by extension; files of other kinds fail the signature check later.
      files.push_back(name);
    }
  }
  // Closed before the recursion, so a deep tree does not hold one open search per level.
  platform::CloseDirectory(search);

  const std::string base = folder;
  const std::string prefix = base.empty() || base.back() == '/' ? base : base + "/";
  int32_t count = 0;
  for (const std::string& sub : folders) {
    std::string level = CategoryLevel(sub);
    // Inside category "Jazz", the folder "Ballads" becomes "Jazz\Ballads"; without a category its
    // name starts the path.
    if (category != nullptr && category[0] != 0) level = std::string(category) + kLevelSeparator + level;
    count += ConvertMidiFolderToProgressions((prefix + sub).c_str(), level.c_str(), keep_timing,
                                             name_from_file);
  }
  for (const std::string& leaf : files)
    if (ConvertMidiFileToProgression((prefix + leaf).c_str(), category, keep_timing,
                                     name_from_file))
      count++;
  return count;
}

bool ConvertMidiFileToProgression(const char* path, const char* category, bool keep_timing,
                                  bool name_from_file) {
  if (path == nullptr || GlobalChordProgressionDatabase == nullptr) return false;
  MidiFileImport import;
  if (!LoadMidiFileChecked(path, import) || !import.IsValid()) return false;
  std::unique_ptr<Composition> composition(ToChordComposition(import, 0, false));
  if (composition == nullptr) return false;
  auto progression = std::make_unique<ChordProgression>();
  composition->ToChordProgression(*progression);
  if (!keep_timing) progression->ClearTimes();
  if (name_from_file) {
    progression->SetName(BaseName(path).Text());
  } else {
    ChordProgression first;
    // Only the name is limited to the first 15 chords; the stored progression keeps them all.
    for (int32_t i = 0; i < progression->CountChords() && i < kNameChords; i++)
      first.InsertChord(progression->ChordAt(i), i);
    progression->SetName(first.ChordNamesText(0, nullptr).Text());
  }
  // Files at the top of a folder converted without a category end up in the default one.
  const char* group = category != nullptr && category[0] != 0 ? category : kConvertedCategory;
  // The unique_ptr gives up the progression here, so nothing in this function may use it
  // afterwards. A null result is reported as not converted.
  return GlobalChordProgressionDatabase->AddProgression(progression.release(), group) != nullptr;
}
