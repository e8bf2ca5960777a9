/*
 * Keeps the list of known SoundFont files and turns the presets of each into a text file of
 * instrument lines for the instrument database. A folder search yields candidate paths;
 * registering one reads its preset headers, guesses category and function from the preset names,
 * and writes the text unless an instrument file is already there. Path, name and info of a file
 * sit at the same index of three parallel lists. The lists can be restored from settings; a scan
 * then adds new files and drops those the database does not load. The registry takes no lock of
 * its own.
 */
#include "music/library/instruments/SoundfontRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "framework/app/PApplication.h"
#include "framework/app/PMessage.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "platform/FileAccess.h"

namespace {

// Keywords must be lower case, because they are sought in a lowered copy of the preset name. A
// chord of 0 means that no _chord value is written.
struct ClassRow {
  const char* keyword;
  const char* category;
  int32_t function;
  int32_t chord;
};

// First match wins, so longer keywords stand before the shorter ones they contain.
const ClassRow kClassRows[] = {
    {"piano", "Piano", 19, 0},
    {"rhode", "Piano", 19, 0},
    {"clavi", "Piano", 19, 0},
    {"celesta", "Chromatic Percussion", 19, 0},
    {"glocken", "Chromatic Percussion", 19, 0},
    {"box", "Chromatic Percussion", 19, 0},
    {"vibraph", "Chromatic Percussion", 19, 0},
    {"xyloph", "Chromatic Percussion", 19, 0},
    {"marimba", "Chromatic Percussion", 19, 0},
    {"tubular", "Chromatic Percussion", 19, 0},
    {"dulcimer", "Chromatic Percussion", 19, 0},
    {"clave", "Chromatic Percussion", 19, 0},
    {"organ", "Organ", 19, 0},
    {"hammond", "Organ", 19, 0},
    {"accordion", "Organ", 19, 0},
    {"harmonica", "Organ", 19, 0},
    {"overdrive", "Guitar", 19, 2},
    {"distort", "Guitar", 19, 2},
    {"guitar", "Guitar", 19, 1},
    {"violins", "Strings", 19, 0},
    {"violin", "Strings", 17, 0},
    {"violas", "Strings", 19, 0},
    {"viola", "Strings", 17, 0},
    {"celli", "Strings", 19, 0},
    {"cello", "Strings", 17, 0},
    {"marcato", "Strings", 19, 0},
    {"arco", "Strings", 19, 0},
    {"contrabass", "Strings", 17, 0},
    {"harp", "Strings", 19, 0},
    {"timpani", "Ensemble", 8, 0},
    {"ensemble", "Ensemble", 2, 0},
    {"ooh", "Ensemble", 19, 0},
    {"choir", "Ensemble", 2, 0},
    {"aah", "Ensemble", 19, 0},
    {"voice", "Ensemble", 19, 0},
    {"hit", "Ensemble", 32, 0},
    {"orchestr", "Ensemble", 2, 0},
    {"pizz", "Ensemble", 2, 0},
    {"quartet", "Ensemble", 19, 0},
    {"brass", "Brass", 19, 0},
    {"trombone", "Brass", 19, 0},
    {"tuba", "Brass", 17, 0},
    {"horns", "Brass", 19, 0},
    {"horn", "Brass", 19, 0},
    {"trumpets", "Brass", 19, 0},
    {"trumpet", "Brass", 17, 0},
    {"sax", "Reed", 1, 0},
    {"oboe", "Reed", 1, 0},
    {"horn", "Reed", 3, 0},
    {"bassoon", "Reed", 1, 0},
    {"clarinet", "Reed", 1, 0},
    {"piccolo", "Pipe", 1, 0},
    {"flute", "Pipe", 1, 0},
    {"recorder", "Pipe", 1, 0},
    {"blow", "Pipe", 1, 0},
    {"ocarina", "Pipe", 1, 0},
    {"shakuh", "Pipe", 1, 0},
    {"whistle", "Pipe", 1, 0},
    {"bell", "Percussive", 33, 0},
    {"drum", "Percussive", 8, 0},
    {"agogo", "Percussive", 8, 0},
    {"woodbloc", "Percussive", 8, 0},
    {"cymbal", "Percussive", 8, 0},
    {"blocks", "Percussive", 8, 0},
    {"snare", "Percussive", 8, 0},
    {"rim", "Percussive", 8, 0},
    {"kick", "Percussive", 8, 0},
    {"tom", "Percussive", 8, 0},
    {"cabasa", "Percussive", 8, 0},
    {"bongo", "Percussive", 8, 0},
    {"timbale", "Percussive", 8, 0},
    {"wood bloc", "Percussive", 8, 0},
    {"guiro", "Percussive", 8, 0},
    {"conga", "Percussive", 8, 0},
    {"cuica", "Percussive", 8, 0},
    {"maracas", "Percussive", 8, 0},
    {"triangle", "Percussive", 8, 0},
    {"hi-hat", "Percussive", 8, 0},
    {"hihat", "Percussive", 8, 0},
    {"stick", "Percussive", 8, 0},
    {"tambourin", "Percussive", 8, 0},
    {"telepho", "Sound Effects", 32, 0},
    {"noise", "Sound Effects", 32, 0},
    {"breath", "Sound Effects", 32, 0},
    {"explosi", "Sound Effects", 32, 0},
    {"seashore", "Sound Effects", 32, 0},
    {"bird", "Sound Effects", 32, 0},
    {"tweet", "Sound Effects", 32, 0},
    {"helicopter", "Sound Effects", 32, 0},
    {"applaus", "Sound Effects", 32, 0},
    {"gunshot", "Sound Effects", 32, 0},
    {"horror", "Sound Effects", 32, 0},
    {"wah", "Sound Effects", 32, 0},
    {"gun", "Sound Effects", 32, 0},
    {"atmos", "Sound Effects", 32, 0},
    {"clap", "Sound Effects", 32, 0},
    {"crash", "Sound Effects", 32, 0},
    {"crowd", "Sound Effects", 32, 0},
    {"scratch", "Sound Effects", 32, 0},
    {"sci-fi", "Sound Effects", 32, 0},
    {"scifi", "Sound Effects", 32, 0},
    {"bass", "Guitar", 4, 0},
    {"fretless", "Guitar", 4, 0},
    {"lead", "Synth Lead", 17, 0},
    {"pad", "Synth Pad", 2, 0},
    {"crystal", "Synth Pad", 2, 0},
    {"dream", "Synth Pad", 3, 0},
    {"fx", "Sound Effects", 32, 0},
    {"string", "Ensemble", 2, 0},
};
// Stops the build when a row is added or removed without changing this number.
static_assert(sizeof kClassRows / sizeof kClassRows[0] == 109);

constexpr int32_t kPianoFunction = 19;

bool HasSeparator(const char* path) {
  return strchr(path, '/') != nullptr || strchr(path, '\\') != nullptr;
}

// A path must not end its quoted value or its line.
bool PathFitsALine(const char* path) {
  // Bytes from 0x80 up pass, so UTF-8 paths are accepted; the cast to unsigned keeps them from
  // looking like control characters.
  for (const char* p = path; *p != 0; p++)
    if (*p == '"' || uint8_t(*p) < 0x20 || *p == 0x7F) return false;
  return true;
}

// Makes a name fit one line of the instrument file: it is folded to ASCII in place, then control
// characters such as tabs or line breaks become spaces.
PString PlainPresetName(const PString& name) {
  PString plain(name);
  if (plain.Length() == 0) return plain;
  FoldToAscii(plain.CharPointer(0));
  for (char* p = plain.CharPointer(0); *p != 0; p++)
    if (uint8_t(*p) < 0x20 || *p == 0x7F) *p = ' ';
  return plain;
}

bool IsSoundfontName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  return ext == ".sf2" || ext == ".SF2" || ext == ".Sf2";
}

