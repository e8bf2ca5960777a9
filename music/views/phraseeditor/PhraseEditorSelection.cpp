// The selection and the overlap layout of the phrase editor, and the region
// calls it hands to its regions.

#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/chords/NoteNames.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

// ---- regions ----

void UIPhraseEditor::ClearHarmonyRegions() {
  regions_.ClearHarmony();
}

void UIPhraseEditor::AddChordRegion(int32_t start, int32_t length, const ::Chord* chord,
                                    const ::Scale* scale) {
  regions_.AddChord(start, length, chord, scale);
}

void UIPhraseEditor::AddScaleRegion(int32_t start, int32_t length, const ::Scale* scale) {
  regions_.AddScale(start, length, scale);
}

void UIPhraseEditor::AddChordProgression(int32_t start, const ChordProgression* progression,
                                         const ::Scale* scale) {
  regions_.AddProgression(start, progression, scale);
}

bool UIPhraseEditor::ChordRegionContains(int32_t tick, int16_t note) const {
  return regions_.ChordContains(tick, note);
}

bool UIPhraseEditor::ScaleRegionContains(int32_t tick, int16_t note) const {
  return regions_.ScaleContains(tick, note);
}

const HarmonyRegion* UIPhraseEditor::ChordRegionAt(int32_t index) const {
  return regions_.ChordAt(index);
}

const HarmonyRegion* UIPhraseEditor::ScaleRegionAt(int32_t index) const {
  return regions_.ScaleAt(index);
}

void UIPhraseEditor::ClearColorRegions() {
  regions_.ClearColors();
}

void UIPhraseEditor::AddColorRegion(int32_t start, int32_t length, uint64_t user_data,
                                    int32_t color) {
  regions_.AddColor(start, length, user_data, color);
}

int32_t UIPhraseEditor::FindColorRegionAt(int32_t tick) const {
  return regions_.FindColorAt(tick);
}

bool UIPhraseEditor::GetCurrentColorRegion(int32_t* start, int32_t* length,
                                           uint64_t* user_data) const {
  const ColorRegion* r = regions_.CurrentColor();
  // The outputs are left untouched when no region is current.
  if (r == nullptr) return false;
  if (start != nullptr) *start = r->start;
  if (length != nullptr) *length = r->length;
  if (user_data != nullptr) *user_data = r->user_data;
  return true;
}

void UIPhraseEditor::SetRegionHoverCallback(std::function<void(int32_t)>& callback) {
  regions_.SetHoverCallback(std::move(callback));
  // A moved-from std::function has an unspecified value, so the caller's one is emptied
  // explicitly.
  callback = nullptr;
}

// ---- selection ----

bool UIPhraseEditor::DeselectPhrases(Track* only) {
  // Tells the caller whether a phrase was selected before. Only the phrase flags are cleared;
  // notes selected inside the lists stay so.
  bool any = false;
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    // An instance shown without a track passes this filter whatever track was asked for.
    if (only != nullptr && track != nullptr && track != only) return;
    if (instance->selected) any = true;
    instance->selected = 0;
  });
  return any;
}

void UIPhraseEditor::SelectPhrasesByName(Track* only, const char* name) {
  // Adds to the selection and deselects nothing. An instance without a track skips both the track
  // and the mute test, so its name alone decides.
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    if (track != nullptr) {
      if (only != nullptr && track != only) return;
      Composition* composition = track->GetComposition();
      if (composition != nullptr && composition->skip_silent_tracks != 0 &&
          track->GetMuteState() != 0)
        return;
    }
    // A null name takes each instance that got past the track tests.
    if (name == nullptr || instance->phrase_def.name == name) instance->selected = 1;
  });
}

void UIPhraseEditor::SelectPhrasesInRange(Track* only, int32_t from, int32_t to) {
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    if (only != nullptr && track != nullptr && track != only) return;
    // Only the phrase's start counts, in a half-open range: 480 to 960 takes a phrase at 480, but
    // not one at 960 nor one that starts at 0 and reaches in.
    if (from <= instance->GetPos() && instance->GetPos() < to) instance->selected = 1;
  });
}

