#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "music/library/chords/ChordDetection.h"
#include "music/library/chords/NoteNames.h"

namespace {

TArray<NoteSpan> Notes(std::initializer_list<NoteSpan> spans) {
  TArray<NoteSpan> notes;
  for (const NoteSpan& n : spans) notes.Append(n);
  return notes;
}

// "position length chord" per line.
std::string Lines(const ChordList& chords) {
  std::string out;
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord* c = chords.ItemAt(i);
    char root[16];
    NoteName(c->base, root, sizeof root, nullptr, false);
    out += std::to_string(c->position) + " " + std::to_string(c->length) + " " + root + " " +
           c->name + "\n";
  }
  return out;
}

std::string Detect(const TArray<NoteSpan>& notes, uint16_t signature, int32_t flags,
                   const int64_t* weights = nullptr) {
  ChordList chords;
  DetectChords(notes, 0, -1, chords, signature, flags, weights);
  return Lines(chords);
}

const uint16_t k44 = TimeSignatureWord(4, 4);

}  // namespace

TEST(ChordDetection, BlockChords) {
  LibraryFixture library;
  // Onsets together: a chord per cluster, repeats merged, the last snapped.
  const TArray<NoteSpan> notes = Notes({
      {0, 480, 60},
      {0, 480, 64},
      {4, 480, 67},
      {512, 992, 60},
      {512, 992, 64},
      {512, 992, 67},
      {1024, 1504, 65},
      {1030, 1504, 69},
      {1024, 1504, 72},
      {1536, 2016, 67},
      {1536, 2016, 71},
      {1536, 2016, 74},
  });
  EXPECT_EQ(Detect(notes, k44, 0),
            "0 1024 C Major\n"
            "1024 512 F Major\n"
            "1536 512 G Major\n");
}

TEST(ChordDetection, MelodyOverHeldNotes) {
  LibraryFixture library;
  // A bass held over two bars under a melody: windows of a bar, however
  // thick the texture; the melody's last note ends where bar 2 starts.
  const TArray<NoteSpan> notes = Notes({
      {0, 2048, 48},
      {0, 256, 60},
      {256, 512, 64},
      {512, 768, 67},
      {768, 1024, 72},
      {1024, 1280, 65},
      {1280, 1536, 69},
      {1536, 1792, 72},
      {1792, 2048, 65},
  });
  EXPECT_EQ(Detect(notes, k44, 0),
            "0 1024 C Major\n"
            "1024 1024 F Major\n");
}

TEST(ChordDetection, BarLengths) {
  LibraryFixture library;
  const TArray<NoteSpan> notes = Notes({{0, 3072, 48}, {20, 3072, 52}, {40, 3072, 55}});
  struct Case {
    int numerator, denominator;
    int32_t bar, windows;
  };
  const Case cases[] = {
      {4, 4, 1024, 3}, {3, 4, 768, 4}, {6, 8, 768, 4}, {4, 3, 256, 12}, {0, 4, 256, 12},
  };
  for (const Case& c : cases) {
    ChordList chords;
    DetectChords(notes, 0, -1, chords, TimeSignatureWord(c.numerator, c.denominator), 0, nullptr);
    ASSERT_EQ(chords.CountItems(), c.windows) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(chords.ItemAt(0)->length, c.bar) << c.numerator << "/" << c.denominator;
    EXPECT_STREQ(chords.ItemAt(0)->name, "Major");
  }
}

