// Harmony and colour regions, the selection and the overlap layout of the
// phrase editor.

#include <algorithm>
#include <unordered_map>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/phrases/PhraseInstance.h"
#include "music/views/UIPhraseEditor.h"

namespace {
constexpr int32_t kColorRegionGrowth = 128;

bool Contains(const HarmonyRegion& region, int32_t tick) {
  // Half-open: the tick at start + length is already outside, and a region of length 0 contains
  // nothing. The end is computed in 64 bits so that a late start plus a length cannot wrap.
  return region.start <= tick && int64_t(tick) < int64_t(region.start) + region.length;
}
}  // namespace

// ---- harmony regions ----

void UIPhraseEditor::ClearHarmonyRegions() {
  chord_regions.clear();
  scale_regions.clear();
}

// Renders a copy of the chord against the scale, so the caller's chord stays unchanged. A null
// source still adds a region, without notes or marks, which keeps its span and its place in the
// list.
void UIPhraseEditor::AddChordRegion(int32_t start, int32_t length, const ::Chord* source,
                                    const ::Scale* in_scale) {
  auto region = std::make_unique<HarmonyRegion>();
  region->start = start;
  region->length = length;
  if (source != nullptr) {
    ::Chord rendered;
    rendered.CopyFrom(*source);
    rendered.Render(in_scale);
    const int32_t count = std::max(0, rendered.rendered_count);
    region->note_count = count;
    region->root = rendered.RootNote(in_scale);
    if (count > 0) {
      const int32_t first = rendered.rendered[0];
      region->bass = int16_t(first);
      // For a relative chord the bass becomes the scale's base in the octave of the first rendered
      // note: first note 64 and base 9 give 12 * 5 + 9 = 69. It is marked even if the chord does
      // not contain it.
      if (rendered.relative && in_scale != nullptr) {
        region->bass = int16_t(12 * (first / 12) + in_scale->Base());
        region->marks[PitchClassOf(region->bass)] = 1;
      }
      // Only 16 notes fit; the marks come from every rendered note.
      for (int32_t i = 0; i < count; i++) {
        const int32_t n = rendered.rendered[i];
        if (i < HarmonyRegion::kMaxNotes) region->notes[i] = int16_t(n);
        // Notes more than an octave above the first get mark 2, the others 1. The last note of a
        // pitch class wins: in 60, 64, 76 the 64 sets class 4 to 1, then 76 > 72 raises it to 2.
        region->marks[PitchClassOf(n)] = n > first + 12 ? 2 : 1;
      }
    }
  }
  chord_regions.push_back(std::move(region));
}

void UIPhraseEditor::AddScaleRegion(int32_t start, int32_t length, const ::Scale* source) {
  auto region = std::make_unique<HarmonyRegion>();
  region->start = start;
  region->length = length;
  if (source != nullptr) {
    // The clamp keeps the copy inside the fixed note array. The marks below ask the scale itself
    // about all 12 pitch classes, so they do not depend on this limit.
    region->note_count = std::clamp(source->note_count, 0, HarmonyRegion::kMaxNotes);
    region->root = source->base;
    for (int32_t i = 0; i < region->note_count; i++)
      region->notes[i] = int16_t(PitchClassOf(source->Base() + source->notes[i]));
    for (int32_t k = 0; k < 12; k++) region->marks[k] = source->Contains(k) ? 1 : 0;
  }
  scale_regions.push_back(std::move(region));
}

// Lays the chords end to end: each region starts where the one before it ended, so lengths 512 and
// 256 from tick 0 give regions at 0 and 512.
void UIPhraseEditor::AddChordProgression(int32_t start, const ChordProgression* progression,
                                         const ::Scale* in_scale) {
  if (progression == nullptr) return;
  int32_t position = start;
  for (int32_t i = 0; i < progression->CountChords(); i++) {
    const ::Chord* c = progression->ChordAt(i);
    AddChordRegion(position, c->length, c, in_scale);
    position += c->length;
  }
}