bool UIPhraseEditor::ClearSelectionExceptTrack(Track* keep) {
  // Clears two levels, the phrase flag and the notes selected in its list, and reports true if
  // either held something.
  bool any = false;
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    // Without the null test, a null keep would match the instances that have no track and leave
    // them selected.
    if (keep != nullptr && track == keep) return;
    if (instance->selected) any = true;
    instance->selected = 0;
    PhraseNoteList* list = NoteListOf(instance);
    if (list != nullptr && list->Selection().DeselectAll()) any = true;
  });
  return any;
}

bool UIPhraseEditor::ClearSelection() {
  return ClearSelectionExceptTrack(nullptr);
}

void UIPhraseEditor::SelectAllNotes() {
  ForEachShown([&](PhraseInstance* instance, Track*) {
    // The phrase flag is set even when the instance has no note list.
    instance->selected = 1;
    PhraseNoteList* list = NoteListOf(instance);
    if (list != nullptr) list->Selection().SelectAll();
  });
}

void UIPhraseEditor::SelectNote(PhraseInstance* instance, int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr || index < 0 || index >= list->CountEvents()) return;
  list->Selection().SelectEvent(index);
}

void UIPhraseEditor::CollectSelectedPhrases(std::vector<PhraseInstance*>* out,
                                            bool with_ghosts) const {
  // Appends to out without clearing it first. Unless with_ghosts is set, instances whose ghost_of
  // points to another are left out.
  ForEachShown([&](PhraseInstance* instance, Track*) {
    if (instance->selected && (with_ghosts || instance->ghost_of == nullptr))
      out->push_back(instance);
  });
}

PhraseInstance* UIPhraseEditor::NearestSelectedPhrase(PhraseInstance* to) const {
  if (to == nullptr) return nullptr;
  PhraseInstance* best = nullptr;
  int64_t best_gap = 0;
  // Measures the distance from the end of the earlier phrase to the start of the later one. A
  // selected phrase at 0 with length 480 is 480 away from one at 960; the absolute value makes an
  // overlap of 240 count as 240.
  auto consider = [&](PhraseInstance* c) {
    if (!c->selected) return;
    PhraseInstance* e = c->GetPos() <= to->GetPos() ? c : to;
    PhraseInstance* l = e == c ? to : c;
    const int64_t gap = std::llabs(int64_t(l->GetPos()) - e->GetPos() - e->GetEffectiveLength());
    // Strictly less, so of two equally near phrases the one visited first wins.
    if (best == nullptr || gap < best_gap) {
      best = c;
      best_gap = gap;
    }
  };
  // When tracks are shown, candidates come from the first track only.
  if (!tracks.empty()) {
    for (int32_t i = 0; i < tracks[0]->CountPhrases(); i++) consider(tracks[0]->PhraseAt(i));
  } else {
    for (PhraseInstance* instance : instances)
      if (instance != nullptr) consider(instance);
  }
  return best;
}

void UIPhraseEditor::NotifySelection() {
  // Reduces the note selection to one of three reports: the phrase and index for a single note, a
  // phrase and 0 for several, or null and -1 for none. The counting is skipped when nobody
  // listens.
  if (!on_selection_changed) return;
  int32_t sum = 0;
  PhraseInstance* single = nullptr;
  int32_t single_index = -1;
  PhraseInstance* several = nullptr;
  ForEachShown([&](PhraseInstance* instance, Track*) {
    // Once a second selected note has been found the report is settled, so the remaining instances
    // are not counted.
    if (several != nullptr) return;
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return;
    const int32_t before = sum;
    sum += list->Queries().CountSelected();
    // The instance reported is the one where the running sum passes 1: with one note selected in a
    // first phrase and two in a second, it is the second.
    if (sum > 1) {
      several = instance;
    } else if (sum == 1 && before == 0) {
      single = instance;
      single_index = list->Queries().FirstSelected();
    }
  });
  if (several != nullptr)
    on_selection_changed(several, 0);
  else if (single != nullptr)
    on_selection_changed(single, single_index);
  else
    on_selection_changed(nullptr, -1);
}

