#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "music/views/UIPhraseEditor.h"

namespace {

// A chord whose rendered notes are exactly these pitches.
Chord ChordOf(std::initializer_list<int16_t> pitches) {
  Chord chord;
  chord.SetToMajor();
  chord.kind = 1;
  chord.relative = false;
  chord.note_count = 0;
  for (int16_t p : pitches) chord.notes[chord.note_count++] = p;
  return chord;
}

TEST(PhraseEditorRegions, ColorRegionLookup) {
  UIPhraseEditor editor(nullptr, 0, 1);
  EXPECT_EQ(editor.FindColorRegionAt(512), -1);
  editor.AddColorRegion(512, 0, 7, 0xff112233);
  editor.AddColorRegion(512, 256, 8, 0xff445566);
  struct Case {
    int32_t tick;
    int32_t index;
  };
  for (const Case& c : {Case{511, -1}, Case{512, 0}, Case{513, 1}, Case{767, 1}, Case{768, -1}})
    EXPECT_EQ(editor.FindColorRegionAt(c.tick), c.index) << c.tick;
  int32_t start = 0, length = 0;
  uint64_t data = 0;
  EXPECT_FALSE(editor.GetCurrentColorRegion(&start, &length, &data));
  editor.SetCurrentColorRegion(9);  // past the end: the last entry
  EXPECT_TRUE(editor.GetCurrentColorRegion(&start, &length, nullptr));
  EXPECT_EQ(length, 256);
  for (int32_t i = 0; i < 300; i++) editor.AddColorRegion(1000 + i, 1, uint64_t(i), 0xff000000);
  EXPECT_EQ(editor.FindColorRegionAt(1299), 301);
  editor.ClearColorRegions();
  EXPECT_EQ(editor.CurrentColorRegion(), -1);
  EXPECT_EQ(editor.FindColorRegionAt(512), -1);
}

TEST(PhraseEditorRegions, ChordRegionMarksAndTheFirstRegionDecides) {
  UIPhraseEditor editor(nullptr, 0, 1);
  Scale scale;
  scale.SetToMajor();
  const Chord wide = ChordOf({48, 52, 55, 64});
  editor.AddChordRegion(0, 1024, &wide, &scale);
  const HarmonyRegion* r = editor.ChordRegionAt(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->marks[0], 1);
  EXPECT_EQ(r->marks[7], 1);
  EXPECT_EQ(r->marks[4], 2);  // 64 lies 16 above 48
  EXPECT_EQ(r->marks[2], 0);
  EXPECT_EQ(r->bass, 48);
  EXPECT_EQ(r->note_count, 4);
  // A second region over the same ticks marking D is not consulted.
  const Chord d = ChordOf({50, 54, 57});
  editor.AddChordRegion(0, 1024, &d, &scale);
  EXPECT_FALSE(editor.ChordRegionContains(100, 62));
  EXPECT_TRUE(editor.ChordRegionContains(100, 64));
  // Rows below note 0 find their pitch class counted from C: -8 is an E.
  EXPECT_TRUE(editor.ChordRegionContains(100, -8));
  EXPECT_FALSE(editor.ChordRegionContains(1024, 64));
  // Without a chord: no notes, no marks.
  editor.AddChordRegion(2048, 100, nullptr, &scale);
  EXPECT_EQ(editor.ChordRegionAt(2)->note_count, 0);
  EXPECT_EQ(editor.ChordRegionAt(2)->bass, -1);
  editor.AddScaleRegion(0, 4096, &scale);
  EXPECT_TRUE(editor.ScaleRegionContains(10, 64));
  EXPECT_FALSE(editor.ScaleRegionContains(10, 61));
  EXPECT_TRUE(editor.ScaleRegionContains(10, -13));  // pitch class 11, B
  editor.ClearHarmonyRegions();
  EXPECT_EQ(editor.CountChordRegions(), 0);
}

TEST(PhraseEditorRegions, NotifySelection) {
  auto a = MakePhrase(0, 1024, {{0, 256, 60}, {256, 256, 62}});
  auto b = MakePhrase(1024, 1024, {{0, 256, 64}});
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddPhraseInstance(a.get());
  editor.AddPhraseInstance(b.get());
  PhraseInstance* told = a.get();
  int32_t index = 99;
  int32_t calls = 0;
  editor.on_selection_changed = [&](PhraseInstance* instance, int32_t i) {
    told = instance;
    index = i;
    calls++;
  };
  editor.NotifySelection();
  EXPECT_EQ(told, nullptr);
  EXPECT_EQ(index, -1);
  editor.SelectNote(a.get(), 1);
  editor.NotifySelection();
  EXPECT_EQ(told, a.get());
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(editor.UpdateCurrentInstance());
  EXPECT_EQ(editor.current_instance, a.get());
  editor.SelectNote(b.get(), 0);
  editor.NotifySelection();
  EXPECT_EQ(told, b.get());
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(editor.UpdateCurrentInstance());
  EXPECT_EQ(editor.current_instance, nullptr);
  EXPECT_TRUE(editor.ClearSelection());
  EXPECT_FALSE(editor.ClearSelection());
  editor.SelectNote(nullptr, 0);
  editor.SelectNote(a.get(), 5);
  EXPECT_EQ(calls, 3);
}

TEST(PhraseEditorRegions, PhraseSelection) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> first;
  first.push_back(MakePhrase(0, 1024, {}));
  first.push_back(MakePhrase(2048, 1024, {}));
  first[1]->phrase_def.name = "Verse";
  Track* one = AddTrackWith(composition, std::move(first));
  std::vector<std::unique_ptr<PhraseInstance>> second;
  second.push_back(MakePhrase(1024, 512, {}));
  second[0]->phrase_def.name = "Verse";
  Track* two = AddTrackWith(composition, std::move(second));
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddTrack(one);
  editor.AddTrack(two);
  editor.SelectPhrasesByName(nullptr, "Verse");
  std::vector<PhraseInstance*> selected;
  editor.CollectSelectedPhrases(&selected, false);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(editor.NearestSelectedPhrase(one->PhraseAt(0)), one->PhraseAt(1));
  EXPECT_TRUE(editor.DeselectPhrases(two));
  EXPECT_FALSE(two->PhraseAt(0)->selected);
  EXPECT_TRUE(one->PhraseAt(1)->selected);
  editor.SelectPhrasesInRange(nullptr, 0, 1024);
  EXPECT_TRUE(one->PhraseAt(0)->selected);
  EXPECT_FALSE(two->PhraseAt(0)->selected);
}

