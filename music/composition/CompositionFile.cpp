// The composition file: the 'MV40' stream, its scrambling and the numbered
// versions of a document's path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/detail/GhostLinks.h"
#include "music/composition/Track.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr uint32_t kPluginBlockVersion = 1;
constexpr uint32_t kVst3Tag = 0x76737433;  // 'vst3'
constexpr int32_t kPluginNameSize = 128;
constexpr int32_t kVst3NameSize = 512;
// A plain stream begins with an ASCII letter of its tag, whose top bit is clear, so a set bit
// marks scrambled bytes.
constexpr uint8_t kScrambledBit = 0x80;
constexpr const char* kExtension = ".mvCOMP";
constexpr int32_t kRepairChordLength = 1024;
constexpr int32_t kSettingViewIndex = 4;  // setting 5
constexpr int32_t kSettingNine = 8;       // setting 9
constexpr int32_t kSettingNineDefault = 160;

// Rounds the position up to a multiple of four, counted from the start of the buffer: 5 becomes 8,
// and 8 stays.
void Align4(PBuffer& b) {
  b.SetPosition((b.Position() + 3) & ~3);
}

// Walks the plug-in state blocks a file may carry after its frame; their
// content is not used here. -1 on a block that does not parse.
status_t SkipPluginBlocks(PBuffer& b, int32_t count, int32_t name_size) {
  // Filled only to move past the name; the text is dropped.
  std::vector<char> name(size_t(name_size), 0);
  // Running out of bytes between blocks ends the walk without an error, even if the count promised
  // more.
  for (int32_t i = 0; i < count && b.Remaining() > 0; i++) {
    Align4(b);
    if (b.Remaining() <= 0) return kError;
    b.SetPosition(b.Position() + 8);
    if (b.ReadUInt32() != kPluginBlockVersion) return kError;
    b.SetPosition(b.Position() + 8);
    b.ReadString(name.data(), name_size);
    b.SetPosition(b.Position() + 4);
    Align4(b);
    const int32_t start = b.Position();
    // The length includes its own four bytes and counts from them: a word at 100 holding 20 puts
    // the next block at 120.
    const int32_t length = b.ReadInt32();
    // A length below its own word would move backwards; past the end it
    // names bytes that are not there.
    if (length < 4 || length > b.Capacity() - start) return kError;
    b.SetPosition(start + length);
  }
  return kOk;
}

// The bytes of a stream, unscrambled in place when its first byte says so.
void Unscramble(PBuffer& b, int32_t from) {
  // The bounds test comes first, so an empty buffer is never read.
  if (from < b.Capacity() && (b.Data()[from] & kScrambledBit))
    ScrambleBuffer(b.Data() + from, b.Capacity() - from);
}
}  // namespace

// The earlier track keeps its id and the later one gets the next free number: ids 3, 5, 3 with
// next_track_id at 6 become 3, 5, 6. This relies on next_track_id lying above the ids in use.
void Composition::MakeTrackIdsUnique() {
  for (size_t i = 0; i < tracks_.size(); i++) {
    for (size_t k = 0; k < i; k++) {
      if (tracks_[k]->GetId() == tracks_[i]->GetId()) {
        tracks_[i]->SetId(next_track_id++);
        break;
      }
    }
  }
}