namespace {
// The first region in list order that covers the tick decides alone; later regions overlapping it
// are not asked. Marks 1 and 2 both count as contained, and a tick outside every region gives
// false.
bool RegionListContains(const std::vector<std::unique_ptr<HarmonyRegion>>& list, int32_t tick,
                        int16_t note) {
  for (const auto& region : list)
    if (Contains(*region, tick)) return region->marks[PitchClassOf(note)] != 0;
  return false;
}
}  // namespace

bool UIPhraseEditor::ChordRegionContains(int32_t tick, int16_t note) const {
  return RegionListContains(chord_regions, tick, note);
}

bool UIPhraseEditor::ScaleRegionContains(int32_t tick, int16_t note) const {
  return RegionListContains(scale_regions, tick, note);
}

// The pointer stays owned by the editor. It survives further additions, because the list holds
// each region by unique_ptr, but not ClearHarmonyRegions.
const HarmonyRegion* UIPhraseEditor::ChordRegionAt(int32_t index) const {
  if (index < 0 || index >= int32_t(chord_regions.size())) return nullptr;
  return chord_regions[size_t(index)].get();
}

const HarmonyRegion* UIPhraseEditor::ScaleRegionAt(int32_t index) const {
  if (index < 0 || index >= int32_t(scale_regions.size())) return nullptr;
  return scale_regions[size_t(index)].get();
}

// ---- colour regions ----

void UIPhraseEditor::ClearColorRegions() {
  color_regions.clear();
  // The index refers to the list just emptied, so it has to be reset along with it.
  current_region = -1;
}

void UIPhraseEditor::AddColorRegion(int32_t start, int32_t length, uint64_t user_data,
                                    int32_t color) {
  // Grows in steps of 128 when full. Any growth moves the regions, so references into the list
  // must not be kept across this call.
  if (color_regions.size() == color_regions.capacity())
    color_regions.reserve(color_regions.size() + kColorRegionGrowth);
  color_regions.push_back(ColorRegion{start, length, color, user_data});
}

// Returns the index of the first match, or -1. Unlike a harmony region, a region of length 0 can
// be found, at exactly its start tick.
int32_t UIPhraseEditor::FindColorRegionAt(int32_t tick) const {
  for (size_t i = 0; i < color_regions.size(); i++) {
    const ColorRegion& r = color_regions[i];
    const bool inside = r.length == 0
                            ? r.start == tick
                            : (r.start <= tick && int64_t(tick) < int64_t(r.start) + r.length);
    if (inside) return int32_t(i);
  }
  return -1;
}

// Each output pointer may be null, and on false none is written. An index beyond the end is read
// as the last region.
bool UIPhraseEditor::GetCurrentColorRegion(int32_t* start, int32_t* length,
                                           uint64_t* user_data) const {
  if (current_region < 0 || color_regions.empty()) return false;
  const ColorRegion& r =
      color_regions[size_t(std::min<int32_t>(current_region, int32_t(color_regions.size()) - 1))];
  if (start != nullptr) *start = r.start;
  if (length != nullptr) *length = r.length;
  if (user_data != nullptr) *user_data = r.user_data;
  return true;
}

// Takes the callback over from the caller. A moved-from std::function has no specified content, so
// the caller's is explicitly emptied afterwards.
void UIPhraseEditor::SetRegionHoverCallback(std::function<void(int32_t)>& callback) {
  on_region_hover = std::move(callback);
  callback = nullptr;
}

// ---- selection ----

bool UIPhraseEditor::DeselectPhrases(Track* only) {
  bool any = false;
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    // The filter needs both tracks to be known: an instance shown without a track is deselected
    // whatever `only` says.
    if (only != nullptr && track != nullptr && track != only) return;
    if (instance->selected) any = true;
    instance->selected = 0;
  });
  return any;
}