TEST(ChordDetection, PassingNoteUnderTrimLevels) {
  LibraryFixture library;
  library.AddChord("Add 9", "add9", {0, 2, 4, 7});
  struct Case {
    int32_t passing_length;  // of the D against about 3000 ticks of C, E, G
    int32_t trim;
    const char* lines;
  };
  const Case cases[] = {
      {16, 0, "0 1024 C Major\n"},                               // 0.5 %: gone in the window fill
      {16, 3, "0 1024 C Major\n"}, {96, 0, "0 1024 C Add 9\n"},  // 3 %: kept
      {96, 1, "0 1024 C Add 9\n"}, {96, 2, "0 1024 C Major\n"}, {96, 3, "0 1024 C Major\n"},
  };
  for (const Case& c : cases) {
    const TArray<NoteSpan> notes =
        Notes({{0, 1024, 60}, {20, 1024, 64}, {40, 1024, 67}, {500, 500 + c.passing_length, 62}});
    EXPECT_EQ(Detect(notes, k44, c.trim), c.lines) << c.passing_length << " " << c.trim;
  }
}

TEST(ChordDetection, BeatSplitting) {
  LibraryFixture library;
  const TArray<NoteSpan> notes = Notes({
      {0, 512, 60},
      {20, 512, 64},
      {40, 512, 67},
      {512, 1024, 65},
      {532, 1024, 69},
      {552, 1024, 72},
  });
  EXPECT_EQ(Detect(notes, k44, kDetectSplitBeats),
            "0 512 C Major\n"
            "512 512 F Major\n");
  // Without splitting the five pitch classes find no type of their own.
  EXPECT_EQ(Detect(notes, k44, 0), "0 1024 C Major\n");
}

// A long piece gives, period by period, what one period of it gives alone:
// bars split into four beats of four chords, a bar of two notes that joins
// its neighbour, and a plain triad, repeated 400 times.
TEST(ChordDetection, LongPieceRepeatsItsPeriod) {
  LibraryFixture library;
  constexpr int32_t kPeriod = 3 * 1024;
  const auto piece = [](int32_t periods) {
    const int32_t beats[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {69, 72, 76}};
    TArray<NoteSpan> notes;
    for (int32_t p = 0; p < periods; p++) {
      const int32_t at = p * kPeriod;
      for (int32_t b = 0; b < 4; b++)
        for (int32_t k = 0; k < 3; k++)
          notes.Append({at + b * 256 + k * 10, at + (b + 1) * 256, beats[b][k]});
      notes.Append({at + 1024, at + 2048, 60});
      notes.Append({at + 1034, at + 2048, 64});
      for (int32_t k = 0; k < 3; k++)
        notes.Append({at + 2048 + k * 10, at + 3072, 60 + 4 * k - (k == 2)});
    }
    return notes;
  };
  const std::string one = Detect(piece(1), k44, kDetectSplitBeats | 1);
  ASSERT_FALSE(one.empty());
  // One period's lines moved on by whole periods.
  std::string expected;
  constexpr int32_t kPeriods = 400;
  for (int32_t p = 0; p < kPeriods; p++) {
    size_t from = 0;
    while (from < one.size()) {
      const size_t end = one.find('\n', from);
      const std::string line = one.substr(from, end - from);
      const size_t space = line.find(' ');
      expected += std::to_string(atoi(line.c_str()) + p * kPeriod) + line.substr(space) + "\n";
      from = end + 1;
    }
  }
  EXPECT_EQ(Detect(piece(kPeriods), k44, kDetectSplitBeats | 1), expected) << one;
}

TEST(ChordDetection, PowerChords) {
  LibraryFixture library;
  const TArray<NoteSpan> notes = Notes({{0, 1024, 48}, {20, 1024, 55}});
  int64_t with_e[12] = {};
  with_e[4] = 100;
  int64_t with_e_flat[12] = {};
  with_e_flat[3] = 100;
  int64_t neither[12] = {};
  EXPECT_EQ(Detect(notes, k44, kDetectPowerChords, with_e), "0 1024 C Major\n");
  EXPECT_EQ(Detect(notes, k44, kDetectPowerChords, with_e_flat), "0 1024 C Minor\n");
  EXPECT_EQ(Detect(notes, k44, kDetectPowerChords, neither), "0 1024 C 5th\n");
  EXPECT_EQ(Detect(notes, k44, kDetectPowerChords, nullptr), "0 1024 C 5th\n");
  EXPECT_EQ(Detect(notes, k44, kDetectTwoClasses, with_e), "0 1024 C 5th\n");
}

