/*
 * Exports compositions to MIDI files and checks the files by reading them back, either as imported
 * notes or as an exact text dump. Most tests build a document with Song, export it into a folder
 * from FreshFolder, then pass the file through ReadBytes, smf::Dump and TrackPart, so only the
 * chunks after the conductor track are compared. Compositions count 256 ticks a quarter, 1024 a
 * 4/4 bar, and the files 96, so a time of 256 is written as 96 and a bar as 384. A range of 0, 0
 * exports the whole song.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "framework/app/PThread.h"
#include "framework/storage/FileHelpers.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "platform/ChildProcess.h"
#include "tests/music/composition/CompositionFixture.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// The folders the tests write into, under one of the process's own that
// goes when the tests end.
struct ExportFolders {
  const std::string root = MakeTemporaryFolder("midiexport_");
  ~ExportFolders() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, as an exception
    // leaving a destructor would end the process.
    std::filesystem::remove_all(root, ignored);
  }
};

// Each call makes the next numbered folder (0, 1, 2...), so a test that expects a file to be
// absent can't meet one left by another test. The root is created on the first call and removed
// when the static is destroyed at exit.
std::string FreshFolder() {
  static ExportFolders folders;
  static int serial = 0;
  std::string path = folders.root + "/" + std::to_string(serial++);
  CreateDirectoryPath(path.c_str());
  return path;
}

// ReadWholeFile hands over a malloc'd block that is freed here after copying. A count of zero or
// less gives empty bytes, and the pointer starts as null so that free is harmless if no block was
// set.
smf::Bytes ReadBytes(const std::string& path) {
  void* block = nullptr;
  int32_t n = ReadWholeFile(path.c_str(), &block);
  smf::Bytes out;
  if (n > 0) out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + n);
  free(block);
  return out;
}

// The track chunks of a dump after the conductor track.
std::string TrackPart(const std::string& dump) {
  // The search restarts one character past the first match, so it finds the second chunk. If there
  // is no chunk at all, npos + 1 wraps to 0, the second search fails as well and the result is
  // empty.
  size_t second = dump.find("track begin", dump.find("track begin") + 1);
  return second == std::string::npos ? "" : dump.substr(second);
}

// Start and length are in composition ticks. Song places its phrases at 0, so a start within the
// phrase is also the position in the song.
struct Note {
  int32_t start, length, key, velocity;
};

// A 4/4 song of `bars` bars at 120 BPM with one instrument track per list.
std::unique_ptr<Composition> Song(int32_t bars, std::initializer_list<std::vector<Note>> tracks) {
  auto c = std::make_unique<Composition>();
  c->GetRootNode()->tempo = 120.0f;
  c->GetRootNode()->time_signature = TimeSignature{4, 4};
  tree::OneLine(*c, {bars * 1024});
  c->UpdateLayout();
  int32_t channel = 0;
  for (const std::vector<Note>& notes : tracks) {
    Track* t = c->AddInstrumentTrack(nullptr, false);
    // Channels follow the order of the lists, from 0. The written track name counts from 1, so
    // channel 0 appears as 'Channel 1' in the dumps.
    t->SetMidiChannel(channel++);
    auto* p = new PhraseInstance;
    // The phrase spans the whole song even when its list is empty, so every track has a phrase at
    // index 0.
    p->SetLength(bars * 1024);
    for (const Note& n : notes) {
      PhraseNoteEvent e =
          PhraseNoteEvent::MakeAbsolute(n.start, n.length, n.key, uint8_t(n.velocity));
      p->phrase_def.notes.AppendEvent(e);
    }
    t->PreparePhrase(p, 0);
  }
  return c;
}

// Failures are returned as text within the output, so a comparison with the expected output fails
// and shows why.
std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return "(not started)";
  std::string out;
  platform::CapturedRun run = child.Finish(-1, out);
  if (!run.exited || run.exit_code != 0) out += "(failed)";
  return out;
}

}  // namespace

// Reading a MIDI file into a composition and writing it out loads no sound
// output nor display: the composition's library links neither.
TEST(MidiExport, ReadAndWrittenWithoutSoundOrDisplay) {
  MidiFileImport song;
  road::Load(song, road::SongFile());
  std::unique_ptr<Composition> c(ToComposition(song, false));
  ASSERT_EQ(c->ExportMidi((FreshFolder() + "/song.mid").c_str(), 0, 0, true), kOk);
  // The mappings are read after the export, so a library loaded at run time by the import or the
  // export would be listed too, not just those linked at start.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    for (const char* library : {"libasound", "libfluidsynth", "libSDL2", "libX11"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
}

// Written and read back (ours and mido): the same notes per track at 96 a
// quarter, the tempo and the signature.
TEST(MidiExport, RoundTripKeepsNotesTempoAndSignature) {
  MidiFileImport first;
  road::Load(first, road::SongFile());
  std::unique_ptr<Composition> c(ToComposition(first, false));
  const std::string path = FreshFolder() + "/song.mid";
  ASSERT_EQ(c->ExportMidi(path.c_str(), 0, 0, true), kOk);

  MidiFileImport again;
  road::Load(again, ReadBytes(path));
  EXPECT_EQ(again.division, 96);
  EXPECT_FLOAT_EQ(again.tempo, 100.0f);
  EXPECT_EQ(again.numerator, 3);
  EXPECT_EQ(again.denominator, 4);
  // These counts are asserted rather than expected because the loops below index both files by
  // them.
  ASSERT_EQ(again.tracks.CountItems(), 2);
  for (int32_t i = 0; i < 2; i++) {
    const MidiImportTrack* a = first.tracks.ItemAt(i);
    const MidiImportTrack* b = again.tracks.ItemAt(i);
    EXPECT_EQ(a->channel, b->channel);
    ASSERT_EQ(a->notes.CountItems(), b->notes.CountItems()) << i;
    for (int32_t n = 0; n < a->notes.CountItems(); n++) {
      // The source times are scaled from 480 to 96 ticks a quarter in integers: 240 becomes 48.
      EXPECT_EQ(a->notes[n].position * 96 / 480, b->notes[n].position);
      EXPECT_EQ(a->notes[n].length * 96 / 480, b->notes[n].length);
      EXPECT_EQ(a->notes[n].note, b->notes[n].note);
      EXPECT_EQ(a->notes[n].velocity, b->notes[n].velocity);
    }
  }
  EXPECT_EQ(std::string(again.tracks.ItemAt(0)->name.Text()), "Piano");

  // A second, independent reader guards against an error that our writer and reader share. The
  // script skips the conductor track and counts note_on messages; mido also reports a note_on of
  // velocity 0 as note_on, so the counts 3 and 2 hold only if notes end with real note-offs.
  const char* script =
      "import sys, mido\n"
      "m = mido.MidiFile(sys.argv[1])\n"
      "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
      "for t in m.tracks[1:]:\n"
      "    print(sum(1 for e in t if e.type == 'note_on'))\n";
  EXPECT_EQ(RunTool("/usr/bin/python3", {"-c", script, path}), "1 96 3\n3\n2\n");
}

TEST(MidiExport, EventCases) {
  struct Case {
    const char* what;
    std::vector<Note> notes;
    // Both are composition ticks, and the written times count from `from`: with 1024 as the start,
    // a note at 1024 is written at 0.
    int32_t from, to;
    const char* dump;
  };
  // An ordinary note-off carries the note's velocity, while one forced by the end of the range
  // carries 0. In the third case the end 1024 is tick 384, so the note closes at 383; in the
  // fourth another note-off already stands at 384, and closing at 383 would need a negative delta
  // time. In the last case the note-off at 96 takes the new note's velocity, 90, and only one
  // note-off follows at 192 although both notes end there.
  const Case cases[] = {
      {"quarter at 256 is 96 to 192",
       {{256, 256, 60, 100}},
       0,
       0,
       "track begin\n0 text 3 'Channel 1'\n96 noteon 0 60 100\n192 noteoff 0 60 100\n"
       "192 endoftrack\ntrack finish\n"},
      {"start 1024: earlier notes and their offs left out",
       {{768, 512, 62, 90}, {1024, 256, 64, 80}},
       1024,
       2048,
       "track begin\n0 text 3 'Channel 1'\n0 noteon 0 64 80\n96 noteoff 0 64 80\n"
       "96 endoftrack\ntrack finish\n"},
      {"a note sounding at the end closes one tick early",
       {{512, 1024, 65, 70}},
       0,
       1024,
       "track begin\n0 text 3 'Channel 1'\n192 noteon 0 65 70\n383 noteoff 0 65 0\n"
       "383 endoftrack\ntrack finish\n"},
      {"a closing note-off before the last event is not sent back in time",
       {{0, 1024, 60, 100}, {512, 1024, 65, 70}},
       0,
       1024,
       "track begin\n0 text 3 'Channel 1'\n0 noteon 0 60 100\n192 noteon 0 65 70\n"
       "384 noteoff 0 60 100\n384 noteoff 0 65 0\n384 endoftrack\ntrack finish\n"},
      {"a repeated note-on ends the sounding note first",
       {{0, 512, 67, 100}, {256, 256, 67, 90}},
       0,
       1024,
       "track begin\n0 text 3 'Channel 1'\n0 noteon 0 67 100\n96 noteoff 0 67 90\n"
       "96 noteon 0 67 90\n192 noteoff 0 67 100\n192 endoftrack\ntrack finish\n"},
  };
  for (const Case& k : cases) {
    // Two bars let the notes and ranges of the cases run past 1024 without leaving the song.
    std::unique_ptr<Composition> c = Song(2, {k.notes});
    const std::string path = FreshFolder() + "/case.mid";
    ASSERT_EQ(c->ExportMidi(path.c_str(), k.from, k.to, false), kOk) << k.what;
    EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))), k.dump) << k.what;
  }
}

TEST(MidiExport, ProgramsMutedTracksAndDrums) {
  std::unique_ptr<Composition> c = Song(1, {{{0, 256, 60, 100}}, {{0, 256, 36, 100}}});
  Track* piano = c->TrackAt(0);
  Track* drums = c->TrackAt(1);
  piano->instrument.program = 5;
  piano->instrument.bank = 1;
  // A muted track still gets its chunk, so the number of chunks stays equal to the number of
  // tracks, but it holds neither a name nor events.
  drums->SetMuted(true);
  const std::string path = FreshFolder() + "/programs.mid";
  ASSERT_EQ(c->ExportMidi(path.c_str(), 0, 0, true), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))),
            "track begin\n0 text 3 'Channel 1'\n0 controller 0 0 1\n0 program 0 5\n"
            "0 noteon 0 60 100\n96 noteoff 0 60 100\n96 endoftrack\ntrack finish\n"
            "track begin\n0 endoftrack\ntrack finish\n");

  // A drum track playing a General MIDI SoundFont goes out on channel 9.
  drums->SetMuted(false);
  drums->SetKind(Track::kDrumTrack);
  // Channel 3 is chosen to differ from 9: the dump keeps the name 'Channel 4' while the program
  // and notes go to channel 9.
  drums->SetMidiChannel(3);
  drums->instrument.kind = Instrument::kKindSoundfont;
  drums->instrument.program = 0;
  // The preset count comes from this callback, so the test needs no real SoundFont file.
  c->count_soundfont_presets = [](const Instrument&) { return 128; };
  // The second argument is the track's id, not its MIDI channel.
  ASSERT_EQ(c->ExportChannelMidi(path.c_str(), drums->GetId(), 0, 0, true), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))),
            "track begin\n0 text 3 'Channel 4'\n0 program 9 0\n0 noteon 9 36 100\n"
            "96 noteoff 9 36 100\n96 endoftrack\ntrack finish\n");
}

TEST(MidiExport, MarkedPhrasesOfOneTrack) {
  std::unique_ptr<Composition> c = Song(4, {{}});
  // Song has put a four-bar phrase on this track; it is removed to leave room for the three
  // one-bar phrases.
  Track* t = c->TrackAt(0);
  while (t->CountPhrases() > 0) t->RemovePhrase(t->PhraseAt(0), true, true);
  for (int32_t bar = 0; bar < 3; bar++) {
    auto* p = new PhraseInstance;
    p->SetLength(1024);
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 256, 60 + bar, 100));
    // Only the middle bar is marked. Its note, key 61, lies at 1024 in the song but is written at
    // 0, so times count from the marked phrase.
    p->mark = bar == 1 ? 1 : 0;
    ASSERT_TRUE(t->PreparePhrase(p, bar * 1024));
  }
  const std::string path = FreshFolder() + "/marked.mid";
  ASSERT_EQ(c->ExportTrackMidi(path.c_str(), t, false), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))),
            "track begin\n0 text 3 'Channel 1'\n0 noteon 0 61 100\n96 noteoff 0 61 100\n"
            "96 endoftrack\ntrack finish\n");
  // Without marks the export still succeeds and writes a named track without notes; it does not
  // fall back to the whole track.
  t->ClearMarks();
  ASSERT_EQ(c->ExportTrackMidi(path.c_str(), t, false), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))),
            "track begin\n0 text 3 'Channel 1'\n0 endoftrack\ntrack finish\n");
}

// Another thread's document is not written and the caller hears so; an
// unwritable path fails too.
TEST(MidiExport, RefusalsReportFailure) {
  std::unique_ptr<Composition> c = Song(1, {{{0, 256, 60, 100}}});
  const std::string folder = FreshFolder();
  const std::string path = folder + "/owned.mid";
  int32_t other = 0;
  // The thread runs only to supply an id that can't be this one's, and the join ensures that
  // `other` is set before it is used.
  std::thread([&] { other = CurrentThreadId(); }).join();
  c->BindToThread(other);
  EXPECT_EQ(c->ExportMidi(path.c_str(), 0, 0, false), kError);
  EXPECT_EQ(c->ExportChannelMidi(path.c_str(), 1, 0, 0, false), kError);
  EXPECT_EQ(c->ExportTrackMidi(path.c_str(), c->TrackAt(0), false), kError);
  EXPECT_FALSE(FileExists(path.c_str()));
  // Binding to 0 lifts the refusal, as the successful export below shows, so the next failure
  // comes from the missing folder alone.
  c->BindToThread(0);
  EXPECT_EQ(c->ExportMidi((folder + "/no/such/folder.mid").c_str(), 0, 0, false), kError);
  // No track of that id: the track chunk holds its end only.
  ASSERT_EQ(c->ExportChannelMidi(path.c_str(), 42, 0, 0, false), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))), "track begin\n0 endoftrack\ntrack finish\n");
}

// An export leaves the player's cached window as it was rendered.
TEST(MidiExport, PlayerWindowsKeepTheirEvents) {
  std::unique_ptr<Composition> c = Song(2, {{{0, 256, 60, 100}, {1024, 256, 62, 100}}});
  // The rendered window covers the note at 0 but not the one at 1024, so an export of the whole
  // song into the same list would change its count.
  c->RenderMidiEvents(0, 512, 0, true);
  MVMIDIEventList* list = c->TrackAt(0)->CurrentEventList();
  const int32_t before = list->CountEvents();
  const std::string path = FreshFolder() + "/while_playing.mid";
  ASSERT_EQ(c->ExportMidi(path.c_str(), 0, 0, false), kOk);
  c->DumpEventsText();
  // Both the list's identity and its contents are checked, since a swapped list and a refilled one
  // would each disturb the player.
  EXPECT_EQ(c->TrackAt(0)->CurrentEventList(), list);
  EXPECT_EQ(list->CountEvents(), before);
  EXPECT_EQ(road::NoteOns(list), (std::vector<road::NoteOn>{{0, 60, 100}}));
}

// A ghost whose source lies on a later track is written with the source's
// notes even when nothing was generated before the export.
TEST(MidiExport, GhostsOfLaterTracks) {
  std::unique_ptr<Composition> c = Song(1, {{}, {{0, 256, 64, 90}}});
  Track* first = c->TrackAt(0);
  // The first track's own phrase is empty, so any note written must come from the source. It goes
  // out on the ghost's channel 0, not on channel 1 of the source track.
  first->PhraseAt(0)->ghost_of = c->TrackAt(1)->PhraseAt(0);
  const std::string path = FreshFolder() + "/ghost.mid";
  ASSERT_EQ(c->ExportChannelMidi(path.c_str(), first->GetId(), 0, 0, false), kOk);
  EXPECT_EQ(TrackPart(smf::Dump(ReadBytes(path))),
            "track begin\n0 text 3 'Channel 1'\n0 noteon 0 64 90\n96 noteoff 0 64 90\n"
            "96 endoftrack\ntrack finish\n");
}
