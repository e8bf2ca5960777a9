/*
 * Checks how MapGroupToRhythmEvent lays one group of notes onto one event of a rhythm. Map builds
 * fresh inputs from a table row, makes the call and reads the output list back as start and length
 * pairs. The test then compares these in order with the row's expected pairs.
 */
#include <gtest/gtest.h>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/RhythmMapping.h"

namespace {

struct Mapped {
  int32_t start, length;
};

// Group k of a phrase laid onto rhythm event k.
std::vector<Mapped> Map(const std::vector<std::pair<int32_t, int32_t>>& notes, int32_t group_start,
                        int32_t group_length,
                        const std::vector<std::pair<int32_t, int32_t>>& rhythm, int32_t end_tick,
                        int32_t options, int32_t k) {
  PhraseInstance instance;
  NoteGroupArray groups;
  NoteGroup& group = groups.AppendGroup();
  group.start = group_start;
  group.length = group_length;
  for (const auto& n : notes) {
    // Taken before the append, the count is the position this note is about to get; with the two
    // lines swapped each index would be one too high.
    group.indexes.Append(instance.rendered_notes.CountEvents());
    instance.rendered_notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(n.first, n.second, 60, 100));
  }
  PhraseNoteList rhythm_list;
  for (const auto& r : rhythm)
    rhythm_list.AppendEvent(PhraseNoteEvent::MakeAbsolute(r.first, r.second, 60, 100));
  PhraseNoteList out;
  RhythmMappingInputs inputs{groups, rhythm_list, end_tick, out, instance, options};
  // k has to index a rhythm event, which is looked up here, but it may lie past the single group,
  // and then no notes are expected.
  MapGroupToRhythmEvent(inputs, rhythm_list.EventAt(k), k);
  std::vector<Mapped> result;
  for (int32_t i = 0; i < out.CountEvents(); i++)
    result.push_back({out.EventAt(i).start, out.EventAt(i).length});
  return result;
}

TEST(RhythmMapping, Table) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> notes;
    int32_t group_start, group_length;
    std::vector<std::pair<int32_t, int32_t>> rhythm;
    int32_t end_tick, options, k;
    std::vector<Mapped> mapped;
  };
  // In the proportional row 512 ticks separate the two events and the group spans 256, so offset
  // 128 becomes 256 while length 64 stays. A last event uses the end tick instead: 1024 - 512 is
  // 512, which puts the second note at 512 + 256 = 768.
  const Case cases[] = {
      {"one note at its group start", {{300, 50}}, 300, 100, {{700, 64}}, 800, 0, 0, {{700, 50}}},
      {"proportional",
       {{0, 64}, {128, 64}},
       0,
       256,
       {{0, 64}, {512, 64}},
       1024,
       0,
       0,
       {{0, 64}, {256, 64}}},
      {"second event to the end tick",
       {{0, 64}, {128, 64}},
       0,
       256,
       {{512, 64}},
       1024,
       0,
       0,
       {{512, 64}, {768, 64}}},
      {"rhythm lengths",
       {{0, 300}, {128, 10}},
       0,
       256,
       {{512, 32}},
       1024,
       1,
       0,
       {{512, 32}, {768, 32}}},
      {"cut at the next event", {{0, 600}}, 0, 256, {{0, 64}, {256, 64}}, 1024, 0, 0, {{0, 256}}},
      {"group without length",
       {{40, 20}, {40, 30}},
       40,
       0,
       {{128, 64}, {256, 64}},
       512,
       0,
       0,
       {{128, 20}, {128, 30}}},
      {"k past the groups", {{0, 64}}, 0, 256, {{0, 64}, {256, 64}}, 512, 0, 1, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Mapped> got =
        Map(c.notes, c.group_start, c.group_length, c.rhythm, c.end_tick, c.options, c.k);
    // Stops on a mismatch, as the loop below indexes both vectors up to got's size.
    ASSERT_EQ(got.size(), c.mapped.size()) << c.what;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].start, c.mapped[i].start) << c.what << " " << i;
      EXPECT_EQ(got[i].length, c.mapped[i].length) << c.what << " " << i;
    }
  }
}

}  // namespace
