/*
 * Turns plain note lists into phrases, tracks and MIDI file bytes, and helps view tests count
 * pixels and drive modal loops. Notes either go straight into a phrase and a track, or are first
 * written as a MIDI file and imported, which rescales them and ends in the same phrase and track
 * builders. Phrases start out in unique_ptrs and are released into the track, which is then handed
 * to the composition. The modal driver runs the loop on a second thread while the calling thread
 * moves the window's clock.
 */
#include "EditorFixtures.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "graphics/raster/PBitmap.h"
#include "music/composition/CompositionNode.h"
#include "music/midifile/MidiFileImport.h"
#include "tests/ui/support/TestWindow.h"

namespace {
constexpr int32_t kFileDivision = 480;
constexpr int32_t kBar = 1024;

// Most significant byte first, the byte order of MIDI files: 6 becomes 0, 0, 0, 6.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
}

// Collects 7-bit groups from the lowest up and writes them in reverse, so the high bit is set on
// all bytes but the last. For 480 the groups are 0x60 and 3, written as 0x83 0x60. Zero still
// gives one byte, and five bytes are enough for 32 bits.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = uint8_t(v & 0x7f);
  while ((v >>= 7) != 0) bytes[n++] = uint8_t(0x80 | (v & 0x7f));
  while (n > 0) out.push_back(bytes[--n]);
}
}  // namespace

std::unique_ptr<PhraseInstance> MakePhrase(int32_t position, int32_t length,
                                           const std::vector<FixtureNote>& notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetPos(position);
  instance->SetLength(length);
  instance->rendered_notes.SetLength(length);
  for (const FixtureNote& n : notes) {
    // Only the pitch passed here is limited to 0..127. The two fields set below keep the given
    // number, so a note of 130 is made with 127 but carries 130 as rendered and entered.
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(n.start, n.length, std::clamp(n.note, 0, 127),
                                                      PhraseNoteEvent::kStrongAccent);
    e.note_rendered = int16_t(n.note);
    e.note_entered = int16_t(n.note);
    instance->rendered_notes.AppendEvent(e);
    instance->edited_notes.AppendEvent(e);
  }
  return instance;
}

Track* AddTrackWith(Composition& composition,
                    std::vector<std::unique_ptr<PhraseInstance>> phrases) {
  auto* track = new Track(Track::kInstrumentTrack, composition.CountTracks() + 1, &composition);
  // release() ends the unique_ptr's ownership, so from here the track's list holds the phrases.
  for (auto& p : phrases) track->phrases.push_back(p.release());
  composition.AddTrack(track);
  return track;
}

std::vector<uint8_t> MakeSmf(const std::vector<std::vector<FixtureNote>>& tracks) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  Put32(out, 6);
  // Format 1, the track count and the division, each as two bytes; 480 splits into 1 and 224. The
  // count's high byte is fixed at 0, so at most 255 lists can be written.
  out.insert(out.end(), {0, 1, 0, uint8_t(tracks.size()), uint8_t(kFileDivision >> 8),
                         uint8_t(kFileDivision & 0xff)});
  // Each list gets the next channel, which is or-ed into the low four bits of the status byte, so
  // pass no more than 16 lists.
  int channel = 0;
  for (const auto& notes : tracks) {
    struct Event {
      int64_t time;
      uint8_t status;
      uint8_t note;
      uint8_t velocity;
    };
    std::vector<Event> events;
    for (const FixtureNote& n : notes) {
      events.push_back({n.start, uint8_t(0x90 | channel), uint8_t(n.note), 100});
      events.push_back({int64_t(n.start) + n.length, uint8_t(0x80 | channel), uint8_t(n.note), 0});
    }
    // At equal times 0x80 sorts before 0x90, so a repeated pitch is ended before it starts again
    // and the new note is not cut off.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      if (a.time != b.time) return a.time < b.time;
      return (a.status & 0xf0) < (b.status & 0xf0);  // note-offs first
    });
    std::vector<uint8_t> body;
    int64_t now = 0;
    for (const Event& e : events) {
      // Times are stored as distances from the previous event. Sorting keeps them from going
      // negative, provided that no note starts before 0.
      PutVarLen(body, uint32_t(e.time - now));
      now = e.time;
      body.insert(body.end(), {e.status, e.note, e.velocity});
    }
    // The end-of-track event has to be in the body before its size is written, as the chunk length
    // includes it.
    body.insert(body.end(), {0, 0xff, 0x2f, 0});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    channel++;
  }
  return out;
}

void ImportInto(Composition& composition, const std::vector<uint8_t>& smf) {
  MidiFileImport import;
  import.LoadBytes(smf.data(), int64_t(smf.size()));
  int64_t song_end = 0;
  for (int32_t t = 0; t < import.tracks.CountItems(); t++) {
    const MidiImportTrack* source = import.tracks.ItemAt(t);
    std::vector<FixtureNote> notes;
    int64_t end = 0;
    for (int32_t i = 0; i < source->notes.CountItems(); i++) {
      const MidiImportNote& n = source->notes[i];
      // Multiplying before dividing keeps the precision: at 480 ticks a quarter, position 240
      // becomes 128. Remainders are dropped, so position 1 becomes 0.
      const int32_t start = int32_t(n.position * 256 / import.division);
      const int32_t length = int32_t(int64_t(n.length) * 256 / import.division);
      notes.push_back({start, length, n.note});
      end = std::max<int64_t>(end, int64_t(start) + length);
    }
    // Rounds up to whole bars: an end of 1024 stays, 1025 gives 2048, and a track without notes
    // gets length 0.
    const int32_t length = int32_t((end + kBar - 1) / kBar * kBar);
    song_end = std::max<int64_t>(song_end, length);
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    phrases.push_back(MakePhrase(0, length, notes));
    AddTrackWith(composition, std::move(phrases));
  }
  composition.GetRootNode()->position = 0;
  composition.GetRootNode()->length = int32_t(song_end);
}

// The right and bottom edges are excluded, so a region from 0 to 10 covers pixels 0 to 9. An empty
// region counts 0.
int32_t CountColor(const PBitmap& canvas, const PRect& region, uint32_t color) {
  int32_t count = 0;
  for (int32_t y = int32_t(region.top); y < int32_t(region.bottom); y++)
    for (int32_t x = int32_t(region.left); x < int32_t(region.right); x++)
      if (canvas.PixelAt(x, y) == color) count++;
  return count;
}

void DriveModal(TestWindow& window, int64_t step, const std::function<void()>& loop) {
  // Atomic because both threads use it. It is set after Unlock, so once the driver sees it the
  // window lock has been given back.
  std::atomic<bool> done{false};
  std::thread thread([&] {
    window.Lock();
    loop();
    window.Unlock();
    done = true;
  });
  // One step at a time, only while the loop sleeps, and not before it woke.
  while (!done) {
    // A wait that finds no sleeper goes back to test done, which lets the driver finish when the
    // loop returns without sleeping again.
    if (!window.clock.WaitForSleepers(1, thread.get_id(), 50)) continue;
    window.clock.Advance(step);
    window.clock.WaitForDueSleepers();
  }
  // The thread uses done, window and loop by reference, so it must end before this function
  // returns.
  thread.join();
}