// The editor over tracks, one phrase of [0, 1024) per list of notes.
struct TrackScene {
  Composition composition;
  std::vector<Track*> tracks;
  UIPhraseEditor editor{nullptr, 0, 1};

  explicit TrackScene(const std::vector<std::vector<FixtureNote>>& per_track) {
    for (const auto& notes : per_track) {
      std::vector<std::unique_ptr<PhraseInstance>> phrases;
      phrases.push_back(MakePhrase(0, 1024, notes));
      tracks.push_back(AddTrackWith(composition, std::move(phrases)));
      editor.AddTrack(tracks.back());
    }
    editor.SetOverlapMode(2);
    editor.UpdateOverlapLayout();
  }
  uint8_t Slot(int32_t track, int32_t note) {
    return UIPhraseEditor::SlotByte(
        tracks[size_t(track)]->PhraseAt(0)->rendered_notes.EventAt(note), 0);
  }
};

TEST(PhraseEditorOverlap, SlotBytes) {
  {
    TrackScene s({{{0, 256, 60}}, {{128, 256, 60}}});
    EXPECT_EQ(s.Slot(0, 0), 0x20);
    EXPECT_EQ(s.Slot(1, 0), 0x21);
    EXPECT_EQ(s.editor.layout_dirty[0], 0);
  }
  {
    // Two notes of one phrase over one note of another: one slot each side.
    TrackScene s({{{0, 256, 60}, {128, 256, 60}}, {{0, 512, 60}}});
    EXPECT_EQ(s.Slot(0, 0), 0x20);
    EXPECT_EQ(s.Slot(0, 1), 0x20);
    EXPECT_EQ(s.Slot(1, 0), 0x21);
  }
  {
    // The same phrase's own notes, other pitches and negative notes are not
    // grouped; touching ends do not overlap.
    TrackScene s({{{0, 256, 60}, {128, 256, 60}, {0, 256, -5}},
                  {{256, 256, 62}, {0, 256, -5}, {384, 10, 60}}});
    for (int32_t n = 0; n < 3; n++) {
      EXPECT_EQ(s.Slot(0, n), 0) << n;
      EXPECT_EQ(s.Slot(1, n), 0) << n;
    }
  }
}