// The order and width of the fields must match Read one for one, as the stream carries no field
// names.
status_t Composition::Write(PBuffer& b) {
  CompositionGuard guard(this);
  if (!guard.Entered()) return kError;
  // Has to come before next_track_id is written, since renumbering advances it.
  MakeTrackIdsUnique();
  b.WriteInt32(int32_t(kFileTag));
  b.WriteInt32(kFileVersion);
  b.WriteString(title_);
  b.WriteString(composer_);
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  // The local date and time as six words, with the full year and months counted from 1. Read
  // passes over them.
  for (int32_t v : {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec})
    b.WriteInt32(v);
  b.WriteInt32(next_track_id);
  const CompositionFileSettings& s = file_settings;
  // The first eight settings, the phrase counter and setting 9 come before the flag word, and the
  // remaining settings follow it.
  for (int32_t i = 0; i < 8; i++) b.WriteInt32(s.values[i]);
  b.WriteInt32(next_phrase_id);
  b.WriteInt32(s.values[kSettingNine]);
  // Flag i goes into bit i, so flags 0 and 2 alone give 5.
  uint32_t flags = 0;
  for (int32_t i = 0; i < CompositionFileSettings::kFlagCount; i++)
    if (s.flags[i]) flags |= 1u << i;
  b.WriteUInt32(flags);
  for (int32_t i = 9; i < CompositionFileSettings::kCount; i++) b.WriteInt32(s.values[i]);
  b.WriteInt32(count_in_);
  for (uint32_t word : s.floats) b.WriteUInt32(word);
  b.WriteFloat(0.0f);
  // Works on a copy so that the terminator can be forced without changing the settings.
  char text[CompositionFileSettings::kTextSize];
  std::memcpy(text, s.text, sizeof text);
  text[sizeof text - 1] = 0;
  b.WriteText(text);
  WriteSongInfo(b);
  // Zero announces that no host slots follow; Read branches on this byte.
  b.WriteUInt8(0);
  root_->Write(b);
  // Counted with the same test as the writing loop below. Read trusts this number, so the two
  // conditions have to change together.
  int32_t saved = 0;
  for (const Track* t : tracks_)
    if (t->GetId() != Track::kIgnoresSolo) saved++;
  b.WriteInt32(saved);
  for (const Track* t : tracks_)
    if (t->GetId() != Track::kIgnoresSolo) t->Write(b);
  GlobalPhraseEnvelope()->Write(b);
  b.WriteInt32(0);
  b.WriteInt16(0);
  return kOk;
}

