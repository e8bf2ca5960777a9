/*
 * Builds a General MIDI file in memory, and plays a MIDI file from disk through the composition
 * player into an offline renderer. For playback, the imported notes are rescaled to composition
 * ticks and stored per track in a road object, sorted once by start and once by end. The player
 * asks that road for one window of events at a time, while a loop on the calling thread pumps the
 * renderer until a callback sets the finished flag and the last voices have died away. The host,
 * engine, renderer and player must be connected before the first pump, and the renderer is stopped
 * before they are taken apart.
 */
#include "bench/music/playback/PlayRig.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/instruments/Instrument.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "music/playback/PlaybackRoad.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kDivision = 480;
// Channels count from 0 here, so this is General MIDI's channel 10.
constexpr int32_t kDrumChannel = 9;
// SoundFont files keep their percussion presets in bank 128.
constexpr int32_t kDrumBank = 128;

// Writes a MIDI variable-length number: seven bits a byte, highest group first, with the top bit
// set on all but the last byte. The groups are collected lowest first and then written backwards.
// 480 becomes 0x83 0x60, and 0 becomes a single zero byte. Five bytes are enough for 32 bits.
void PutVariable(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int32_t n = 0;
  bytes[n++] = uint8_t(value & 0x7F);
  while (value >>= 7) bytes[n++] = uint8_t(0x80 | (value & 0x7F));
  while (n > 0) out.push_back(bytes[--n]);
}

// Highest byte first, as MIDI chunk lengths are stored.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

struct Note {
  int32_t tick;
  int32_t length;
  uint8_t key;
  uint8_t velocity;
};

// One track's notes, sorted by start and by end, rendered a window at a time.
struct TrackNotes {
  std::vector<Note> by_start;
  std::vector<Note> by_end;
};

// Hands the player the imported notes in place of rendered phrases. Only RenderMidiEvents and
// InstrumentOf supply anything for playback; the other overrides do nothing, apart from
// CollectHeldKeys, which empties its list.
class ImportRoad : public PlaybackRoad {
 public:
  // Fills each track's event list with the window from start up to but not including end. Note-ons
  // and note-offs are looked up separately, so a note may span windows: with windows of 100 ticks,
  // a note at 90 lasting 20 gives its note-on in the first and its note-off, at 110, in the
  // second.
  void RenderMidiEvents(Composition& composition, int32_t start, int32_t end) override {
    for (int32_t i = 0; i < composition.CountTracks(); i++) {
      Track* track = composition.TrackAt(i);
      MVMIDIEventList* list = track->CurrentEventList();
      // A track whose list cannot be locked is passed over and its list left as it was.
      if (!list->Lock()) continue;
      list->Clear();
      const TrackNotes& notes = tracks[track];
      auto on = std::lower_bound(notes.by_start.begin(), notes.by_start.end(), start,
                                 [](const Note& n, int32_t t) { return n.tick < t; });
      for (; on != notes.by_start.end() && on->tick < end; ++on)
        list->AddTickEvent(on->tick, on->length, MIDIEvent::kCompactNoteOn, on->velocity, on->key);
      // Binary search needs the notes ordered by the value searched for. Ends do not follow the
      // order of starts when lengths differ, hence the second list.
      auto off = std::lower_bound(notes.by_end.begin(), notes.by_end.end(), start,
                                  [](const Note& n, int32_t t) { return n.tick + n.length < t; });
      for (; off != notes.by_end.end() && off->tick + off->length < end; ++off)
        list->AddTickEvent(off->tick + off->length, 0, MIDIEvent::kCompactNoteOff, 0, off->key);
      list->Unlock();
    }
  }
  void FlagTrackItemsForRefresh(Composition&) override {}
  void Invalidate(Track&, int32_t, int32_t, bool) override {}
  const Instrument* InstrumentOf(const Track&) override { return &soundfont; }
  void ResetPlaybackState(Track&) override {}
  void CollectHeldKeys(const Track&, std::vector<int32_t>& keys) override { keys.clear(); }
  void CountKey(Track&, int16_t, bool) override {}
  void RenderAudio(Track&, int64_t, float*, int32_t) override {}
  void EmitPhraseEvents(PhraseInstance&, int32_t, int32_t, MVMIDIEventList*) override {}

  std::map<const Track*, TrackNotes> tracks;
  Instrument soundfont;
};

// The pointer is the one given to SetCallbacks, so it must point to a std::atomic<bool> that is
// still alive when the player finishes.
void OnFinished(void* flag) {
  static_cast<std::atomic<bool>*>(flag)->store(true);
}

}  // namespace