TEST(PhraseEditorOverlap, PileUpOfTwentyTracksKeepsFourBitSlots) {
  std::vector<std::vector<FixtureNote>> per_track(20, std::vector<FixtureNote>{{0, 256, 60}});
  TrackScene s(per_track);
  std::vector<int32_t> seen(16, 0);
  for (int32_t t = 0; t < 20; t++) {
    const uint8_t slot = s.Slot(t, 0);
    if (t < UIPhraseEditor::kMaxOverlapMembers) {
      EXPECT_EQ(slot >> 4, 15) << t;
      EXPECT_EQ(slot & 0xf, t) << t;
    } else {
      EXPECT_EQ(slot, 0) << t;  // no slot left: drawn in the first layer
    }
  }
}

TEST(PhraseEditorOverlap, MergedGroupsKeepTheirMembers) {
  // p meets m first; r and s form a second group; r then meets m, which
  // moves p's group over: p must not be left without a slot.
  TrackScene s({{{500, 100, 60}}, {{0, 100, 60}}, {{0, 100, 60}}, {{0, 600, 60}}});
  EXPECT_EQ(s.Slot(1, 0), 0x40);  // r
  EXPECT_EQ(s.Slot(2, 0), 0x41);  // s
  EXPECT_EQ(s.Slot(0, 0), 0x42);  // p
  EXPECT_EQ(s.Slot(3, 0), 0x43);  // m
}

TEST(PhraseEditorOverlap, OnlyTracksTakePartOutsideModeTwo) {
  auto a = MakePhrase(0, 1024, {{0, 256, 60}});
  auto b = MakePhrase(0, 1024, {{0, 256, 60}});
  {
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.AddPhraseInstance(a.get());
    editor.AddPhraseInstance(b.get());
    editor.SetOverlapMode(2);
    editor.UpdateOverlapLayout();
    EXPECT_EQ(UIPhraseEditor::SlotByte(a->rendered_notes.EventAt(0), 0), 0);
  }
  // Edit mode 2 compares with the first instance, members numbered in the
  // order they joined (b's note met a's).
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.AddPhraseInstance(a.get());
  editor.AddPhraseInstance(b.get());
  editor.SetOverlapMode(2);
  editor.UpdateOverlapLayout();
  EXPECT_EQ(UIPhraseEditor::SlotByte(b->edited_notes.EventAt(0), 0), 0x20);
  EXPECT_EQ(UIPhraseEditor::SlotByte(a->edited_notes.EventAt(0), 0), 0x21);
  // The second layout writes the second byte only.
  editor.option_flags |= UIPhraseEditor::kOptSecondLayout;
  editor.UpdateOverlapLayout();
  EXPECT_EQ(UIPhraseEditor::SlotByte(b->edited_notes.EventAt(0), 1), 0x20);
  EXPECT_EQ(UIPhraseEditor::SlotByte(b->edited_notes.EventAt(0), 0), 0x20);
}

}  // namespace