// Tag and version are checked before anything is cleared, so a stream of another kind leaves the
// composition as it was. An error further on leaves it partly replaced.
status_t Composition::Read(PBuffer& b) {
  CompositionGuard guard(this);
  if (!guard.Entered()) return kError;
  const int32_t start = b.Position();
  Unscramble(b, start);
  if (b.ReadUInt32() != kFileTag) {
    // The foreign tag sits in the second word. The position goes back to the start so that another
    // reader can begin there, but the result here is still an error.
    if (b.ReadUInt32() == kForeignFileTag) b.SetPosition(start);
    return kError;
  }
  if (b.ReadInt32() != kFileVersion) return kError;

  CompositionLoadMessages() = PString();
  title_ = PString();
  composer_ = PString();
  for (Track* t : tracks_) delete t;
  tracks_.clear();
  // Reading the root deletes the old nodes, so a pointer into them must not remain.
  current_node_ = nullptr;

  b.ReadStringInto(title_);
  b.ReadStringInto(composer_);
  for (int32_t i = 0; i < 6; i++) b.ReadInt32();
  next_track_id = b.ReadInt32();
  CompositionFileSettings& s = file_settings;
  for (int32_t i = 0; i < 8; i++) s.values[i] = b.ReadInt32();
  s.values[kSettingViewIndex] = Track::ViewCodeForIndex(s.values[kSettingViewIndex]);
  next_phrase_id = b.ReadInt32();
  s.values[kSettingNine] = b.ReadInt32();
  // Values below 1 are replaced by 160.
  if (s.values[kSettingNine] < 1) s.values[kSettingNine] = kSettingNineDefault;
  const uint32_t flags = b.ReadUInt32();
  for (int32_t i = 0; i < CompositionFileSettings::kFlagCount; i++)
    s.flags[i] = (flags & (1u << i)) != 0;
  for (int32_t i = 9; i < CompositionFileSettings::kCount; i++) s.values[i] = b.ReadInt32();
  count_in_ = b.ReadInt32();
  for (uint32_t& word : s.floats) word = b.ReadUInt32();
  b.ReadFloat();
  b.ReadString(s.text, sizeof s.text);

  ReadSongInfo(b);
  if (b.ReadUInt8() != 0) {
    for (int32_t i = 0; i < 6; i++) {
      b.ReadStringInto(s.host[i].first);
      b.ReadStringInto(s.host[i].second);
    }
    // The first six slots store their texts together and then their values; the seventh keeps its
    // texts and value side by side.
    for (int32_t i = 0; i < 6; i++) s.host[i].value = b.ReadInt32();
    b.ReadStringInto(s.host[6].first);
    b.ReadStringInto(s.host[6].second);
    s.host[6].value = b.ReadInt32();
  } else {
    for (int32_t i = 0; i < 6; i++) s.host[i] = CompositionFileSettings::HostSlot();
  }

  if (root_->Read(b) != kOk) return kError;
  // Gives an empty tree one part, one line and one major chord of 1024 ticks, so that the steps
  // after this find a chord node. Built from the bottom up, its levels are provisional until Adopt
  // numbers them.
  if (root_->CountChildren() == 0) {
    auto* part = new CompositionNode();
    part->SetName("Corrupted Part");
    auto* line = new CompositionNode();
    line->SetName("Corrupted Line");
    auto* chord = new CompositionNode();
    chord->SetName("AA");
    chord->length = kRepairChordLength;
    chord->chord.SetToMajor();
    line->AddChild(chord);
    part->AddChild(line);
    root_->AddChild(part);
  }
  // Reading leaves the nodes without levels and owner; both are needed before the layout is
  // updated.
  root_->Adopt(this);
  MarkStructureChanged();
  InvalidateTracks(0, kEndOfSong, true);
  UpdateLayout();
  // Works for one call only: the structure is loaded, the track list stays empty and the flag is
  // set back for the next read.
  if (!read_tracks) {
    read_tracks = true;
    return kOk;
  }

  for (int32_t left = b.ReadInt32(); left > 0 && b.Remaining() >= 4; left--) {
    // Looks at the tag and steps back, because Track::Read expects to start on it. Anything else
    // ends the list early with the position unmoved.
    const int32_t at = b.Position();
    const bool is_track = b.ReadUInt32() == Track::kRecordTag;
    b.SetPosition(at);
    if (!is_track) break;
    auto* track = new Track(Track::kInstrumentTrack, -1, this);
    if (track->Read(b) != kOk) {
      // The track is not in tracks_ yet, so nothing else would free it.
      delete track;
      return kError;
    }
    AddTrack(track);
  }

  // Waits until all tracks are in, since a copy may refer to a phrase in a later track.
  RelinkGhostCopies();

  PhraseProcessor* envelope = GlobalPhraseEnvelope();
  envelope->Read(b);
  if (envelope->CountParams() > 0) envelope->ParamAt(0)->flags = 0;
  b.ReadInt32();
  b.ReadInt16();

  if (!skip_plugin_states && b.Remaining() > 0) {
    if (SkipPluginBlocks(b, b.ReadInt32(), kPluginNameSize) != kOk) return kError;
    // A second list with longer name fields follows only behind its own tag.
    if (b.Remaining() >= 4 && b.ReadUInt32() == kVst3Tag) {
      if (SkipPluginBlocks(b, b.ReadInt32(), kVst3NameSize) != kOk) return kError;
    }
  }
  // Like read_tracks, the request holds for a single read.
  skip_plugin_states = false;
  return kOk;
}