// Checks the content behind the extension by its first four bytes. The kind is tested before
// opening, so only regular files are opened; an unreadable or shorter file counts as no match.
bool BeginsWithRiff(const char* path) {
  if (platform::KindOf(path) != platform::EntryKind::kFile) return false;
  platform::FileHandle file = platform::OpenFile(path, 0);
  if (file == platform::kInvalidFile) return false;
  char bytes[4] = {};
  bool riff = platform::ReadFile(file, bytes, 4) == 4 && memcmp(bytes, "RIFF", 4) == 0;
  platform::CloseFile(file);
  return riff;
}

// Appends the matches of one folder in sorted order, then those of its subfolders, so the result
// does not depend on the order in which the system lists entries. A folder that cannot be opened
// adds nothing. Names starting with a dot are skipped.
void FindIn(const PString& folder, int32_t depth, std::vector<PString>& out) {
  platform::DirectorySearch* search = platform::OpenDirectory(folder.Text());
  if (search == nullptr) return;
  std::vector<std::string> files, folders;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    if (name.empty() || name[0] == '.') continue;
    if (is_directory) {
      // Linked folders are not followed, so a link back to a parent cannot make the search visit
      // the same files again.
      if (!is_link) folders.push_back(name);
    } else if (IsSoundfontName(name)) {
      files.push_back(name);
    }
  }
  // Closed before the recursion, so one search at a time is open however deep the folders go.
  platform::CloseDirectory(search);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  PString base(folder);
  if (base.Length() == 0 || base.LastChar() != '/') base.AppendChar('/');
  for (const std::string& file : files) {
    PString path = base + file.c_str();
    if (BeginsWithRiff(path.Text())) out.push_back(path);
  }
  // Depth counts the levels below this folder: 0 looks at its own files alone, 3 goes three levels
  // further down.
  if (depth < 1) return;
  for (const std::string& sub : folders) FindIn(base + sub.c_str(), depth - 1, out);
}

