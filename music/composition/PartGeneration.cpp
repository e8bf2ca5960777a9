/*
 * Builds song parts in a composition tree (part, then line, then chord nodes) and writes chord
 * progressions into nodes. GeneratePart clones the selected node, pastes copies of a tick range,
 * or adds a fresh part, and depending on the part mode hands it to FillPartWithProgression, which
 * picks a progression and a scale from the settings in composition.song. The progression writers
 * all meet in FillNode, which lets the progression assign itself through a view of the node.
 * Positions are only current after UpdateLayout, so tree edits are followed by a structure mark
 * and a layout pass before positions are read again. Problems are appended to the caller's
 * message, and work continues where it can.
 */
#include "music/composition/PartGeneration.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/support/Random.h"
#include "music/composition/Composition.h"
#include "music/composition/detail/CompositionGuard.h"
#include "music/composition/CompositionProgressionNode.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/library/scales/ScaleDatabase.h"

namespace {

// Sources 0 and 4 draw from the global library, 1 and 3 from the song's own list. Sources 3 and 4
// also derive the part's scale from the progression drawn; the others use the song's scale.
constexpr int32_t kSourceLibrary = 0;
constexpr int32_t kSourceOwnList = 1;
constexpr int32_t kSourceNone = 2;
constexpr int32_t kSourceOwnListScale = 3;
constexpr int32_t kSourceLibraryScale = 4;
// Part modes other than these two have their chords filled from a progression at the end of
// GeneratePart.
constexpr int32_t kPartModeDuplicate = 1;
constexpr int32_t kPartModeFitLine = 2;
constexpr int32_t kLengthModeSelection = 2;
constexpr int32_t kScaleCandidates = 10;
constexpr int32_t kChordFlagRelative = 0x1;
constexpr float kInheritedTempo = -1.0f;

// trunc((RandomUInt32 & 0x7FFF) x 2^-15 x count), in single precision.
int32_t RandomPick(int32_t count, RandomState* random) {
  // The low 15 bits give a fraction below 1: with count 5, bits of 16384 give 2.5 and so index 2,
  // and the largest, 32767, gives 4. The count must be at least 1, since 0 would return -1; both
  // callers test for an empty list first.
  const float x = float(RandomUInt32(random) & 0x7FFF) * (1.0f / 32768.0f) * float(count);
  return std::min(int32_t(x), count - 1);
}

// Resolves a copy of each chord against the scale, so the progression itself stays relative and
// unchanged. The first chord with a note outside the scale settles the answer.
bool RelativeFitsScale(const ChordProgression& progression, const Scale& scale) {
  for (int32_t i = 0; i < progression.CountChords(); i++) {
    Chord chord = *progression.ChordAt(i);
    chord.ResolveInScale(&scale, false);
    if (!scale.ContainsChord(chord)) return false;
  }
  return true;
}

// The scale of the library that fits the progression, preferring one on
// the root of its first chord; false when none fits.
bool ScaleForProgression(const ChordProgression& progression, Scale& out) {
  if (GlobalScaleDatabase == nullptr) return false;
  ScaleList list;
  // Flag pairs for successive searches. A later pair is tried only while the list is still empty,
  // so results of different passes never mix.
  const bool passes[3][2] = {{true, false}, {false, false}, {false, true}};
  for (const auto& pass : passes) {
    if (list.CountItems() > 0) break;
    GlobalScaleDatabase->FindScalesForProgression(&progression, list, pass[0], pass[1]);
  }
  if (list.CountItems() == 0) return false;
  // The double modulo brings a negative base into 0..11, for example -3 to 9.
  const int32_t root =
      progression.CountChords() > 0 ? ((progression.ChordAt(0)->base % 12) + 12) % 12 : -1;
  // The first result stands unless one of the first ten has the wanted root.
  const Scale* chosen = list.ItemAt(0);
  for (int32_t i = 0; i < list.CountItems() && i < kScaleCandidates; i++)
    if (list.ItemAt(i)->base == root) {
      chosen = list.ItemAt(i);
      break;
    }
  out = *chosen;
  return true;
}

// The parent takes ownership of the new node; the returned pointer is only borrowed.
CompositionNode* AddNode(CompositionNode* parent, const char* name, int32_t length) {
  auto* node = new CompositionNode();
  node->SetName(name);
  node->length = length;
  parent->AddChild(node);
  return node;
}

bool NameTaken(const CompositionNode* parent, const PString& name) {
  for (int32_t i = 0; i < parent->CountChildren(); i++)
    if (name == parent->ChildAt(i)->name) return true;
  return false;
}

// Part mode 2: the first line grows or is cut to the target length.
void FitFirstLine(CompositionNode* part, int32_t target, PString& message) {
  if (part->CountChildren() == 0) {
    message += "Unexpected error #1";
    return;
  }
  CompositionNode* line = part->ChildAt(0);
  int32_t total = 0;
  for (int32_t i = 0; i < line->CountChildren(); i++) total += line->ChildAt(i)->length;
  if (line->CountChildren() == 0) return;
  if (total < target) {
    line->ChildAt(line->CountChildren() - 1)->length += target - total;
  } else if (total > target) {
    // Tracks the end of the last chord still kept. With chords of 4, 4 and 4 and a target of 6,
    // the third starts at 8 and is removed; the second starts at 4, before the target, so it stays
    // and start goes back to 8. It is then shortened by 8 - 6 to a length of 2.
    int32_t start = total;
    // One chord is always left, so the line never becomes empty; if it is still too long, the cut
    // below shortens it.
    while (line->CountChildren() > 1) {
      CompositionNode* last = line->ChildAt(line->CountChildren() - 1);
      start -= last->length;
      if (start < target) {
        start += last->length;
        break;
      }
      line->RemoveChild(last);  // the owning list deletes it
    }
    CompositionNode* last = line->ChildAt(line->CountChildren() - 1);
    last->length = std::max(1, last->length - (start - target));
  }
  line->length = target;
  part->length = target;
}

// Shared by the three placing functions. The force flag reaches the progression twice, as a number
// and as a bool, and a length of 0 goes with chords that keep their own lengths. A null node is
// ignored.
void FillNode(Composition& composition, ChordProgression& progression, CompositionNode* node,
              int32_t length, bool force, RandomState* random) {
  if (node == nullptr) return;
  composition.UpdateLayout();
  // A timed progression replaces the node's children with its chords at
  // their own lengths.
  CompositionProgressionNode view(node, [node](int32_t, const ChordList& chords, float,
                                               const Scale*) {
    // The old children go first, so the names made below are chosen among the new chords only.
    node->DeleteChildren();
    CompositionProgressionNode inner(node);
    for (int32_t i = 0; i < chords.CountItems(); i++) {
      char name[128];
      node->MakeChildName(name, sizeof name);
      inner.AddChordChild(*chords.ItemAt(i), std::max(1, chords.ItemAt(i)->length), name);
    }
    return chords.CountItems();
  });
  int32_t numerator = 4, denominator = 4;
  view.EffectiveTimeSignature(&numerator, &denominator);
  progression.AssignToNode(view, length, 2 * numerator, force ? 1 : 0, force, random);
  composition.MarkStructureChanged();
  composition.UpdateLayout();
}

void Refresh(Composition& composition) {
  composition.MarkStructureChanged();
  composition.InvalidateTracks(0, Composition::kEndOfSong, true);
  composition.UpdateLayout();
}

}  // namespace