// Adds to the selection without clearing it first. A null name matches every phrase; a null `only`
// admits every track.
void UIPhraseEditor::SelectPhrasesByName(Track* only, const char* name) {
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    if (track != nullptr) {
      if (only != nullptr && track != only) return;
      Composition* composition = track->GetComposition();
      // When the composition skips silent tracks, phrases on tracks with a mute state are left
      // out. This test needs a track, so instances shown without one go straight to the name.
      if (composition != nullptr && composition->skip_silent_tracks != 0 &&
          track->GetMuteState() != 0)
        return;
    }
    if (name == nullptr || instance->phrase_def.name == name) instance->selected = 1;
  });
}

void UIPhraseEditor::SelectPhrasesInRange(Track* only, int32_t from, int32_t to) {
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    if (only != nullptr && track != nullptr && track != only) return;
    // Only the start position counts, in the half-open range from..to: a phrase that begins before
    // `from` and sounds into the range is not selected.
    if (from <= instance->GetPos() && instance->GetPos() < to) instance->selected = 1;
  });
}

// Clears phrase and note selection together, and returns true if either kind was present. With a
// null `keep` no track is spared, which is how ClearSelection uses it.
bool UIPhraseEditor::ClearSelectionExceptTrack(Track* keep) {
  bool any = false;
  ForEachShown([&](PhraseInstance* instance, Track* track) {
    if (keep != nullptr && track == keep) return;
    if (instance->selected) any = true;
    instance->selected = 0;
    PhraseNoteList* list = NoteListOf(instance);
    // DeselectAll must run for every list, so it is called in the condition before `any` is set,
    // never skipped because `any` is already true.
    if (list != nullptr && list->DeselectAll()) any = true;
  });
  return any;
}

bool UIPhraseEditor::ClearSelection() {
  return ClearSelectionExceptTrack(nullptr);
}

void UIPhraseEditor::SelectAllNotes() {
  ForEachShown([&](PhraseInstance* instance, Track*) {
    instance->selected = 1;
    PhraseNoteList* list = NoteListOf(instance);
    if (list != nullptr) list->SelectAll();
  });
}

void UIPhraseEditor::SelectNote(PhraseInstance* instance, int32_t index) {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr || index < 0 || index >= list->CountEvents()) return;
  list->SelectEvent(index);
}

// Appends to `out` without clearing it. Instances with `ghost_of` set are taken only when
// `with_ghosts` is true.
void UIPhraseEditor::CollectSelectedPhrases(std::vector<PhraseInstance*>* out,
                                            bool with_ghosts) const {
  ForEachShown([&](PhraseInstance* instance, Track*) {
    if (instance->selected && (with_ghosts || instance->ghost_of == nullptr))
      out->push_back(instance);
  });
}

// Compares selected phrases by the distance between the end of the earlier one and the start of
// the later one. A phrase at 0 with length 1024 and one at 1536 are 512 apart. On a tie the first
// one visited stays. When the editor has tracks, only the first track is searched.
PhraseInstance* UIPhraseEditor::NearestSelectedPhrase(PhraseInstance* to) const {
  if (to == nullptr) return nullptr;
  PhraseInstance* best = nullptr;
  int64_t best_gap = 0;
  auto consider = [&](PhraseInstance* c) {
    if (!c->selected) return;
    PhraseInstance* e = c->GetPos() <= to->GetPos() ? c : to;
    PhraseInstance* l = e == c ? to : c;
    const int64_t gap = std::llabs(int64_t(l->GetPos()) - e->GetPos() - e->GetEffectiveLength());
    if (best == nullptr || gap < best_gap) {
      best = c;
      best_gap = gap;
    }
  };
  if (!tracks.empty()) {
    for (int32_t i = 0; i < tracks[0]->CountPhrases(); i++) consider(tracks[0]->PhraseAt(i));
  } else {
    for (PhraseInstance* instance : instances)
      if (instance != nullptr) consider(instance);
  }
  return best;
}