bool IsRegularFile(const PString& path) {
  return platform::KindOf(path.Text()) == platform::EntryKind::kFile;
}

}  // namespace

// Guesses from the name alone. The order of the table decides, not the position in the name: "Bass
// Drum" meets the drum row before the bass row and becomes Percussive with function 8. Without a
// match function and chord are 0 and the category is empty. Each output may be null, and the
// result is 0 in every case.
int32_t ClassifyPreset(const char* name, int32_t* function, PString* category, int32_t* chord) {
  std::string lower(name != nullptr ? name : "");
  if (lower.size() > 255) lower.resize(255);
  for (char& c : lower) c = char(tolower(uint8_t(c)));
  int32_t found_function = 0, found_chord = 0;
  const char* found_category = "";
  bool matched = false;
  for (const ClassRow& row : kClassRows) {
    if (lower.find(row.keyword) == std::string::npos) continue;
    found_function = row.function;
    found_chord = row.chord;
    found_category = row.category;
    matched = true;
    break;
  }
  if (!matched) {
    // "EP 1", "Dx EP": an electric piano by its short name.
    size_t at = lower.find("ep");
    // The letters must start a word and be followed by a space, a control character or the end:
    // "Dx EP" passes, "Epic" and "Sleepy" do not. Reading at + 2 stays in bounds, since it is at
    // most the terminator.
    if (at != std::string::npos && (at == 0 || lower[at - 1] == ' ') &&
        uint8_t(lower.c_str()[at + 2]) < uint8_t('!')) {
      found_function = kPianoFunction;
      found_category = "Piano";
    }
  }
  if (function != nullptr) *function = found_function;
  if (chord != nullptr) *chord = found_chord;
  if (category != nullptr) *category = found_category;
  return 0;
}

std::vector<PString> FindSoundfontFiles(const char* folder, int32_t depth) {
  std::vector<PString> out;
  if (folder != nullptr) FindIn(PString(folder), depth, out);
  return out;
}