// Collects events at absolute ticks, sorts them, and writes them as one track with delta times.
// The chunk header comes after that, because it needs the finished track's size in bytes.
std::vector<uint8_t> MakeGeneralMidiFile(int32_t seconds, bool separated) {
  struct Event {
    uint32_t tick;
    // Program changes use 0, note-offs 1 and note-ons 2.
    int32_t order;  // note-offs before note-ons at one tick
    std::vector<uint8_t> bytes;
  };
  std::vector<Event> events;
  const int32_t beats = seconds * 2;  // 120 bpm
  // Each melodic channel gets its own program, eight apart: channel 3 gets 24 and channel 15 gets
  // 120.
  for (int32_t channel = 0; channel < 16; channel++)
    if (channel != kDrumChannel)
      events.push_back({0, 0, {uint8_t(0xC0 | channel), uint8_t((channel * 8) % 128)}});
  auto note = [&](int32_t channel, uint32_t tick, uint32_t length, int32_t key, int32_t velocity) {
    events.push_back({tick, 2, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}});
    events.push_back({tick + length, 1, {uint8_t(0x80 | channel), uint8_t(key), 0}});
  };
  if (separated) {
    // A note every four beats, half a beat long, round the channels.
    for (int32_t b = 0, i = 0; b + 4 <= beats; b += 4, i++) {
      // Every sixteenth note, starting with the tenth, falls on the drum channel and takes a fixed
      // key. A file of 180 seconds has 360 beats and so 90 notes; one shorter than two seconds has
      // none.
      int32_t channel = i % 16;
      int32_t key = channel == kDrumChannel ? 38 : 48 + (i * 5) % 24;
      note(channel, uint32_t(b * kDivision), kDivision / 2, key, 100);
    }
  } else {
    for (int32_t b = 0; b < beats; b++) {
      for (int32_t channel = 0; channel < 16; channel++) {
        bool drum = channel == kDrumChannel;
        // Drum keys stay within 35 to 50 and the other keys within 36 to 83, while velocities run
        // from 50 to 119.
        int32_t key = drum ? 35 + (b * 3 + channel) % 16 : 36 + (channel * 5 + b * 7) % 48;
        int32_t velocity = 50 + (b * 13 + channel * 7) % 70;
        // Melodic notes stop 10 ticks before the next beat, so a key is released before it can be
        // struck again.
        note(channel, uint32_t(b * kDivision), drum ? kDivision / 8 : kDivision - 10, key,
             velocity);
      }
    }
  }
  // Delta times are unsigned, so ticks must not decrease. At equal ticks the note-off goes first;
  // otherwise it could cut off a new note on the same key.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> track;
  // Tempo 500000 us a quarter (120 bpm).
  for (int b : {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) track.push_back(uint8_t(b));
  uint32_t last = 0;
  for (const Event& e : events) {
    PutVariable(track, e.tick - last);
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  // The end-of-track event, with a delta time of 0.
  for (int b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(uint8_t(b));
  std::vector<uint8_t> file;
  for (int b : {'M', 'T', 'h', 'd'}) file.push_back(uint8_t(b));
  // A header of 6 bytes: format 0, one track. The division follows as two bytes, 0x01 0xE0 for
  // 480.
  for (int b : {0, 0, 0, 6, 0, 0, 0, 1}) file.push_back(uint8_t(b));
  file.push_back(uint8_t(kDivision >> 8));
  file.push_back(uint8_t(kDivision & 0xFF));
  for (char b : {'M', 'T', 'r', 'k'}) file.push_back(uint8_t(b));
  Put32(file, uint32_t(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Imports the notes, builds a composition just long enough for them, and pumps the offline
// renderer by hand. It also returns false when the output device cannot be set up or started. The
// result is written only on success and may be null.
bool PlayMidiFile(const char* midi, const char* soundfont, const char* wav, float gain,
                  PlayResult* result) {
  MidiFileImport import(midi);
  if (!import.IsValid()) return false;

  ImportRoad road;
  road.soundfont.kind = Instrument::kKindSoundfont;
  auto song = std::make_unique<Composition>();
  // Rescales file ticks so that one division becomes 256 composition ticks, rounding down: with a
  // division of 480, 240 becomes 128. The product is formed in 64 bits, so it does not overflow
  // for long files.
  auto ticks = [&](int64_t file_ticks) { return int32_t(file_ticks * 256 / import.division); };
  // Notes may sound past the import's own length, so the end is moved out to the last note's end.
  int64_t last_end = import.length;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++) {
    MidiImportTrack* source = import.tracks.ItemAt(i);
    for (int32_t k = 0; k < source->notes.CountItems(); k++)
      last_end = std::max(last_end, source->notes[k].position + source->notes[k].length);
  }
  // The extra tick puts the last note-off strictly before the end, since RenderMidiEvents leaves
  // out events that lie on a window's end.
  int32_t length = ticks(last_end) + 1;
  auto* part = new CompositionNode();
  part->SetName("Part 1");
  song->GetRootNode()->AddChild(part);
  auto* line = new CompositionNode();
  line->SetName("Line 1");
  part->AddChild(line);
  auto* chord = new CompositionNode();
  chord->SetName("C");
  chord->length = length;
  chord->tempo = import.tempo;
  line->AddChild(chord);
  song->MarkStructureChanged();
  song->UpdateLayout();

  SoundfontHost host(gain, false, false, kRate);
  int32_t id = host.LoadSoundfont(soundfont);
  if (id < 0) return false;
  int32_t notes = 0;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++) {
    MidiImportTrack* source = import.tracks.ItemAt(i);
    auto* track = new Track(Track::kInstrumentTrack, i + 1, song.get());
    track->SetMidiChannel(source->channel);
    song->AddTrack(track);
    // Program numbers of 128 and above fall back to 0.
    int32_t program = source->program < 128 ? source->program : 0;
    host.SelectProgram(id, program, source->channel == kDrumChannel ? kDrumBank : 0,
                       source->channel);
    TrackNotes& list = road.tracks[track];
    for (int32_t k = 0; k < source->notes.CountItems(); k++) {
      const MidiImportNote& n = source->notes[k];
      int32_t start = ticks(n.position);
      // Both ends are converted, not the length, so that notes which touch in the file still touch
      // after rounding. With a division of 480, a note at 1 lasting 1 runs from 0 to 1, where its
      // length alone would round to 0.
      int32_t end = ticks(n.position + n.length);
      list.by_start.push_back({start, end - start, n.note, n.velocity});
    }
    std::stable_sort(list.by_start.begin(), list.by_start.end(),
                     [](const Note& a, const Note& b) { return a.tick < b.tick; });
    list.by_end = list.by_start;
    std::stable_sort(list.by_end.begin(), list.by_end.end(), [](const Note& a, const Note& b) {
      return a.tick + a.length < b.tick + b.length;
    });
    notes += int32_t(list.by_start.size());
  }

  PlaybackEngine engine;
  engine.SetSoundfontHost(&host);
  AudioRenderer renderer;
  renderer.AttachEngine(&engine);
  engine.SetRenderer(&renderer);
  if (renderer.SetDevice("Offline", wav ? wav : "", kRate, 10, 0, false, nullptr) != 0 ||
      renderer.Start() != 0)
    return false;
  std::atomic<bool> finished{false};
  auto* player = new CompositionPlayer(song.get(), false, true, true);
  // The road and the callback are set before the engine gets the player, so they are in place when
  // playback starts.
  player->SetRoad(&road);
  player->SetCallbacks(nullptr, &OnFinished, &finished);
  int key = 0;
  engine.AddPlayer(player, &key);
  // The key was filled in by AddPlayer just above, so the player found is the CompositionPlayer
  // and the cast holds.
  engine.WithPlayer(&key,
                    [](Player* p) { static_cast<CompositionPlayer*>(p)->Play(0, 0, -1, false); });
  int64_t frames = 0;
  while (!finished.load()) {
    int64_t pumped = renderer.PumpOffline(1);
    // A pump that yields no frames ends the loop, which would otherwise wait forever for the
    // finished flag.
    if (pumped <= 0) break;
    frames += pumped;
  }
  // As the reference renderer, on until the last voice has sounded out
  // (at most a minute).
  for (int32_t i = 0; i < 6000; i++) {
    int64_t pumped = renderer.PumpOffline(1);
    if (pumped <= 0) break;
    frames += pumped;
    // The voice count is not consulted until a second extra block has been rendered.
    if (i > 0 && host.ActiveVoices() == 0) break;
  }
  // Rendering stops before the engine and the renderer let go of each other, and both links are
  // cut before either object is destroyed.
  renderer.Stop();
  renderer.Shutdown();
  renderer.AttachEngine(nullptr);
  engine.SetRenderer(nullptr);
  if (result) {
    result->frames = frames;
    result->notes = notes;
  }
  return true;
}