// Reports the note selection over all shown lists in one callback: the instance and note index for
// exactly one selected note, an instance with index 0 for several, null with -1 for none.
void UIPhraseEditor::NotifySelection() {
  if (!on_selection_changed) return;
  int32_t sum = 0;
  PhraseInstance* single = nullptr;
  int32_t single_index = -1;
  PhraseInstance* several = nullptr;
  ForEachShown([&](PhraseInstance* instance, Track*) {
    // Returning ends only this visit, not the loop, so the remaining instances pass through here
    // unchanged.
    if (several != nullptr) return;
    PhraseNoteList* list = NoteListOf(instance);
    if (list == nullptr) return;
    const int32_t before = sum;
    sum += list->CountSelected();
    if (sum > 1) {
      // This is the instance where the running total passes one: with one selected note in the
      // first phrase and two in the second, the total goes from 1 to 3 and the second is reported.
      several = instance;
    } else if (sum == 1 && before == 0) {
      single = instance;
      single_index = list->FirstSelected();
    }
  });
  if (several != nullptr)
    on_selection_changed(several, 0);
  else if (single != nullptr)
    on_selection_changed(single, single_index);
  else
    on_selection_changed(nullptr, -1);
}

// The current instance is the one holding selected notes, provided it is the only one; with none
// or several holders it becomes null. Returns true only when that changes the stored pointer.
bool UIPhraseEditor::UpdateCurrentInstance() {
  PhraseInstance* found = nullptr;
  int32_t holders = 0;
  ForEachShown([&](PhraseInstance* instance, Track*) {
    PhraseNoteList* list = NoteListOf(instance);
    if (list != nullptr && list->CountSelected() > 0) {
      holders++;
      found = instance;
    }
  });
  if (holders != 1) found = nullptr;
  if (found == current_instance) return false;
  current_instance = found;
  return true;
}

// ---- overlap layout ----

uint8_t UIPhraseEditor::SlotByteOf(const PhraseNoteEvent& event) const {
  return SlotByte(event, (option_flags & kOptSecondLayout) ? 1 : 0);
}

// Each layout has its own byte in `display_state`, and the other bits are kept: state 0x30 with
// layout 1 and value 0x21 becomes 0x2130.
void UIPhraseEditor::SetSlotByte(PhraseNoteEvent& event, int32_t layout, uint8_t value) {
  const int32_t shift = 8 * layout;
  event.display_state =
      (event.display_state & ~(uint64_t(0xff) << shift)) | (uint64_t(value) << shift);
}

namespace {
// One note taking part in the pass. `event` points into the phrase's own list, so the lists must
// not change until the slots are written.
struct OverlapEntry {
  PhraseNoteEvent* event;
  int32_t owner;  // index into the pass's instance table
  // Index into `groups`, -1 while the note has no overlap. It can name a group that had no room
  // for the note as a member.
  int32_t group = -1;
  int32_t start;
  int64_t end;
};

// Groups are addressed by index and never erased; a merged one is only marked dead, so the indexes
// held by entries remain correct.
struct OverlapGroup {
  std::vector<int32_t> members;  // entry indexes, in joining order
  std::vector<int32_t> linked;   // every entry that links here, members or not
  bool alive = true;
};

struct PassInstance {
  PhraseInstance* instance;
  int64_t position;
  int64_t end;  // position + effective length
};

// Touching is not overlapping: a note over 0..128 and one starting at 128 give false, since the
// end must lie beyond the other's start.
bool NotesOverlap(const OverlapEntry& a, const OverlapEntry& b) {
  return (a.start > b.start && b.end > a.start) || (a.start <= b.start && a.end > b.start);
}

// Adds while the group has room for one more 4-bit slot.
void Join(OverlapGroup& group, int32_t entry) {
  if (int32_t(group.members.size()) >= UIPhraseEditor::kMaxOverlapMembers) return;
  if (std::find(group.members.begin(), group.members.end(), entry) != group.members.end()) return;
  group.members.push_back(entry);
}
}  // namespace