void FitProgressionToNode(Composition& composition, ChordProgression& progression,
                          CompositionNode* node, RandomState* random) {
  // The test is needed here because the node's length is read before FillNode can make its own
  // null check.
  if (node != nullptr) FillNode(composition, progression, node, node->length, true, random);
}

void FitProgressionToNodeLoose(Composition& composition, ChordProgression& progression,
                               CompositionNode* node, RandomState* random) {
  if (node != nullptr) FillNode(composition, progression, node, node->length, false, random);
}

// "The chords' own lengths": a timed progression keeps them with force off.
void PlaceProgressionInNode(Composition& composition, ChordProgression& progression,
                            CompositionNode* node, RandomState* random) {
  FillNode(composition, progression, node, 0, false, random);
}

void FillPartWithProgression(Composition& composition, CompositionNode* part, PString& message,
                             RandomState* random) {
  if (part == nullptr) {
    message += "Internal error: Part is NULL!\n";
    return;
  }
  SongInfo& song = composition.song;
  const int32_t source = song.progression_source;
  std::unique_ptr<ChordProgression> chosen;
  bool have_progression = false;
  if (source == kSourceLibrary || source == kSourceLibraryScale) {
    std::vector<const ChordProgression*> found;
    ChordProgressionDatabase* library = GlobalChordProgressionDatabase;
    for (int32_t i = 0; library != nullptr && i < library->CountProgressions(); i++) {
      const ChordProgression* p = library->ProgressionAt(i);
      // Single chords are no progression. A progression whose first chord is relative must fit the
      // song's scale, while one starting with an absolute chord passes without that test.
      if (p == nullptr || p->CountChords() < 2) continue;
      if (p->ChordAt(0)->relative && !RelativeFitsScale(*p, song.scale)) continue;
      found.push_back(p);
    }
    if (found.empty()) {
      message += source == kSourceLibrary ? "No relative progressions found in the browser?!\n"
                                          : "No absolute progressions found in the browser?!\n";
    } else {
      // A copy is taken because the assignment needs a progression it may change, and the
      // library's entries are const.
      chosen = std::make_unique<ChordProgression>(
          *found[size_t(RandomPick(int32_t(found.size()), random))]);
      have_progression = true;
    }
  } else if (source == kSourceOwnList || source == kSourceOwnListScale) {
    const int32_t count = song.progressions.CountItems();
    if (count == 0) {
      message += "Progression list is empty!\n";
    } else {
      chosen = std::make_unique<ChordProgression>(*song.progressions.ItemAt(RandomPick(count, random)));
      have_progression = true;
      if (source == kSourceOwnListScale && chosen->CountChords() > 0 &&
          chosen->ChordAt(0)->relative) {
        message +=
            "Progression list should not contain chords\nwith roman numeral notation otherwise "
            "the\nscale cannot be figured out.\n";
        // Pointer and flag are cleared together, so the code below falls back to the song's scale
        // and leaves the part's chords alone.
        chosen.reset();
        have_progression = false;
      }
    }
  }
  const bool derive = source == kSourceLibraryScale || source == kSourceOwnListScale;
  if (source == kSourceLibrary || source == kSourceOwnList || source == kSourceNone ||
      (derive && !have_progression))
    part->scale = song.scale;
  // When no scale fits, the part keeps the scale it had, and the chords are still placed.
  if (derive && have_progression) {
    Scale scale;
    if (ScaleForProgression(*chosen, scale)) {
      part->scale = scale;
    } else {
      message += "Not a single scale found for progression\n";
      message += chosen->Name();
    }
  }
  if (have_progression && chosen->CountChords() == 0)
    message += "No chord progression was found for this scale\n";
  // Applies to the whole composition, not just this part; InsertProgressionChords later reads it
  // to decide whether relative chords are resolved.
  composition.chord_mode = song.chord_flags & kChordFlagRelative;
  part->tempo = song.tempo;
  if (have_progression && chosen->CountChords() > 0 && part->CountChildren() > 0) {
    FitProgressionToNode(composition, *chosen, part->ChildAt(0), random);
  }
  Refresh(composition);
  // The part's position is read only now, after Refresh has brought the layout up to date.
  composition.InvalidateTracks(part->position, part->position + part->length, true);
}