TEST(ChordDetection, EmptyPiece) {
  LibraryFixture library;
  EXPECT_EQ(Detect(TArray<NoteSpan>(), k44, 0), "0 1024 C Major\n");
  // Nothing to match: an empty list is filled, not appended to.
  ChordList chords;
  chords.AddItem(new Chord());
  DetectChords(TArray<NoteSpan>(), 0, -1, chords, TimeSignatureWord(3, 4), 0, nullptr);
  ASSERT_EQ(chords.CountItems(), 1);
  EXPECT_EQ(chords.ItemAt(0)->length, 768);
}

TEST(ChordDetection, NotesEndingBeforeTheyStart) {
  LibraryFixture library;
  // A held note no block window takes, then a note that ends before it
  // starts: the empty windows stretch to that note and the analysis still
  // moves on and ends.
  const TArray<NoteSpan> notes = Notes({{0, 5000, 60}, {100, 50, 62}});
  ChordList chords;
  DetectBlockChords(notes, 0, -1, chords, nullptr);
  ASSERT_GE(chords.CountItems(), 1);
  EXPECT_EQ(chords.ItemAt(chords.CountItems() - 1)->position, 128);
}

TEST(ChordDetection, CloseOnsetsDoNotEndTheAnalysis) {
  LibraryFixture library;
  // A chord 28 ticks long snaps to nothing: it keeps its own times, the next
  // snaps onto the grid as usual, and the chords after them are still found.
  const TArray<NoteSpan> notes = Notes({
      {0, 20, 60},
      {0, 20, 64},
      {0, 20, 67},
      {28, 500, 62},
      {28, 500, 65},
      {28, 500, 69},
      {512, 992, 67},
      {512, 992, 71},
      {512, 992, 74},
  });
  EXPECT_EQ(Detect(notes, k44, 0),
            "0 28 C Major\n"
            "0 512 D Minor\n"
            "512 512 G Major\n");
}

TEST(ChordDetection, ThreadsDetectSideBySide) {
  LibraryFixture library;
  // Each thread keeps its own detection state: pieces of different lengths
  // and kinds on several threads at once, one after another on each, give
  // what one thread alone gives. A long piece between short ones leaves no
  // trace either.
  std::vector<TArray<NoteSpan>> pieces(3);
  for (int32_t bar = 0; bar < 600; bar++) {
    const int32_t root = (bar * 5) % 12;
    for (int32_t k : {0, 4, 7}) pieces[0].Append({bar * 1024, bar * 1024 + 900, 48 + root + k});
  }
  for (int32_t bar = 0; bar < 40; bar++) {
    const int32_t root = (bar * 7) % 12;
    pieces[1].Append({bar * 1024, bar * 1024 + 1024, 36 + root});
    for (int32_t step = 0; step < 4; step++)
      pieces[1].Append(
          {bar * 1024 + step * 256 + 10, bar * 1024 + step * 256 + 400, 60 + root + step * 3 % 8});
  }
  pieces[2] = Notes({{0, 480, 60}, {0, 480, 64}, {4, 480, 67}});
  std::vector<std::string> alone;
  for (const TArray<NoteSpan>& piece : pieces) alone.push_back(Detect(piece, k44, 13));
  std::vector<std::string> seen(4 * 6);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int32_t round = 0; round < 6; round++)
        seen[size_t(t * 6 + round)] = Detect(pieces[size_t((t + round) % 3)], k44, 13);
    });
  for (std::thread& thread : threads) thread.join();
  for (int32_t t = 0; t < 4; t++)
    for (int32_t round = 0; round < 6; round++)
      EXPECT_EQ(seen[size_t(t * 6 + round)], alone[size_t((t + round) % 3)]) << t << " " << round;
  EXPECT_NE(alone[0], alone[1]);
}
