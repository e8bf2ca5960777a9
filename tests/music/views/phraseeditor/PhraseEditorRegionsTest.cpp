/*
 * Checks how UIPhraseEditor looks up colour, chord and scale regions, tracks note and phrase
 * selection, and gives overlapping notes their slots. The slot tests read bytes that
 * UpdateOverlapLayout leaves in the note events themselves, so tracks or phrases are added first,
 * then the overlap mode is set, then the layout runs. Fixed scenes pin down single rules of the
 * layout. The final test feeds random scenes to both the editor and ReferenceSlots, a slow
 * pairwise model, and compares the two results byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"

namespace {

// A chord whose rendered notes are exactly these pitches.
Chord ChordOf(std::initializer_list<int16_t> pitches) {
  Chord chord;
  chord.SetToMajor();
  chord.kind = 1;
  chord.relative = false;
  // Counting restarts at zero so that only the listed pitches count, whatever SetToMajor left
  // behind. The loop appends without a bound, so the list must fit in notes.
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
  // Both regions start at 512. The empty one still answers for its own start tick and wins there
  // as the first match; from 513 on the second answers. Its end, 512 + 256 = 768, is already
  // outside.
  for (const Case& c : {Case{511, -1}, Case{512, 0}, Case{513, 1}, Case{767, 1}, Case{768, -1}})
    EXPECT_EQ(editor.FindColorRegionAt(c.tick), c.index) << c.tick;
  int32_t start = 0, length = 0;
  uint64_t data = 0;
  EXPECT_FALSE(editor.GetCurrentColorRegion(&start, &length, &data));
  editor.SetCurrentColorRegion(9);  // past the end: the last entry
  EXPECT_TRUE(editor.GetCurrentColorRegion(&start, &length, nullptr));
  EXPECT_EQ(length, 256);
  // These follow the two regions above, so region i gets index 2 + i. Tick 1299 belongs to i =
  // 299, hence index 301 below.
  for (int32_t i = 0; i < 300; i++) editor.AddColorRegion(1000 + i, 1, uint64_t(i), 0xff000000);
  EXPECT_EQ(editor.FindColorRegionAt(1299), 301);
  // Clearing must also drop the current index, which would otherwise point into an empty list.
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
  // The marks are indexed by pitch class: 48 gives 0 and 55 gives 7. Class 4 is reached by both 52
  // and 64, and the note more than an octave up decides its value.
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
  // The region covers [0, 1024), so its end tick finds no region even though 64 is a chord note.
  EXPECT_FALSE(editor.ChordRegionContains(1024, 64));
  // Without a chord: no notes, no marks.
  editor.AddChordRegion(2048, 100, nullptr, &scale);
  // Index 2, because the two regions over tick 0 were added before this one.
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
  // Both variables start with values that the first notification has to replace, so a callback
  // that never ran cannot pass for one reporting an empty selection.
  PhraseInstance* told = a.get();
  int32_t index = 99;
  int32_t calls = 0;
  editor.SetSelectionChangedCallback([&](PhraseInstance* instance, int32_t i) {
    told = instance;
    index = i;
    calls++;
  });
  editor.NotifySelection();
  EXPECT_EQ(told, nullptr);
  EXPECT_EQ(index, -1);
  editor.SelectNote(a.get(), 1);
  editor.NotifySelection();
  EXPECT_EQ(told, a.get());
  EXPECT_EQ(index, 1);
  // With a note selected only in a, a becomes the current instance. Once b has a selected note
  // too, the notification names b, but there is no single current instance and the result is null.
  EXPECT_TRUE(editor.UpdateCurrentInstance());
  EXPECT_EQ(editor.CurrentInstance(), a.get());
  editor.SelectNote(b.get(), 0);
  editor.NotifySelection();
  EXPECT_EQ(told, b.get());
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(editor.UpdateCurrentInstance());
  EXPECT_EQ(editor.CurrentInstance(), nullptr);
  EXPECT_TRUE(editor.ClearSelection());
  EXPECT_FALSE(editor.ClearSelection());
  // A null instance and an index past the two notes of a must both be harmless. The count of 3
  // also shows that only NotifySelection runs the callback, not SelectNote or ClearSelection.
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
  // The selected phrase on the other track starts at 1024 and is closer in time, but the one at
  // 2048 is expected because it shares the track.
  EXPECT_EQ(editor.NearestSelectedPhrase(one->PhraseAt(0)), one->PhraseAt(1));
  EXPECT_TRUE(editor.DeselectPhrases(two));
  EXPECT_FALSE(two->PhraseAt(0)->selected);
  EXPECT_TRUE(one->PhraseAt(1)->selected);
  // The phrase of the second track starts exactly at 1024, the end of the range, and so stays out.
  editor.SelectPhrasesInRange(nullptr, 0, 1024);
  EXPECT_TRUE(one->PhraseAt(0)->selected);
  EXPECT_FALSE(two->PhraseAt(0)->selected);
}

// The editor over tracks, one phrase of [0, 1024) per list of notes.
struct TrackScene {
  // Declared before the editor, so it is destroyed after it and the tracks outlive the editor that
  // was given them.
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
    // A slot byte holds the number of phrases in the group in its high four bits and this phrase's
    // number, from 0, in the low four. Zero means the note is in no group.
    return UIPhraseEditor::SlotByte(
        tracks[size_t(track)]->PhraseAt(0)->rendered_notes.EventAt(note), 0);
  }
};

TEST(PhraseEditorOverlap, SlotBytes) {
  {
    TrackScene s({{{0, 256, 60}}, {{128, 256, 60}}});
    EXPECT_EQ(s.Slot(0, 0), 0x20);
    EXPECT_EQ(s.Slot(1, 0), 0x21);
    EXPECT_FALSE(s.editor.LayoutDirty(0));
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
    // The near misses here are 60 ending at 384 against 60 starting at 384, and two equal notes at
    // -5.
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
      // Fifteen is the most that fits: the last member gets 15 << 4 | 14 = 0xfe, while a count of
      // 16 would overflow the byte.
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
  // p and m form the first group, r and s the second. When r meets m, the first group is appended
  // to r's, giving the order r, s, p, m and a count of 4.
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
    // Outside edit mode 2, instances added without a track get no slots, although these two notes
    // coincide.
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
  editor.AddOptions(UIPhraseEditor::kOptSecondLayout);
  editor.UpdateOverlapLayout();
  EXPECT_EQ(UIPhraseEditor::SlotByte(b->edited_notes.EventAt(0), 1), 0x20);
  EXPECT_EQ(UIPhraseEditor::SlotByte(b->edited_notes.EventAt(0), 0), 0x20);
}

// The layout as written, pair by pair over every neighbour's notes, with
// the 15-member cap and merged groups keeping their members: the bucketed
// layout must give the same slots.
std::vector<uint8_t> ReferenceSlots(const std::vector<Track*>& tracks) {
  struct Entry {
    PhraseNoteEvent* event;
    int32_t owner;
    int32_t group;
    int64_t start, end;
  };
  std::vector<PhraseInstance*> shown;
  // Track order, then phrase order, fixes the owner numbers and the order of the returned bytes.
  // The caller has to collect the editor's bytes in the same order.
  for (Track* t : tracks)
    for (int32_t i = 0; i < t->CountPhrases(); i++) shown.push_back(t->PhraseAt(i));
  std::vector<Entry> entries;
  std::vector<std::vector<int32_t>> of(shown.size());
  std::vector<uint8_t> all;
  for (size_t k = 0; k < shown.size(); k++) {
    PhraseNoteList& list = shown[k]->rendered_notes;
    for (int32_t j = 0; j < list.CountEvents(); j++) {
      PhraseNoteEvent& e = list.EventAt(j);
      // Negative notes get no entry and therefore no byte in the result, so the result is shorter
      // than the full note count.
      if (e.note_rendered < 0) continue;
      of[k].push_back(int32_t(entries.size()));
      const int64_t start = int64_t(shown[k]->GetPos()) + e.start;
      entries.push_back({&e, int32_t(k), -1, start, start + e.length});
    }
  }
  std::vector<std::vector<int32_t>> groups;
  // Members stay in joining order, which later decides the slot numbers. A note that finds the
  // group full is not listed, but its caller still sets its group, so it ends with slot 0.
  auto join = [&](int32_t g, int32_t m) {
    auto& members = groups[size_t(g)];
    if (members.size() < 15 && std::find(members.begin(), members.end(), m) == members.end())
      members.push_back(m);
  };
  for (size_t i = 0; i < entries.size(); i++) {
    Entry& a = entries[i];
    PhraseInstance* x = shown[size_t(a.owner)];
    for (size_t y = 0; y < shown.size(); y++) {
      if (int32_t(y) == a.owner) continue;
      const int64_t yp = shown[y]->GetPos(), xp = x->GetPos();
      // Phrases that only touch are skipped. A note ringing past its phrase's end is thus never
      // compared with a phrase starting at or after that end.
      if (!(yp < xp + x->GetEffectiveLength() && yp + shown[y]->GetEffectiveLength() > xp))
        continue;
      for (int32_t j : of[y]) {
        Entry& b = entries[size_t(j)];
        if (b.event->note_rendered != a.event->note_rendered) continue;
        // The test is not symmetric for empty notes. If a is [100, 100) and b is [100, 200), it
        // fails, but it holds with the roles swapped, so the pair is joined when the outer loop
        // reaches the longer note.
        if (!((a.start > b.start && b.end > a.start) || (a.start <= b.start && a.end > b.start)))
          continue;
        if (a.group < 0) {
          int32_t g = b.group;
          if (g < 0) {
            g = int32_t(groups.size());
            groups.emplace_back();
          }
          // In a new group a joins before b, so a's phrase gets number 0.
          join(g, int32_t(i));
          join(g, j);
          a.group = b.group = g;
          continue;
        }
        if (b.group >= 0 && b.group != a.group) {
          const int32_t gone = b.group;
          // The two groups are known to differ, so join never grows the list being walked here.
          for (int32_t m : groups[size_t(gone)]) join(a.group, m);
          groups[size_t(gone)].clear();
          // Every entry is relabelled, not just the listed members, so notes left out by the cap
          // follow the merge as well.
          for (Entry& e : entries)
            if (e.group == gone) e.group = a.group;
        }
        join(a.group, j);
        b.group = a.group;
      }
    }
  }
  std::vector<uint8_t> slots(entries.size(), 0);
  for (const auto& members : groups) {
    // Skips the lists emptied by merges; their members are numbered in the group that took them
    // over.
    if (members.size() < 2) continue;
    // Slots are numbered per phrase, not per note. Members owned by phrases 0, 1, 0 give two
    // owners and the bytes 0x20, 0x21, 0x20.
    std::vector<int32_t> owners;
    for (int32_t m : members)
      if (std::find(owners.begin(), owners.end(), entries[size_t(m)].owner) == owners.end())
        owners.push_back(entries[size_t(m)].owner);
    for (int32_t m : members) {
      const auto number =
          std::find(owners.begin(), owners.end(), entries[size_t(m)].owner) - owners.begin();
      slots[size_t(m)] = uint8_t((owners.size() << 4) | size_t(number));
    }
  }
  return slots;
}

TEST(PhraseEditorOverlap, BucketedLayoutMatchesThePairwiseOne) {
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    // The seed is fixed, so each run builds the same scenes. The low bits of such a generator
    // repeat quickly, so the lowest eight are dropped.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int32_t grouped = 0;
  for (int32_t round = 0; round < 20; round++) {
    Composition composition;
    std::vector<Track*> tracks;
    UIPhraseEditor editor(nullptr, 0, 1);
    const int32_t track_count = 2 + int32_t(next(12));
    for (int32_t t = 0; t < track_count; t++) {
      std::vector<std::unique_ptr<PhraseInstance>> phrases;
      int32_t position = int32_t(next(512));
      for (int32_t p = 0; p < 3; p++) {
        std::vector<FixtureNote> notes;
        const int32_t n = int32_t(next(30));
        // About a quarter of the notes have length 0. Pitches run from 58 to 63, close enough to
        // collide often, and about one in twenty drops by 70 to between -12 and -7 to exercise the
        // negative case.
        for (int32_t i = 0; i < n; i++)
          notes.push_back({int32_t(next(1024)), int32_t(next(4)) == 0 ? 0 : int32_t(next(400)),
                           int32_t(next(6)) + 58 - (next(20) == 0 ? 70 : 0)});
        phrases.push_back(MakePhrase(position, 1024, notes));
        // Steps of 512 to 1535 against a length of 1024 let phrases of one track overlap each
        // other, and these count as different owners.
        position += 512 + int32_t(next(1024));
      }
      tracks.push_back(AddTrackWith(composition, std::move(phrases)));
      editor.AddTrack(tracks.back());
    }
    const std::vector<uint8_t> expected = ReferenceSlots(tracks);
    editor.SetOverlapMode(2);
    editor.UpdateOverlapLayout();
    std::vector<uint8_t> got;
    for (Track* t : tracks)
      for (int32_t i = 0; i < t->CountPhrases(); i++) {
        const PhraseNoteList& list = t->PhraseAt(i)->rendered_notes;
        for (int32_t j = 0; j < list.CountEvents(); j++)
          if (list.EventAt(j).note_rendered >= 0)
            got.push_back(UIPhraseEditor::SlotByte(list.EventAt(j), 0));
      }
    EXPECT_EQ(got, expected) << "round " << round;
    // Counts the notes that got a slot. Without the check on this total, two layouts that group
    // nothing would agree and pass.
    grouped += int32_t(std::count_if(got.begin(), got.end(), [](uint8_t b) { return b != 0; }));
  }
  EXPECT_GT(grouped, 200);  // the scenes do overlap
}

}  // namespace