CompositionNode* GeneratePart(Composition& composition, CompositionNode* selected,
                              PString& message, int32_t from, int32_t to, RandomState* random) {
  SongInfo& song = composition.song;
  CompositionNode* root = composition.GetRootNode();
  const int32_t bar = song.time_signature.BarLength();
  // Length in ticks: the selected range, or the bar count times the bar length. Reversed ranges
  // and negative counts give 0.
  const int32_t planned = song.length_mode == kLengthModeSelection
                              ? std::max(0, to - from)
                              : std::max(0, song.bar_count) * bar;
  const bool duplicate = song.new_part == 0 || song.part_mode == kPartModeDuplicate ||
                         song.regenerate_duplicate != 0;
  CompositionNode* part = nullptr;
  // Duplicating a selection: a new part over the selection's length takes
  // copies of the chord nodes there (copied before the part is added, so
  // that a selection reaching the end never takes in the new part).
  std::unique_ptr<Composition> selection;
  if (duplicate && song.length_mode == kLengthModeSelection) {
    selection = std::make_unique<Composition>();
    composition.CopyNodesToClipboard(from, to - from, selection.get());
  }
  // Without a selected node that has a parent, a duplicate request falls through to the fresh part
  // below.
  if (duplicate && song.length_mode != kLengthModeSelection && selected != nullptr &&
      selected->parent != nullptr) {
    CompositionNode* parent = selected->parent;
    part = selected->CloneTree();
    char name[128];
    parent->MakeChildName(name, sizeof name);
    part->SetName(name);
    parent->AddChild(part);
    part->tempo = song.tempo;
    part->time_signature = song.time_signature;
    if (song.part_mode == kPartModeFitLine) FitFirstLine(part, planned, message);
    // With regeneration on, the clone goes on to the fill step, which still skips part modes 1 and
    // 2.
    if (song.regenerate_duplicate == 0) {
      Refresh(composition);
      composition.RenderChords();
      return part;
    }
  } else {
    PString name = kGeneratedPartName;
    // Other length modes take the first free name: the plain one, then the same with 2, 3 and so
    // on. Length mode 0 and selection mode accept a repeated name.
    if (song.length_mode != 0 && song.length_mode != kLengthModeSelection)
      for (int32_t n = 2; NameTaken(root, name); n++) name = FormatString("%s %d", kGeneratedPartName, n);
    part = AddNode(root, name.Text(), planned);
    part->tempo = song.tempo;
    part->time_signature = song.time_signature;
    CompositionNode* line = AddNode(part, kGeneratedLineName, planned);
    char chord_name[128];
    line->MakeChildName(chord_name, sizeof chord_name);
    // One major chord spans the whole line, so the part has a chord even when no progression gets
    // placed.
    CompositionNode* chord = AddNode(line, chord_name, planned);
    chord->chord.SetToMajor();
    Refresh(composition);
    // Set only for a duplicate in selection mode. The refresh above must come first, because the
    // paste needs the new part's position.
    if (selection) {
      composition.PasteNodesOver(part->position, selection.get());
      return part;
    }
  }
  if (song.part_mode != kPartModeDuplicate && song.part_mode != kPartModeFitLine)
    FillPartWithProgression(composition, part, message, random);
  composition.RenderChords();
  return part;
}

