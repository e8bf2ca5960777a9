// Files with tempo and signature maps on the composition's road: every note
// plays at the time the file's map gives it, and an export written from the
// composition carries the same map.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/extractors/audio/AudioFileSupport.h"
#include "tests/music/composition/TempoMapFiles.h"
#include "tests/music/playback/PlaybackDoubles.h"

namespace {

constexpr int32_t kRate = 48000;
// At 48000 frames a second a block lasts 10 ms. The same figure is the time of the first block and
// the tolerance allowed on each onset.
constexpr int32_t kBlock = 480;

// Host sample times of the note-ons the composition plays.
std::vector<int64_t> PlayedOnsets(Composition* song) {
  // The clock is declared before the engine, so the engine is gone before the clock is put back.
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  for (int32_t i = 0; i < song->CountTracks(); i++)
    song->TrackAt(i)->instrument.kind = Instrument::kKindSoundfont;
  std::atomic<int64_t> device{0};
  SoundfontHost synth{0.2f, false, false, kRate};
  auto engine = std::make_unique<PlaybackEngine>();
  // The engine gets no synthesiser while the player below gets `synth`, so what the player queues
  // stays there to be read after the run.
  engine->SetSoundfontHost(nullptr);
  // The sequencer takes its time from `device`, which therefore has to be moved to a block's start
  // before that block is rendered.
  engine->Sequencer()->SetSlaved(true);
  engine->Sequencer()->SetClockSource(&device);
  int key = 0;
  // The song stays the caller's, which exports it afterwards. The player leaves the engine by
  // itself at the end, and that ends the loop below.
  auto* player = new CompositionPlayer(song, false, true, true);
  player->SetSoundfontHost(&synth);
  engine->AddPlayer(player, &key);
  EXPECT_TRUE(engine->WithPlayer(&key, [](Player* p) {
    static_cast<CompositionPlayer*>(p)->Play(0, 0, -1, false);
  }));
  int64_t a = kBlock;
  // The cap is 100000 blocks of 10 ms, or 1000 seconds of music; a song still playing then fails
  // the count check after the loop.
  for (int32_t b = 0; b < 100000 && engine->CountPlayers() > 0; b++, a += kBlock) {
    device.store(a);
    engine->RenderBlock(nullptr, a, kBlock);
  }
  EXPECT_EQ(engine->CountPlayers(), 0);
  std::vector<int64_t> out;
  for (const playtest::Queued& q : playtest::QueueOf(synth))
    if (q.status == 0x90) out.push_back(q.time);
  engine.reset();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(TempoMapRoad, NotesPlayAtTheMapsTimesAndTheExportKeepsTheMap) {
  audio_test::TempFolder temp;
  for (const tempomap::MapFile& f : tempomap::Files()) {
    SCOPED_TRACE(f.what);
    MidiFileImport import;
    road::Load(import, tempomap::Bytes(f));
    // The expected times below count in the file's own ticks, one note a quarter, so the import
    // must have kept the file's division.
    ASSERT_EQ(import.division, f.ticks_per_quarter);
    std::unique_ptr<Composition> song(ToComposition(import, false));
    ASSERT_NE(song, nullptr);

    const std::vector<int64_t> onsets = PlayedOnsets(song.get());
    // The count must match before the loop indexes `onsets`, the first entry included.
    ASSERT_EQ(onsets.size(), size_t(f.notes));
    for (int i = 0; i < f.notes; i++) {
      // Times are measured from the first onset, which removes the start offset. At a steady 120
      // bpm, note 3 falls at 1.5 s, 72000 samples after note 0. The tolerance does not grow with
      // `i`, so a tempo change applied wrongly shows up as drift in later notes.
      const double expected =
          tempomap::Seconds(f, int64_t(i) * f.ticks_per_quarter) * kRate + double(onsets[0]);
      EXPECT_NEAR(double(onsets[size_t(i)]), expected, kBlock) << "note " << i;
    }

    const std::string path = temp.File("export.mid");
    ASSERT_EQ(song->ExportMidi(path.c_str(), 0, 0, true), kOk);
    // Read back by an independent reader; at one tick the last event holds,
    // and an event that changes nothing is no change.
    const char* script =
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.ticks_per_beat)\n"
        "for kind in ('set_tempo', 'time_signature'):\n"
        "    events = []\n"
        "    for t in m.tracks:\n"
        "        at = 0\n"
        "        for e in t:\n"
        "            at += e.time\n"
        "            if e.type == kind:\n"
        "                v = str(e.tempo) if kind == 'set_tempo' else "
        "'%d/%d' % (e.numerator, e.denominator)\n"
        "                events.append((at, v))\n"
        "    events.sort(key=lambda x: x[0])\n"
        "    last = None\n"
        "    for i, (at, v) in enumerate(events):\n"
        "        if i + 1 < len(events) and events[i + 1][0] == at: continue\n"
        "        if v != last: print('%d:%s' % (at, v))\n"
        "        last = v\n";
    // The script prints the division first, then tempo changes, then signatures. The export has 96
    // ticks a quarter whatever the source file had, so a change two quarters in is listed at tick
    // 192.
    std::vector<std::string> expected{"96"};
    for (const std::string& line : tempomap::ExpectedExportMap(f)) expected.push_back(line);
    EXPECT_EQ(Lines(audio_test::RunTool("/usr/bin/python3", {"-c", script, path})), expected);
  }
}