// A SoundFont directly in a folder whose name ends in "Soundfonts" (case matters) gets its
// instrument file beside it: "/a/Soundfonts/x.sf2" gives "/a/Soundfonts/x.sf2.mvINST". For
// "/b/x.sf2" with the instrument folder "/i" it is "/i/x.sf2.mvINST". Without an instrument folder
// it is beside the SoundFont again.
PString InstrumentFileLocation(const char* soundfont_path, const char* instrument_folder) {
  PString path(soundfont_path != nullptr ? soundfont_path : "");
  const char* leaf = FileNamePart(path.Text());
  // Index of the separator before the file name: 13 for "/a/Soundfonts/x.sf2", so the ten
  // characters from index 3 are compared. A bare file name gives -1, which fails the range test
  // before any pointer is formed.
  int32_t separator = int32_t(leaf - path.Text()) - 1;
  bool beside = separator >= 10 && strncmp(path.Text() + separator - 10, "Soundfonts", 10) == 0;
  if (!beside && instrument_folder != nullptr && *instrument_folder != 0) {
    PString location(instrument_folder);
    if (location.LastChar() != '/') location.AppendChar('/');
    location += leaf;
    location += ".mvINST";
    return location;
  }
  return path + ".mvINST";
}

// Writes two comment lines and then one line per preset, in the order given. The path goes between
// quotes unchanged, so it must not be null and callers check it with PathFitsALine first.
// in_memory changes the heading only.
PString BuildInstrumentText(const char* soundfont_path, const std::vector<SoundfontPreset>& presets,
                            bool in_memory) {
  PString text;
  const char* leaf = FileNamePart(soundfont_path);
  if (in_memory) {
    text = "#Instruments generated from soundfont:\r\n";
  } else {
    text = "#Instruments generated from Soundfont \"";
    text += leaf;
    text += "\" programs:\r\n";
  }
  text += "#format: name=<name>; kind=<MIDI|VSTI|SF2>; program=<prg>; category=<cat>; "
          "function=<fn>;\r\n";
  std::string line;
  for (const SoundfontPreset& preset : presets) {
    PString name = PlainPresetName(preset.name);
    PString category;
    int32_t function = 0, chord = 0;
    // A nameless preset is called after its program, such as "Preset #5", and skips the name
    // guess, so its category stays empty and its function 0.
    if (name.Length() == 0)
      name = PString("Preset #") + std::to_string(preset.program).c_str();
    else
      ClassifyPreset(name.Text(), &function, &category, &chord);
    line = "name=\"";
    line += name.Text();
    line += "\"; _file=\"";
    line += soundfont_path;
    line += "\"; kind=SF2; _program=" + std::to_string(preset.program) +
            "; _bank=" + std::to_string(preset.bank) + "; category=\"" + category.Text() +
            "\"; function=" + std::to_string(function) + "; ";
    // "Nylon Guitar" matches the guitar row and ends in function=19; _chord=1, while a piano line
    // ends after its function.
    if (chord != 0) line += "_chord=" + std::to_string(chord);
    line += "\r\n";
    text += line.c_str();
  }
  return text;
}

// Unlike registering, this does not look for an existing instrument file and leaves the registry's
// lists alone. When the SoundFont cannot be read, its status is returned before a writer is
// created.
status_t WriteInstrumentFile(const char* soundfont_path, const char* instrument_folder) {
  if (soundfont_path == nullptr || !PathFitsALine(soundfont_path)) return kBadArgument;
  std::vector<SoundfontPreset> presets;
  status_t status = ReadSoundfontPresetsFromFile(soundfont_path, &presets);
  if (status != kOk) return status;
  PString text = BuildInstrumentText(soundfont_path, presets, false);
  LibraryTextFile writer(InstrumentFileLocation(soundfont_path, instrument_folder).Text(), true,
                         false);
  writer.AppendRaw(text.Text());
  return writer.Close();
}

SoundfontRegistry::SoundfontRegistry(InstrumentDatabase* database) : database_(database) {}

SoundfontRegistry* SoundfontRegistry::Instance() {
  static SoundfontRegistry registry;
  return &registry;
}

// The argument must point to a PMessage: the cast cannot check it, and it is used without a null
// test.
void SoundfontRegistry::ReadKnownFiles(const void* known_files) {
  Instance()->ReadRegistry(*static_cast<const PMessage*>(known_files));
}