// Works in two stages: the progression first fills the node, then its chords are copied out and
// placed one after another along the song from the node's position. Track phrases are anchored
// before the placing and reanchored after it, so both calls must enclose the loop.
void InsertProgressionChords(Composition& composition, ChordProgression& progression,
                             CompositionNode* node, RandomState* random) {
  if (node == nullptr) return;
  PlaceProgressionInNode(composition, progression, node, random);
  CompositionGuard guard(&composition);
  if (!guard.Entered()) return;
  composition.UpdateLayout();
  composition.AnchorTrackPhrases();
  // The filled children are taken first: placing the copies replaces them.
  // The copies inherit the scale in force where they land.
  struct Entry {
    Chord chord;
    int32_t length;
  };
  std::vector<Entry> entries;
  for (int32_t i = 0; i < node->CountChildren(); i++) {
    const CompositionNode* child = node->ChildAt(i);
    entries.push_back({child->chord, child->length});
  }
  // Kept in 64 bits so that adding lengths cannot overflow; it is narrowed only after the
  // end-of-song test. From position 100, lengths 480, 0 and 240 put chords at 100 and 580, the
  // empty one being skipped without moving on.
  int64_t running = node->position;
  for (Entry& entry : entries) {
    if (entry.length <= 0 || running >= Composition::kEndOfSong) continue;
    // The previous placement changed the tree, and the scale lookup below goes by position.
    composition.UpdateLayout();
    // With chord mode 0 a relative chord is turned into an absolute one, using the scale at the
    // tick where it lands rather than that of the source node.
    if (composition.chord_mode == 0 && entry.chord.relative) {
      Scale fallback;
      const Scale* in_force = composition.ScaleAt(int32_t(running), fallback);
      entry.chord.ResolveInScale(in_force != nullptr ? in_force : &fallback, false);
    }
    auto* chord_node = new CompositionNode();
    chord_node->chord = entry.chord;
    chord_node->length = entry.length;
    chord_node->marked = true;
    chord_node->tempo = kInheritedTempo;
    chord_node->time_signature = TimeSignature{0, 0};
    composition.PlaceNode(int32_t(running), chord_node);
    running += entry.length;
  }
  composition.UpdateLayout();
  composition.ReanchorTrackPhrases();
  composition.MarkStructureChanged();
  composition.InvalidateTracks(0, Composition::kEndOfSong, true);
  composition.InvalidateTracks(node->position, node->position + node->length, true);
  composition.UpdateLayout();
}
