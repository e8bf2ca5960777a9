/*
 * Sends MIDI data through import, conversion to a composition and rendering, and compares what
 * comes out with what went in. Several tests start from a Road, which keeps the importer next to
 * the composition made from it so both sides can be read. RenderMidiEvents fills the current event
 * list of the tracks for a window; the tests take a result of 1 as a window served from its buffer
 * and a larger one as a fresh render. Other tests build their own files or import tracks for edge
 * cases, and one exports the song and imports it again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/storage/FileHelpers.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/library/LibraryFixture.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

ProcessTemporaryFolder gPlaybackRoadFolder("quorl-playback-");

struct Road {
  // Declared before the song, so the song is destroyed first and the import tracks, which point at
  // the song's tracks, are still there until then.
  MidiFileImport import;
  std::unique_ptr<Composition> song;
  Road() {
    road::Load(import, road::SongFile());
    // The composition belongs to the caller. With false as the second argument the phrases start
    // at 0 and the notes carry the whole offset; with true the phrase itself moves to the beat of
    // its first note.
    song.reset(ToComposition(import, false));
  }
};

}  // namespace

// File -> import -> composition -> generation -> one render of the song:
// every track plays exactly the notes the file holds.
TEST(PlaybackRoad, RenderedNotesAreTheImportedNotes) {
  Road road;
  ASSERT_NE(road.song, nullptr);
  Composition& c = *road.song;
  // The file has three chunks, but the conductor chunk holds no channel events and yields no
  // track.
  ASSERT_EQ(c.CountTracks(), 2);
  EXPECT_TRUE(c.GenerateTracks());
  const int32_t end = c.GetRootNode()->length;
  // The last piano note starts at file tick 960 and lasts 480, so the song ends at 1440 file
  // ticks, which is three quarters of 256 engine ticks.
  EXPECT_EQ(end, 3 * 256);
  const int32_t events = c.RenderMidiEvents(0, end, 0, true);
  // A result of 1 would mean that the window was taken from a buffer, and nothing has been
  // rendered yet.
  EXPECT_GT(events, 1);
  for (int32_t i = 0; i < c.CountTracks(); i++) {
    Track* track = c.TrackAt(i);
    const MidiImportTrack* imported = road.import.tracks.ItemAt(i);
    // Import tracks and composition tracks share their order, which lets one index serve both
    // sides of the comparison below.
    EXPECT_EQ(imported->composition_track, track);
    EXPECT_EQ(road::NoteOns(track->CurrentEventList()),
              road::ImportedNotes(*imported, road.import.division))
        << i;
  }
}

TEST(PlaybackRoad, DumpEventsGolden) {
  Road road;
  Composition& c = *road.song;
  // Times in the dump are deltas from the previous event of the track, at 96 ticks a quarter. The
  // second piano note ends at file tick 720 and the third starts at 960, so the gap of 240 file
  // ticks is printed as 48. A note-off repeats the velocity of its note-on.
  EXPECT_EQ(std::string(c.DumpEventsText().Text()),
            "Track 0: midi_channel=0  length=768 (3 beats)\n"
            "0: PRGCHG  ch0  data[0]=0\n"
            "0: note on  ch0  data[0]=60  data[1]=100\n"
            "96: note off  ch0  data[0]=60  data[1]=100\n"
            "0: note on  ch0  data[0]=64  data[1]=90\n"
            "48: note off  ch0  data[0]=64  data[1]=90\n"
            "48: note on  ch0  data[0]=67  data[1]=80\n"
            "96: note off  ch0  data[0]=67  data[1]=80\n"
            "Track 1: midi_channel=9  length=768 (3 beats)\n"
            "0: note on  ch9  data[0]=36  data[1]=127\n"
            "24: note off  ch9  data[0]=36  data[1]=127\n"
            "120: note on  ch9  data[0]=38  data[1]=64\n"
            "24: note off  ch9  data[0]=38  data[1]=64\n");
}

// The same window twice is served from its buffer; A, B, A switches back
// to A's buffer; an edit renders again into the other buffer.
TEST(PlaybackRoad, WindowsAreDoubleBuffered) {
  Road road;
  Composition& c = *road.song;
  c.GenerateTracks();
  Track* piano = c.TrackAt(0);
  EXPECT_GT(c.RenderMidiEvents(0, 256, 0, true), 1);
  const int32_t a = c.render_buffer_index;
  EXPECT_EQ(c.RenderMidiEvents(0, 256, 0, true), 1);
  EXPECT_EQ(c.render_buffer_index, a);
  // Kept as a plain pointer, as a reader on another thread would hold it, to see that the renders
  // that follow leave this list alone.
  MVMIDIEventList* a_list = piano->CurrentEventList();

  EXPECT_GT(c.RenderMidiEvents(256, 512, 0, true), 1);
  EXPECT_NE(c.render_buffer_index, a);
  // The first beat holds just the note on key 60. If the render of the second beat had gone into
  // this buffer, the list would show key 64 at tick 256 instead.
  EXPECT_EQ(road::NoteOns(a_list).size(), 1u);  // A's list kept for its readers

  EXPECT_EQ(c.RenderMidiEvents(0, 256, 0, true), 1);
  EXPECT_EQ(c.render_buffer_index, a);
  EXPECT_EQ(piano->CurrentEventList(), a_list);

  // Writing into the phrase's note directly tells the track nothing, so the invalidation has to
  // follow; without it the next call for this window could be served from the old buffer.
  piano->PhraseAt(0)->phrase_def.notes.EventAt(0).note_index = 72;
  piano->InvalidateAll(true);
  EXPECT_GT(c.RenderMidiEvents(0, 256, 0, true), 1);
  // The fresh render must not land in the buffer that was current until now, since readers may
  // still be using its list.
  EXPECT_NE(c.render_buffer_index, a);
  EXPECT_EQ(road::NoteOns(piano->CurrentEventList()), (std::vector<road::NoteOn>{{0, 72, 100}}));
}

TEST(PlaybackRoad, KindFilterSelectsTracks) {
  Road road;
  Composition& c = *road.song;
  // The kind is set by hand so that the two tracks differ and the MIDI filter has something to
  // leave out.
  c.TrackAt(1)->instrument.kind = Instrument::kKindSoundfont;
  const int32_t end = c.GetRootNode()->length;
  c.RenderMidiEvents(0, end, Composition::kFilterMidi, true);
  EXPECT_EQ(road::NoteOns(c.TrackAt(0)->CurrentEventList()).size(), 3u);
  // A track that is filtered out still has a list, but an empty one, so callers can read it
  // without a special case.
  EXPECT_EQ(c.TrackAt(1)->CurrentEventList()->CountEvents(), 0);
  c.TrackAt(1)->instrument.kind = Instrument::kKindVst3;
  // The window is the same as before, so the buffered result is dropped first to make the next
  // call render again. Filter 0 then lets both tracks through.
  c.InvalidateTracks(0, Composition::kEndOfSong, true);
  c.RenderMidiEvents(0, end, 0, true);
  EXPECT_EQ(road::NoteOns(c.TrackAt(1)->CurrentEventList()).size(), 2u);
}

TEST(PlaybackRoad, ImportCases) {
  // Division 480: a note at 480 lasting 240 is at tick 256 for 128.
  {
    std::vector<road::Event> notes;
    road::Note(notes, 0, 480, 240, 60, 100);
    MidiFileImport import;
    road::Load(import, smf::Join({smf::Header(0, 1, 480), road::TrackChunk(notes)}));
    std::unique_ptr<Composition> c(ToComposition(import, false));
    ASSERT_NE(c, nullptr);
    const PhraseNoteEvent& e = c->TrackAt(0)->PhraseAt(0)->phrase_def.notes.EventAt(0);
    EXPECT_EQ(e.start, 256);
    EXPECT_EQ(e.length, 128);
    EXPECT_EQ(e.flags, 0xC000u);
    EXPECT_EQ(e.note_index, 60);
    EXPECT_EQ(e.note_entered, 60);
    EXPECT_EQ(e.level, 100);
    // Without alignment the phrase stays at the start of the song, and the offset of 256 sits in
    // the note's start.
    EXPECT_EQ(c->TrackAt(0)->PhraseAt(0)->GetPos(), 0);
    EXPECT_EQ(std::string(c->GetTitle().Text()), "Imported");
  }
  // Align: the first note in beat 3 puts the phrase at 768.
  {
    std::vector<road::Event> notes;
    // The note lies three whole beats and ten file ticks into the file, with beats counted from
    // zero.
    road::Note(notes, 0, 3 * 96 + 10, 96, 62, 100);
    MidiFileImport import;
    road::Load(import, smf::Join({smf::Header(0, 1, 96), road::TrackChunk(notes)}));
    std::unique_ptr<Composition> c(ToComposition(import, true));
    PhraseInstance* p = c->TrackAt(0)->PhraseAt(0);
    EXPECT_EQ(p->GetPos(), 768);
    // The start is relative to the phrase. Ten file ticks give 26 after truncation, and the two
    // parts add up to 794, the same as converting 298 file ticks in one go.
    EXPECT_EQ(p->phrase_def.notes.EventAt(0).start, 10 * 256 / 96);
  }
  // Tempo 5 BPM becomes 120; a track without notes has an empty phrase.
  {
    std::vector<road::Event> conductor;
    // Twelve seconds a quarter are 5 BPM, and the value still fits the three bytes of the tempo
    // event.
    road::Tempo(conductor, 0, 12000000);
    std::vector<road::Event> empty;
    // A program change is the track's one event. It is enough to make a composition track with
    // channel 2 and program 40, while the conductor chunk again makes none.
    road::Program(empty, 2, 40);
    MidiFileImport import;
    road::Load(import, smf::Join({smf::Header(1, 2, 96), road::TrackChunk(conductor),
                                  road::TrackChunk(empty)}));
    std::unique_ptr<Composition> c(ToComposition(import, false));
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->GetRootNode()->EffectiveTempo(), 120.0f);
    ASSERT_EQ(c->CountTracks(), 1);
    ASSERT_EQ(c->TrackAt(0)->CountPhrases(), 1);
    EXPECT_EQ(c->TrackAt(0)->PhraseAt(0)->phrase_def.notes.CountEvents(), 0);
    EXPECT_EQ(c->TrackAt(0)->GetMidiChannel(), 2);
    EXPECT_EQ(c->TrackAt(0)->GetInstrument().program, 40);
  }
  // No header: no composition.
  MidiFileImport nothing;
  EXPECT_EQ(ToComposition(nothing, false), nullptr);
}

// Positions beyond the last tick a song holds are dropped with one message
// line, instead of colliding with the end-of-song marker.
TEST(PlaybackRoad, NotesBeyondTheSongAreDropped) {
  MidiFileImport import;
  import.division = 1;
  // The import is filled by hand because these positions are easier to set than to write as a
  // file. With a division of 1, each unit of position is a quarter, or 256 engine ticks.
  auto* track = new MidiImportTrack;
  MidiImportNote early;
  early.position = 4;
  early.length = 1;
  early.note = 60;
  early.velocity = 90;
  MidiImportNote late = early;
  // 0x7FFFFF / 256 truncates to 32767; adding one gives 32768 quarters, the first whole quarter
  // past the limit.
  late.position = int64_t(0x7FFFFF) / 256 + 1;  // tick 0x800000
  MidiImportNote later = late;
  // The limit has to hold without first forming position * 256, because that product could wrap
  // around to a small tick that looks valid.
  later.position = INT64_MAX / 2;  // its tick would overflow 64 bits
  track->name = "";
  track->notes.Append(early);
  track->notes.Append(late);
  track->notes.Append(later);
  import.tracks.AddItem(track);
  std::unique_ptr<Composition> c(ToComposition(import, false));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->TrackAt(0)->PhraseAt(0)->phrase_def.notes.CountEvents(), 1);
  // Two notes were dropped, yet the line appears once.
  EXPECT_EQ(std::string(import.messages.Text()),
            "Notes after the longest song length were left out.\n");
  // The dropped notes do not stretch the song: the early note covers the fifth quarter, so the
  // length is 5 * 256.
  EXPECT_EQ(c->GetRootNode()->length, 5 * 256);
  EXPECT_EQ(std::string(c->TrackAt(0)->GetName().Text()), "{preset}");
  EXPECT_EQ(std::string(c->TrackAt(0)->DisplayName().Text()), "Channel 1");
}

// Three bars of C, F and G block chords and a drum track: three chord
// nodes, the drums left out of the analysis; notes re-designated against
// the chords still sound at their own pitches.
TEST(PlaybackRoad, ChordComposition) {
  LibraryFixture library;
  std::vector<road::Event> piano;
  const int chords[3][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}};
  // A bar is 384 file ticks, four quarters of 96, which makes 1024 engine ticks. That is the
  // spacing expected of the chord nodes below.
  for (int bar = 0; bar < 3; bar++)
    for (int key : chords[bar]) road::Note(piano, 0, bar * 384, 384, key, 90);
  std::vector<road::Event> drums;
  // The drum keys run through 37 to 41 and start over on beat 5. Counted as harmony, these
  // neighbouring semitones would blur the three chords.
  for (int beat = 0; beat < 12; beat++) road::Note(drums, 9, beat * 96, 48, 37 + beat % 5, 100);
  MidiFileImport import;
  road::Load(import,
             smf::Join({smf::Header(1, 2, 96), road::TrackChunk(piano), road::TrackChunk(drums)}));
  std::unique_ptr<Composition> c(ToChordComposition(import, 3, false));
  ASSERT_NE(c, nullptr);
  TList<CompositionNode> leaves;
  c->CollectLeaves(leaves);
  ASSERT_EQ(leaves.CountItems(), 3);
  const int bases[3] = {0, 5, 7};
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(leaves.ItemAt(i)->chord.base % 12, bases[i]) << i;
    EXPECT_EQ(leaves.ItemAt(i)->position, i * 1024) << i;
  }
  const PhraseNoteList& notes = c->TrackAt(0)->PhraseAt(0)->phrase_def.notes;
  // The piano's first note has lost the absolute flag and now depends on its chord node, while the
  // drum note keeps the flag and its fixed key.
  EXPECT_EQ(notes.EventAt(0).flags & PhraseNoteEvent::kAbsolute, 0u);
  EXPECT_NE(
      c->TrackAt(1)->PhraseAt(0)->phrase_def.notes.EventAt(0).flags & PhraseNoteEvent::kAbsolute,
      0u);
  c->RenderMidiEvents(0, c->GetRootNode()->length, 0, true);
  // Rendering turns the re-designated notes back into keys, so equality with the import shows that
  // the round trip through the chords changed no pitch.
  EXPECT_EQ(road::NoteOns(c->TrackAt(0)->CurrentEventList()),
            road::ImportedNotes(*import.tracks.ItemAt(0), 96));
  EXPECT_EQ(road::NoteOns(c->TrackAt(1)->CurrentEventList()),
            road::ImportedNotes(*import.tracks.ItemAt(1), 96));
}

// Notes of no length: a key struck again at once (the first strike keeps
// length 0) and drum hits never released. At tick 0 they play and export
// like the same notes later in the file.
TEST(PlaybackRoad, ZeroLengthNotesAtTheStartPlay) {
  // The second round puts the same events two quarters in, at engine tick 512, so tick 0 is
  // checked against an ordinary position.
  for (const int64_t at : {0, 192}) {
    SCOPED_TRACE(at);
    std::vector<road::Event> piano;
    piano.push_back({at, {0x90, 60, 100}});
    piano.push_back({at, {0x90, 60, 90}});
    // The single release ends the second strike; the first was already closed by it.
    piano.push_back({at + 96, {0x80, 60, 0}});
    std::vector<road::Event> drums;
    drums.push_back({at, {0x99, 36, 120}});
    drums.push_back({at + 48, {0x99, 38, 110}});
    MidiFileImport import;
    road::Load(import, smf::Join({smf::Header(1, 2, 96), road::TrackChunk(piano),
                                  road::TrackChunk(drums)}));
    ASSERT_EQ(import.tracks.CountItems(), 2);
    ASSERT_EQ(import.tracks.ItemAt(0)->notes.CountItems(), 2);
    EXPECT_EQ(import.tracks.ItemAt(0)->notes[0].length, 0);
    std::unique_ptr<Composition> c(ToComposition(import, false));
    ASSERT_NE(c, nullptr);
    c->GenerateTracks();
    const std::string dump = c->DumpEventsText().Text();
    const int32_t tick = int32_t(at * 256 / 96);
    c->RenderMidiEvents(0, c->GetRootNode()->length, 0, true);
    // The strikes share tick and key, so their order is that of the file, 100 before 90, and not
    // that of a sort by velocity.
    EXPECT_EQ(road::NoteOns(c->TrackAt(0)->CurrentEventList()),
              (std::vector<road::NoteOn>{{tick, 60, 100}, {tick, 60, 90}}))
        << dump;
    EXPECT_EQ(road::NoteOns(c->TrackAt(1)->CurrentEventList()),
              (std::vector<road::NoteOn>{{tick, 36, 120}, {tick + 128, 38, 110}}))
        << dump;
    EXPECT_NE(dump.find("note on  ch9  data[0]=36  data[1]=120"), std::string::npos) << dump;

    const std::string path = gPlaybackRoadFolder.Path() + "/zero_length.mid";
    ASSERT_EQ(c->ExportMidi(path.c_str(), 0, 0, true), kOk);
    MidiFileImport again;
    void* block = nullptr;
    const int32_t n = ReadWholeFile(path.c_str(), &block);
    ASSERT_GT(n, 0);
    // The bytes are copied out of the block before it is freed; the block was allocated by the
    // read and is the caller's to release.
    road::Load(again, smf::Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + n));
    free(block);
    ASSERT_EQ(again.tracks.CountItems(), 2);
    std::vector<std::pair<int64_t, int>> drum_hits;
    for (int32_t i = 0; i < again.tracks.ItemAt(1)->notes.CountItems(); i++)
      drum_hits.emplace_back(again.tracks.ItemAt(1)->notes[i].position,
                             again.tracks.ItemAt(1)->notes[i].note);
    // The expected positions are the original file ticks, so the export must write 96 ticks a
    // quarter and keep both hits despite their missing releases.
    EXPECT_EQ(drum_hits, (std::vector<std::pair<int64_t, int>>{{at, 36}, {at + 48, 38}}));
    // Two strikes of one key on one tick need not both survive a file, so just one note is asked
    // for, at the right position.
    EXPECT_GE(again.tracks.ItemAt(0)->notes.CountItems(), 1);
    EXPECT_EQ(again.tracks.ItemAt(0)->notes[0].position, at);
  }
}