// Looked up on each call, so a registry built without a database finds the global one as soon as
// it exists.
InstrumentDatabase* SoundfontRegistry::Database() const {
  return database_ != nullptr ? database_ : GlobalInstrumentDatabase;
}

// An empty string stands for no database; InstrumentFileLocation then places files beside their
// SoundFont.
const char* SoundfontRegistry::InstrumentFolder() const {
  InstrumentDatabase* database = Database();
  return database != nullptr ? database->InstrumentFolder() : "";
}

// A status callback, when set, takes the message instead of the application. With neither, the
// message is dropped.
void SoundfontRegistry::Report(const char* title, const char* text) const {
  if (status_) {
    status_(title, text);
    return;
  }
  if (gApplication != nullptr) gApplication->ReportProgress(PString(title), PString(text));
}

// All three lists must shrink together, or names and infos would belong to other paths. Later
// entries move down by one, so loops that go on after a removal run from the end. The index must
// be in range.
void SoundfontRegistry::RemoveAt(size_t index) {
  paths_.erase(paths_.begin() + ptrdiff_t(index));
  names_.erase(names_.begin() + ptrdiff_t(index));
  infos_.erase(infos_.begin() + ptrdiff_t(index));
}

// Null when out of range. The text belongs to the registry's entry, so callers should not keep the
// pointer across a change of the list; the same holds for NameAt and InfoAt.
const char* SoundfontRegistry::PathAt(int32_t index) const {
  return index >= 0 && index < CountFiles() ? paths_[size_t(index)].Text() : nullptr;
}

const char* SoundfontRegistry::NameAt(int32_t index) const {
  return index >= 0 && index < CountFiles() ? names_[size_t(index)].Text() : nullptr;
}

const char* SoundfontRegistry::InfoAt(int32_t index) const {
  return index >= 0 && index < CountFiles() ? infos_[size_t(index)].Text() : nullptr;
}

// Returns the number of presets, or kBadArgument for a path that does not fit a line. 0 has
// several meanings: an empty path, a file already known, one that cannot be read, or a SoundFont
// without presets, which is still added to the lists.
int32_t SoundfontRegistry::RegisterSoundfontFile(const char* path) {
  if (path == nullptr || *path == 0) return 0;
  if (!PathFitsALine(path)) return kBadArgument;
  for (const PString& known : paths_)
    if (CompareNoCase(known.Text(), path) == 0) return 0;
  const char* leaf = FileNamePart(path);
  // One file name is kept once, because the instrument file in the instrument folder is named
  // after it alone: "/a/x.sf2" gives way to "/b/x.sf2". Running backwards keeps the remaining
  // indexes right.
  for (size_t i = paths_.size(); i-- > 0;)
    if (strcmp(FileNamePart(paths_[i].Text()), leaf) == 0) RemoveAt(i);
  const char* title = "Generating SF2 Presets";
  Report(title, leaf);
  std::vector<SoundfontPreset> presets;
  if (ReadSoundfontPresetsFromFile(path, &presets) != kOk) {
    Report(title, "Load error.");
    return 0;
  }
  int32_t count = int32_t(presets.size());
  paths_.push_back(PString(path));
  names_.push_back(PString(leaf));
  PString info = std::to_string(count).c_str();
  info += count > 1 ? " presets in " : " preset in ";
  info += path;
  infos_.push_back(info);
  PString beside = PString(path) + ".mvINST";
  PString in_folder = InstrumentFileLocation(path, InstrumentFolder());
  PString elsewhere(InstrumentFolder());
  if (elsewhere.Length() > 0) {
    if (elsewhere.LastChar() != '/') elsewhere.AppendChar('/');
    elsewhere += leaf;
    elsewhere += ".mvINST";
  }
  // An instrument file found in either place is left as it is, so changes made in it survive.
  // in_folder equals one of the two paths checked, so the writer does not meet an existing regular
  // file.
  if (!IsRegularFile(beside) && (elsewhere.Length() == 0 || !IsRegularFile(elsewhere))) {
    PString text = BuildInstrumentText(path, presets, false);
    LibraryTextFile writer(in_folder.Text(), true, false);
    writer.AppendRaw(text.Text());
    writer.Close();
  }
  Report(title, "Done.");
  return count;
}