bool UIPhraseEditor::UpdateCurrentInstance() {
  PhraseInstance* found = nullptr;
  int32_t holders = 0;
  ForEachShown([&](PhraseInstance* instance, Track*) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list != nullptr && list->Queries().CountSelected() > 0) {
      holders++;
      found = instance;
    }
  });
  // The current instance is the sole holder of selected notes; with none or several holders there
  // is no current one. The return value tells whether it changed.
  if (holders != 1) found = nullptr;
  if (found == current_instance) return false;
  current_instance = found;
  return true;
}

// ---- overlap layout ----

// The overlap pass's records: named, as the editor's scratch holds them.
namespace phrase_overlap {
// One note of the pass, with start and end on the editor's time axis rather than relative to its
// phrase. group is -1 until the note is linked to a group.
struct OverlapEntry {
  PhraseNoteEvent* event;
  int32_t owner;  // index into the pass's instance table
  int32_t group;
  int32_t start;
  int64_t end;
  int32_t note;
};

// Notes joined by overlaps, directly or through one another. members holds the notes that get a
// slot, while the list from head to tail also holds those that came when members was full, so a
// merge can still relabel them.
struct OverlapGroup {
  int32_t members[UIPhraseEditor::kMaxOverlapMembers];  // entry indexes, in joining order
  int32_t count = 0;
  int32_t head = -1;  // the entries that link here, through next_link
  int32_t tail = -1;
  bool alive = true;
};

struct PassInstance {
  PhraseInstance* instance;
  int64_t position;
  int64_t end;  // position + effective length
};
}  // namespace phrase_overlap

using phrase_overlap::OverlapEntry;
using phrase_overlap::OverlapGroup;
using phrase_overlap::PassInstance;

// Working storage of the overlap layout, kept between passes so that a
// pass allocates nothing once the sizes have been seen.
struct UIPhraseEditor::OverlapScratch {
  std::vector<PassInstance> shown;
  std::vector<OverlapEntry> entries;
  // items holds entry indexes bucket by bucket and rank is its inverse; next_link runs parallel to
  // the entries and threads the group lists.
  std::vector<int32_t> bucket_start, fill, items, runs, rank, next_link, candidates;
  std::vector<int64_t> longest;
  std::vector<OverlapGroup> groups;
};

// The deletion has to be here, where OverlapScratch is a complete type.
void UIPhraseEditor::OverlapScratchDeleter::operator()(OverlapScratch* scratch) const {
  delete scratch;
}

uint8_t UIPhraseEditor::SlotByteOf(const PhraseNoteEvent& event) const {
  return SlotByte(event, (option_flags & kOptSecondLayout) ? 1 : 0);
}

void UIPhraseEditor::SetSlotByte(PhraseNoteEvent& event, int32_t layout, uint8_t value) {
  // Layout 0 uses bits 0 to 7 of display_state and layout 1 bits 8 to 15, so one layout can be
  // written without disturbing the other or the bits above.
  const int32_t shift = 8 * layout;
  event.display_state =
      (event.display_state & ~(uint64_t(0xff) << shift)) | (uint64_t(value) << shift);
}

namespace {
bool NotesOverlap(const OverlapEntry& a, const OverlapEntry& b) {
  // Ends are exclusive: notes at 0 to 480 and 480 to 960 only touch and do not overlap.
  return (a.start > b.start && b.end > a.start) || (a.start <= b.start && a.end > b.start);
}

// Adds while the group has room for one more 4-bit slot.
void Join(OverlapGroup& group, int32_t entry) {
  // A note turned away here keeps the slot byte 0 it was reset to.
  if (group.count >= UIPhraseEditor::kMaxOverlapMembers) return;
  for (int32_t i = 0; i < group.count; i++)
    if (group.members[i] == entry) return;
  group.members[group.count++] = entry;
}
}  // namespace