// Turns stored ids into pointers in two passes, so the original may come before or after its copy.
// A copy naming id 7 gets the first phrase with id 7, or null if there is none.
void Composition::RelinkGhostCopies() {
  std::unordered_map<int32_t, PhraseInstance*> first_with_id;
  std::vector<PhraseInstance*> ordered;
  for (Track* t : tracks_) {
    for (PhraseInstance* p : t->phrases) {
      // emplace keeps the existing entry, so among duplicate ids the first phrase wins.
      first_with_id.emplace(p->id, p);
      ordered.push_back(p);
    }
  }
  for (PhraseInstance* p : ordered) {
    if (p->ghost_of_id == 0) continue;
    auto found = first_with_id.find(p->ghost_of_id);
    p->ghost_of = found != first_with_id.end() ? found->second : nullptr;
    // Zero means that no link is pending, so a second call leaves the pointers alone.
    p->ghost_of_id = 0;
  }
  // Ids from a file can form a ring, such as two phrases naming each other, which following the
  // links would never leave.
  BreakGhostCycles(ordered);
}

// A null path only clears the stored path and counts as success.
status_t Composition::Load(const char* path) {
  path_ = PString();
  if (path == nullptr) return kOk;
  // Any size the buffer can hold: the file is read whole, never capped.
  PBuffer bytes;
  if (bytes.ReadFromFile(path) != kOk) return kError;
  // Set only once the file has been read, so a failed read leaves the path empty.
  path_ = path;
  // The second word is examined before Read runs, so the bytes are unscrambled here. Read then
  // finds the first byte of a composition clear and does not scramble it again.
  if (bytes.Capacity() > 4 && (bytes.Data()[4] & kScrambledBit))
    ScrambleBuffer(bytes.Data(), bytes.Capacity());
  if (bytes.Capacity() >= 8) {
    bytes.SetPosition(4);
    const uint32_t second = bytes.ReadUInt32();
    bytes.SetPosition(0);
    // Reported apart from kError so that a caller can tell a foreign file from a damaged one.
    if (second == kForeignFileTag) return kForeignFormat;
  }
  // Audio clips stored with relative paths lie beside the composition.
  ScopedCompositionFolder folder(PString(path).ParentPath().Text());
  return Read(bytes) == kOk ? kOk : kError;
}

// Without a path the current one is used; an empty target is an error. Saving under another path
// does not change path_.
status_t Composition::Save(const char* path) {
  const char* target = path != nullptr ? path : GetPath();
  if (target == nullptr || target[0] == 0) return kError;
  PBuffer bytes;
  {
    // This guard ends with the block, before Write enters its own.
    CompositionGuard guard(this);
    if (!guard.Entered()) return kError;
    UpdateLayout();
  }
  if (Write(bytes) != kOk || bytes.Position() <= 0) return kError;
  // Covers only the bytes written, since the buffer's capacity may be larger.
  ScrambleBuffer(bytes.Data(), bytes.Position());
  // Written beside the old file and renamed over it once complete: a cut
  // write leaves the old file as it was.
  return WriteFileBytes(target, bytes.Data(), bytes.Position()) == bytes.Position() ? kOk : kError;
}

// Counts up the number at the end of the name: Song becomes Song1 and Song09 becomes Song10. Only
// the text is changed; the disk is not asked whether that file exists.
void Composition::NextVersionPath() {
  std::string name = path_.Length() > 0 ? path_.Text() : "";
  const size_t ext = std::strlen(kExtension);
  if (name.size() >= ext && name.compare(name.size() - ext, ext, kExtension) == 0)
    name.resize(name.size() - ext);
  size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' &&
         name[name.size() - 1 - digits] <= '9')
    digits++;
  if (digits == 0) {
    name += "1";
  } else {
    const std::string run = name.substr(name.size() - digits);
    name.resize(name.size() - digits);
    // A long run counts on past 32 bits rather than wrapping to 0.
    const unsigned long long n = std::strtoull(run.c_str(), nullptr, 10) + 1;
    // Up to five digits the width is kept, so 007 becomes 008 and 99 grows to 100. Longer runs
    // lose their leading zeros.
    const int width = digits <= 5 ? int(digits) : 1;
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", width, n);
    name += text;
  }
  name += kExtension;
  path_ = name.c_str();
}

Composition::Composition(const char* path) : Composition() {
  // A constructor has no result: a foreign file is ignored, a damaged one
  // leaves what was read before the damage.
  Load(path);
}