// Collects the shown notes, groups those of equal pitch that overlap in time, and writes each
// grouped note's slot byte: the number of slots in the high four bits, its own slot in the low
// four. Notes without a group keep 0.
void UIPhraseEditor::UpdateOverlapLayout() {
  const int32_t layout = (option_flags & kOptSecondLayout) ? 1 : 0;
  if (overlap_mode == 0 || layout_dirty[layout] == 0) return;
  // Leaves before the dirty flag is cleared, so the layout is still computed once these options
  // are off.
  if (option_flags & (kOptCompact | kOptDiamonds)) return;
  const bool mode2 = edit_mode == 2;

  // The shown instances, in the order the layout visits them.
  std::vector<PassInstance> shown;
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
  std::vector<OverlapEntry> entries;
  std::vector<int32_t> first_entry(shown.size() + 1, 0);
  for (size_t k = 0; k < shown.size(); k++) {
    first_entry[k] = int32_t(entries.size());
    PhraseNoteList* list = NoteListOf(shown[k].instance);
    if (list == nullptr) continue;
    for (int32_t j = 0; j < list->CountEvents(); j++) {
      PhraseNoteEvent& e = list->EventAt(j);
      // Reset before the filter below, so that notes left out of the pass also lose a slot from an
      // earlier layout.
      SetSlotByte(e, layout, 0);
      if (e.IsDeleted() || e.note_rendered < 0) continue;
      const int64_t start = shown[k].position + e.start;
      // The start is limited to the tick range, while the end stays in 64 bits and comes from the
      // unlimited start.
      entries.push_back(OverlapEntry{&e, int32_t(k), -1, SaturateTicks(start), start + e.length});
    }
  }
  first_entry[shown.size()] = int32_t(entries.size());

  // Buckets by rendered note, each sorted by start, with its longest note so
  // that the scan for overlaps starts no earlier than it must.
  struct Bucket {
    std::vector<int32_t> items;
    int64_t longest = 0;
  };
  std::unordered_map<int32_t, Bucket> buckets;
  for (int32_t i = 0; i < int32_t(entries.size()); i++) {
    // Overlaps are searched within one bucket only, so notes of different rendered pitch never
    // share a group.
    Bucket& b = buckets[entries[size_t(i)].event->note_rendered];
    b.items.push_back(i);
    b.longest = std::max<int64_t>(b.longest, entries[size_t(i)].end - entries[size_t(i)].start);
  }
  // The binary search and the early break below both rely on this order by start.
  for (auto& [note, bucket] : buckets)
    std::stable_sort(bucket.items.begin(), bucket.items.end(), [&](int32_t x, int32_t y) {
      return entries[size_t(x)].start < entries[size_t(y)].start;
    });

  // In mode 2 notes are compared only with those of the first shown instance. If that is not
  // FirstPhraseInstance(), -1 matches no owner and no group is formed.
  const int32_t first_owner =
      mode2 && !shown.empty() && shown[0].instance == FirstPhraseInstance() ? 0 : -1;
  // Outside mode 2 neighbours are different instances whose spans overlap, so two notes of one
  // phrase are never compared directly, though a third note can bring them into the same group.
  auto is_neighbour = [&](int32_t x, int32_t y) {
    if (mode2) return y == first_owner;
    if (x == y) return false;
    return shown[size_t(y)].position < shown[size_t(x)].end &&
           shown[size_t(y)].end > shown[size_t(x)].position;
  };

  std::vector<OverlapGroup> groups;
  std::vector<int32_t> candidates;
  for (int32_t i = 0; i < int32_t(entries.size()); i++) {
    OverlapEntry& a = entries[size_t(i)];
    Bucket& bucket = buckets[a.event->note_rendered];
    // Nothing starting earlier can reach this note: with a start of 1000 and a longest note of
    // 300, a note starting at 699 ends by 999.
    const int64_t earliest = int64_t(a.start) - bucket.longest;
    auto from = std::lower_bound(
        bucket.items.begin(), bucket.items.end(), earliest,
        [&](int32_t item, int64_t value) { return entries[size_t(item)].start < value; });
    candidates.clear();
    for (auto it = from; it != bucket.items.end(); ++it) {
      const OverlapEntry& b = entries[size_t(*it)];
      // Starts only increase from here, so the first one at or past the end finishes the scan. The
      // maximum guards against an end lying before the start.
      if (b.start >= std::max<int64_t>(a.start, a.end)) break;
      if (*it == i || !NotesOverlap(a, b) || !is_neighbour(a.owner, b.owner)) continue;
      candidates.push_back(*it);
    }
    // Found in order of start, but handled in visiting order, because the order of joining decides
    // the slot numbers.
    std::sort(candidates.begin(), candidates.end());
    for (int32_t j : candidates) {
      OverlapEntry& b = entries[size_t(j)];
      // A note without a group enters the neighbour's group or opens a new one for both. The group
      // is indexed afresh each time, since emplace_back can move the vector's elements.
      if (a.group < 0) {
        int32_t g = b.group;
        if (g < 0) {
          g = int32_t(groups.size());
          groups.emplace_back();
        }
        Join(groups[size_t(g)], i);
        Join(groups[size_t(g)], j);
        // Must be tested before b.group is set below; otherwise the neighbour would never be
        // recorded as linked, and a later merge would leave it pointing at a dead group.
        if (b.group < 0) groups[size_t(g)].linked.push_back(j);
        groups[size_t(g)].linked.push_back(i);
        a.group = g;
        b.group = g;
        continue;
      }
      if (b.group >= 0 && b.group != a.group) {
        // Merge: the moved group's members come along, so none is left
        // without a slot that still had room for one.
        const int32_t gone = b.group;
        OverlapGroup& kept = groups[size_t(a.group)];
        OverlapGroup& moved = groups[size_t(gone)];
        for (int32_t m : moved.members) Join(kept, m);
        // Redirects every linked entry, including those without a member place. The neighbour is
        // among them, so after the loop its group equals a.group and the test further down does
        // not link it twice.
        for (int32_t e : moved.linked) {
          entries[size_t(e)].group = a.group;
          kept.linked.push_back(e);
        }
        moved.alive = false;
        moved.members.clear();
        moved.linked.clear();
      }
      Join(groups[size_t(a.group)], j);
      if (b.group != a.group) groups[size_t(a.group)].linked.push_back(j);
      b.group = a.group;
    }
  }

  for (const OverlapGroup& group : groups) {
    if (!group.alive || group.members.size() < 2) continue;
    const int32_t count = int32_t(group.members.size());
    // In mode 2 every note gets its own slot, in joining order: three members receive 0x30, 0x31
    // and 0x32.
    if (mode2) {
      for (int32_t k = 0; k < count; k++)
        SetSlotByte(*entries[size_t(group.members[size_t(k)])].event, layout,
                    uint8_t((count << 4) | k));
      continue;
    }
    // Otherwise the slots belong to instances, numbered as they first appear: members from phrases
    // A, B, A have two owners and receive 0x20, 0x21, 0x20, so notes of one phrase line up.
    std::vector<int32_t> owners;
    for (int32_t m : group.members) {
      const int32_t owner = entries[size_t(m)].owner;
      if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
    const int32_t distinct = int32_t(owners.size());
    for (int32_t m : group.members) {
      const int32_t number = int32_t(
          std::find(owners.begin(), owners.end(), entries[size_t(m)].owner) - owners.begin());
      SetSlotByte(*entries[size_t(m)].event, layout, uint8_t((distinct << 4) | number));
    }
  }
  // Only the layout just written becomes clean; the other keeps its own flag and its own byte in
  // the events.
  layout_dirty[layout] = 0;
}