// Gives overlapping notes of the same pitch a slot byte: the number of sharers in the high four
// bits and the note's own place in the low four. It collects the notes of the shown instances,
// sorts them by pitch and start so that each note needs to look only at near ones, grows groups
// from the overlaps found, and writes the bytes at the end from the groups.
void UIPhraseEditor::UpdateOverlapLayout() {
  const int32_t layout = (option_flags & kOptSecondLayout) ? 1 : 0;
  if (overlap_mode == 0 || layout_dirty[layout] == 0) return;
  // Returns with the dirty mark still set, so the layout is worked out once these options are off
  // again.
  if (option_flags & (kOptCompact | kOptDiamonds)) return;
  const bool mode2 = edit_mode == 2;
  if (!overlap_scratch) overlap_scratch.reset(new OverlapScratch());
  OverlapScratch& w = *overlap_scratch;

  // The shown instances, in the order the layout visits them.
  std::vector<PassInstance>& shown = w.shown;
  shown.clear();
  auto add = [&](PhraseInstance* instance) {
    const int64_t position = instance->GetPos();
    shown.push_back(PassInstance{instance, position, position + instance->GetEffectiveLength()});
  };
  if (mode2) {
    for (PhraseInstance* instance : instances)
      if (instance != nullptr) add(instance);
  } else {
    for (Track* track : tracks)
      for (int32_t i = 0; i < track->CountPhrases(); i++) add(track->PhraseAt(i));
  }

  // Every event of every shown list, reset, in visiting order; the entry
  // index order is the order the neighbours are scanned in.
  std::vector<OverlapEntry>& entries = w.entries;
  entries.clear();
  int32_t highest = -1;
  for (size_t k = 0; k < shown.size(); k++) {
    PhraseNoteList* list = NoteListOf(shown[k].instance);
    if (list == nullptr) continue;
    for (int32_t j = 0; j < list->CountEvents(); j++) {
      PhraseNoteEvent& e = list->EventAt(j);
      // Reset before the test below, so deleted and unrendered notes lose an old slot too.
      SetSlotByte(e, layout, 0);
      if (e.IsDeleted() || e.note_rendered < 0) continue;
      const int64_t start = shown[k].position + e.start;
      // The end is added up from the 64-bit start, so it does not depend on the saturated 32-bit
      // one.
      entries.push_back(OverlapEntry{&e, int32_t(k), -1, SaturateTicks(start), start + e.length,
                                     e.note_rendered});
      highest = std::max<int32_t>(highest, e.note_rendered);
    }
  }
  const int32_t count = int32_t(entries.size());

  // Buckets by rendered note (a counting sort, so each keeps the visiting
  // order), then each sorted by start. A bucket is a run of sorted runs
  // (one per phrase, tracks in position order), so merging runs costs
  // little more than reading them. rank[] is an entry's place in its bucket.
  std::vector<int32_t>& bucket_start = w.bucket_start;
  // Counts go one place up, so that after summing, bucket_start[n] is where note n begins and
  // bucket_start[n + 1] where it ends. Notes 60, 60 and 62 give 0 and 2 for 60, then 2 and 3 for
  // 62. The extra place also keeps the array valid when there are no entries.
  bucket_start.assign(size_t(highest + 2), 0);
  for (const OverlapEntry& e : entries) bucket_start[size_t(e.note) + 1]++;
  for (size_t n = 1; n < bucket_start.size(); n++) bucket_start[n] += bucket_start[n - 1];
  std::vector<int32_t>& items = w.items;
  items.resize(size_t(count));
  {
    std::vector<int32_t>& fill = w.fill;
    // A copy serves as the write positions, because bucket_start is still needed to find the
    // buckets later.
    fill.assign(bucket_start.begin(), bucket_start.end() - 1);
    for (int32_t i = 0; i < count; i++) items[size_t(fill[size_t(entries[size_t(i)].note)]++)] = i;
  }
  std::vector<int64_t>& longest = w.longest;
  // The longest length per note limits how far back the search for overlaps has to go.
  longest.assign(size_t(highest + 1), 0);
  for (const OverlapEntry& e : entries)
    longest[size_t(e.note)] = std::max<int64_t>(longest[size_t(e.note)], e.end - e.start);
  auto by_start = [&](int32_t x, int32_t y) {
    return entries[size_t(x)].start < entries[size_t(y)].start;
  };
  std::vector<int32_t>& runs = w.runs;
  for (int32_t n = 0; n <= highest; n++) {
    auto first = items.begin() + bucket_start[size_t(n)];
    auto last = items.begin() + bucket_start[size_t(n) + 1];
    runs.clear();
    // A run begins at the bucket's first item and wherever a start is smaller than the one before
    // it. The bucket's end is added as a closing boundary, so an empty bucket has one boundary and
    // is not merged.
    for (auto it = first; it != last; ++it)
      if (it == first || by_start(*it, *(it - 1))) runs.push_back(int32_t(it - items.begin()));
    runs.push_back(int32_t(last - items.begin()));
    // Merge neighbouring runs until one is left; inplace_merge is stable,
    // so equal starts keep the visiting order.
    while (runs.size() > 2) {
      size_t kept = 0;
      size_t r = 0;
      // Each round merges runs in pairs and carries an odd one over: boundaries 0, 3, 5, 9 become
      // 0, 5, 9 and then 0, 9, which is a single sorted run.
      for (; r + 2 < runs.size(); r += 2) {
        std::inplace_merge(items.begin() + runs[r], items.begin() + runs[r + 1],
                           items.begin() + runs[r + 2], by_start);
        runs[kept++] = runs[r];
      }
      for (; r < runs.size(); r++) runs[kept++] = runs[r];
      runs.resize(kept);
    }
  }
  std::vector<int32_t>& rank = w.rank;
  rank.resize(size_t(count));
  for (int32_t k = 0; k < count; k++) rank[size_t(items[size_t(k)])] = k;

  // The value -1 equals no owner, so in mode 2 no groups form unless the first shown instance is
  // also FirstPhraseInstance().
  const int32_t first_owner =
      mode2 && !shown.empty() && shown[0].instance == FirstPhraseInstance() ? 0 : -1;
  auto is_neighbour = [&](int32_t x, int32_t y) {
    // In mode 2 the partner must belong to the first instance, and a note of that same instance
    // may pair with another of its own.
    if (mode2) return y == first_owner;
    if (x == y) return false;
    // In the other modes the two phrases must differ and their time ranges must overlap; notes
    // within one phrase do not pair.
    return shown[size_t(y)].position < shown[size_t(x)].end &&
           shown[size_t(y)].end > shown[size_t(x)].position;
  };

  // Groups keep their members (at most 15) and a list, threaded through
  // next_link, of every entry that links to them.
  std::vector<OverlapGroup>& groups = w.groups;
  groups.clear();
  std::vector<int32_t>& next_link = w.next_link;
  next_link.assign(size_t(count), -1);
  // Takes the group by index, since adding a group can move the vector's storage. An entry is
  // linked just once, when it has no group yet; a second time would corrupt its list.
  auto link = [&](int32_t g, int32_t e) {
    OverlapGroup& group = groups[size_t(g)];
    if (group.tail < 0)
      group.head = e;
    else
      next_link[size_t(group.tail)] = e;
    group.tail = e;
    entries[size_t(e)].group = g;
  };
  std::vector<int32_t>& candidates = w.candidates;
  for (int32_t i = 0; i < count; i++) {
    OverlapEntry& a = entries[size_t(i)];
    const int32_t note = a.note;
    const int32_t lowest = bucket_start[size_t(note)];
    const int32_t beyond = bucket_start[size_t(note) + 1];
    // An entry starting before this has ended by a.start: with a at 1000 and a longest length of
    // 960, nothing before 40 can reach it.
    const int64_t earliest = int64_t(a.start) - longest[size_t(note)];
    // Later entries that start here or beyond cannot overlap a. The maximum keeps the limit from
    // falling below a's own start.
    const int64_t stop = std::max<int64_t>(a.start, a.end);
    candidates.clear();
    auto consider = [&](int32_t j) {
      if (NotesOverlap(a, entries[size_t(j)]) && is_neighbour(a.owner, entries[size_t(j)].owner))
        candidates.push_back(j);
    };
    for (int32_t k = rank[size_t(i)] - 1;
         k >= lowest && entries[size_t(items[size_t(k)])].start >= earliest; k--)
      consider(items[size_t(k)]);
    for (int32_t k = rank[size_t(i)] + 1;
         k < beyond && entries[size_t(items[size_t(k)])].start < stop; k++)
      consider(items[size_t(k)]);
    // The two scans yield bucket order. Sorting restores visiting order, which decides the order
    // of joining, and so the slots and who gets in when a group fills up.
    std::sort(candidates.begin(), candidates.end());
    for (int32_t j : candidates) {
      OverlapEntry& b = entries[size_t(j)];
      // An ungrouped note takes the group of its first overlapping partner, or starts one with it.
      // Partners that follow are drawn into that group.
      if (a.group < 0) {
        int32_t g = b.group;
        if (g < 0) {
          g = int32_t(groups.size());
          groups.emplace_back();
          link(g, j);
        }
        Join(groups[size_t(g)], i);
        Join(groups[size_t(g)], j);
        link(g, i);
        continue;
      }
      if (b.group >= 0 && b.group != a.group) {
        // Merge: the moved group's members come along, so none is left
        // without a slot that still had room for one.
        OverlapGroup& kept = groups[size_t(a.group)];
        OverlapGroup& moved = groups[size_t(b.group)];
        for (int32_t m = 0; m < moved.count; m++) Join(kept, moved.members[m]);
        // Each entry linked to the moved group is relabelled, including those without a slot. The
        // walk ends because the tail's next_link is -1.
        for (int32_t e = moved.head; e >= 0; e = next_link[size_t(e)])
          entries[size_t(e)].group = a.group;
        // The moved list is hung on the end of the kept one, so a later merge of this group
        // reaches all of its entries.
        next_link[size_t(kept.tail)] = moved.head;
        kept.tail = moved.tail;
        moved = OverlapGroup();
        // The emptied group stays in place and is only marked dead, as erasing it would shift the
        // indexes stored in the entries.
        moved.alive = false;
      }
      Join(groups[size_t(a.group)], j);
      // After a merge both groups are already equal, so this links only a partner that had no
      // group.
      if (b.group != a.group) link(a.group, j);
    }
  }

  for (const OverlapGroup& group : groups) {
    if (!group.alive || group.count < 2) continue;
    const int32_t members = group.count;
    if (mode2) {
      // In mode 2 each note has a slot of its own, in joining order: three members get 0x30, 0x31
      // and 0x32.
      for (int32_t k = 0; k < members; k++)
        SetSlotByte(*entries[size_t(group.members[k])].event, layout, uint8_t((members << 4) | k));
      continue;
    }
    // Otherwise slots go by phrase, numbered in order of first appearance, so notes of one phrase
    // share a slot. Members from phrases 4, 7 and 4 give two distinct owners and the bytes 0x20,
    // 0x21 and 0x20.
    int32_t owners[kMaxOverlapMembers];
    int32_t distinct = 0;
    int32_t number[kMaxOverlapMembers];
    for (int32_t m = 0; m < members; m++) {
      const int32_t owner = entries[size_t(group.members[m])].owner;
      int32_t o = 0;
      while (o < distinct && owners[o] != owner) o++;
      if (o == distinct) owners[distinct++] = owner;
      number[m] = o;
    }
    for (int32_t m = 0; m < members; m++)
      SetSlotByte(*entries[size_t(group.members[m])].event, layout,
                  uint8_t((distinct << 4) | number[m]));
  }
  // Only the layout just computed is marked done; the other keeps its own dirty mark until its
  // option is active.
  layout_dirty[layout] = 0;
}