// Removes the first entry whose path matches without regard to case. The instrument file on disk
// and presets already loaded stay.
void SoundfontRegistry::UnregisterSoundfontFile(const char* path) {
  if (path == nullptr) return;
  for (size_t i = 0; i < paths_.size(); i++) {
    if (CompareNoCase(paths_[i].Text(), path) == 0) {
      RemoveAt(i);
      return;
    }
  }
}

// Searches the "Soundfonts" folder next to the instrument folder: "/lib/Instruments/" leads to
// "/lib/Soundfonts". Afterwards every registered file is loaded into the database, including those
// known before the scan.
void SoundfontRegistry::ScanSoundfontFolder() {
  PString folder(InstrumentFolder());
  if (folder.Length() > 0 && folder.LastChar() == '/') folder = folder.Truncate(folder.Length() - 1);
  // Without a parent folder in the path there is no neighbour to search, and the known files are
  // not loaded either.
  if (folder.Length() == 0 || !HasSeparator(folder.Text())) return;
  const char* leaf = FileNamePart(folder.Text());
  folder = folder.Truncate(int32_t(leaf - folder.Text()));
  folder += "Soundfonts";
  for (const PString& path : FindSoundfontFiles(folder.Text(), 3)) RegisterSoundfontFile(path.Text());
  InstrumentDatabase* database = Database();
  for (size_t i = paths_.size(); i-- > 0;) {
    const char* path = paths_[i].Text();
    if (strstr(path, "\\Melovane\\Soundfonts\\MV") != nullptr ||
        strstr(path, "/Melovane/Soundfonts/MV") != nullptr) {
      // The path pointer refers to the removed entry, so the loop must move on at once.
      RemoveAt(i);
      continue;
    }
    Report("-", names_[i].Text());
    // An entry stays registered only if the database reports that its instruments loaded.
    if (database == nullptr || !database->LoadSoundfontInstruments(path, false)) RemoveAt(i);
  }
}

// Progress gets the number of files and the sum of presets so far: two new files with 128 and 10
// presets report (2, 0), (2, 128) and (2, 138). Files already known add nothing to the sum.
int32_t SoundfontRegistry::ScanFolder(const char* folder, std::vector<PString>* list,
                                      ProgressFunction progress, void* data) {
  std::vector<PString> files = FindSoundfontFiles(folder, 3);
  int32_t total = int32_t(files.size());
  if (progress != nullptr) progress(total, 0, data);
  int32_t sum = 0;
  for (const PString& file : files) {
    int32_t count = RegisterSoundfontFile(file.Text());
    if (count > 0) sum += count;
    if (progress != nullptr) progress(total, sum, data);
    if (list != nullptr && !paths_.empty()) list->push_back(paths_.back());
  }
  return sum;
}

// The three lists are stored under separate names and belong together by index, so ReadRegistry
// relies on their equal order.
void SoundfontRegistry::WriteRegistry(PMessage& settings) const {
  for (const PString& path : paths_) settings.AddString("path", path);
  for (const PString& name : names_) settings.AddString("name", name);
  for (const PString& info : infos_) settings.AddString("info", info);
}

// Replaces the current lists with the stored ones. No file is opened here, so an entry may name a
// SoundFont that is gone until ScanSoundfontFolder tries to load it.
void SoundfontRegistry::ReadRegistry(const PMessage& settings) {
  paths_.clear();
  names_.clear();
  infos_.clear();
  PString path;
  // The paths decide how many entries there are. A missing name or info gets a placeholder, which
  // keeps the three lists equally long.
  for (int32_t i = 0; settings.FindString("path", &path, i) == kOk; i++) {
    PString name, info;
    if (settings.FindString("name", &name, i) != kOk) name = "<unnamed>";
    if (settings.FindString("info", &info, i) != kOk) info = "<no info>";
    paths_.push_back(path);
    names_.push_back(name);
    infos_.push_back(info);
  }
}
