// The drawing frame of the phrase editor: layout refresh, then the layers
// in their fixed order.

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/Lines.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/controls/UIFrameBox.h"

using namespace phrase_editor;

namespace {
constexpr int32_t kMinContentTicks = 128;
constexpr uint32_t kBorderDark = 0xff808080;
constexpr uint32_t kBorderLight = 0xffaaaaaa;
constexpr uint32_t kRgb = 0x00ffffff;
constexpr uint32_t kHalfAlpha = 0x80000000;
constexpr uint32_t kEditedTextDark = 0x80ffffff;
constexpr uint32_t kEditedTextLight = 0x80000000;
constexpr uint32_t kEditedBoxDark = 0x30ffffff;
constexpr uint32_t kEditedBoxLight = 0x30000000;
constexpr int32_t kDarkLuminance = 120;
constexpr float kEditedMarkInset = 8;

// Calls fn with a row and the y of its top edge, walking upward from the row below the bottom
// note, since a vertical offset lifts part of that row into view. fn runs before the frame_top
// test, so the row cut by the top edge is still drawn. With B 100, rho 10, bottom 48 and frame_top
// 75 it gets 47 at 100, 48 at 90, 49 at 80 and 50 at 70, then stops.
template <typename Fn>
void ForEachRow(float B, float rho, int16_t bottom, float frame_top, Fn fn) {
  // A row height of zero would never climb to frame_top, so the loop must not start; the negated
  // test turns NaN away too.
  if (!(rho > 0) || B + rho < frame_top) return;
  for (int32_t n = bottom - 1;; n++) {
    const float y = B - float(n - bottom + 1) * rho;
    fn(n, y);
    if (y < frame_top) break;
  }
}

// Segments of a region list across the visible range: from the first region
// that holds visible_start, each from the previous one's end.
template <typename Fn>
void ForEachRegionSegment(const std::vector<std::unique_ptr<HarmonyRegion>>& regions,
                          int32_t visible_start, int32_t visible_end, Fn fn) {
  size_t i = 0;
  for (; i < regions.size(); i++) {
    const HarmonyRegion& r = *regions[i];
    if (r.start <= visible_start && int64_t(visible_start) < int64_t(r.start) + r.length) break;
  }
  // Ends are summed in 64 bits because start plus length may pass the int32 range. A later
  // region's own start is not read, so a gap before it counts as part of it. Regions 0 to 480 and
  // 480 to 960 seen through 100 to 600 give 100 to 480 and 480 to 600.
  int64_t from = visible_start;
  for (; i < regions.size(); i++) {
    const HarmonyRegion& r = *regions[i];
    const int64_t end = int64_t(r.start) + r.length;
    const int64_t to = std::min<int64_t>(end, visible_end);
    fn(r, from, to);
    if (end >= visible_end) break;
    from = to;
  }
}

// Holds the phrase locks of every shown track for a scope; `ok` is false
// (and nothing is held) when one of them is bound to another thread.
class TrackLocks {
 public:
  // fHeld counts the locks taken so far, so a refusal at the third track leaves 2 to give back.
  // The list is kept by reference and must outlive this object unchanged.
  explicit TrackLocks(const std::vector<Track*>& tracks) : fTracks(tracks) {
    for (; fHeld < fTracks.size(); fHeld++)
      if (!fTracks[fHeld]->LockPhrases()) break;
    ok = fHeld == fTracks.size();
    if (!ok) Release();
  }
  ~TrackLocks() { Release(); }
  TrackLocks(const TrackLocks&) = delete;
  TrackLocks& operator=(const TrackLocks&) = delete;
  bool ok = false;

 private:
  // Unlocks in reverse order and leaves fHeld at 0, so the destructor does nothing when the
  // constructor has already given the locks back.
  void Release() {
    while (fHeld > 0) fTracks[--fHeld]->UnlockPhrases();
  }
  const std::vector<Track*>& fTracks;
  size_t fHeld = 0;
};
}  // namespace

// The values one drawing pass measures at its start: the frame, the tick
// area, the notes area (W by H inside the border b) and the rows' base.
struct UIPhraseEditor::FramePass {
  PRect F;
  float b = 0;
  float left = 0;
  float width = 0;
  float W = 0;
  float H = 0;
  // The height of a row, and below it the y of the lower edge of the bottom note's row.
  float rho = 0;
  float B = 0;
  float wide = 0;
};

// Stacking indexes of the instances drawn one after another: an instance at
// the same position as the previous one stacks on it. Kept across tracks
// (each track's lock is released by the time the next one draws).
class UIPhraseEditor::PhraseStacker {
 public:
  // Compares with the instance stacked just before and no other, so equal positions have to come
  // one after another. Positions 0, 0, 0, 480 get the indexes 0, 1, 2, 0.
  void Stack(PhraseInstance* instance) {
    const int32_t position = instance->GetPos();
    instance->stacking_index =
        (fHavePrevious && fPreviousPosition == position) ? fPreviousIndex + 1 : 0;
    fHavePrevious = true;
    fPreviousPosition = position;
    fPreviousIndex = instance->stacking_index;
  }

 private:
  bool fHavePrevious = false;
  int32_t fPreviousPosition = 0;
  int32_t fPreviousIndex = 0;
};

// A selected phrase held back until the others are drawn. The track is null when the editor shows
// its instances without tracks; otherwise its lock is taken again for the drawing.
struct UIPhraseEditor::DeferredPhrase {
  PhraseInstance* instance;
  Track* track;
};

void UIPhraseEditor::Draw(PBitmap& canvas) {
  DrawFrame(&canvas);
}

// Lays out first and paints afterwards, from back to front. The layout comes before the null test,
// so a call without a canvas only refreshes the measurements.
void UIPhraseEditor::DrawFrame(PBitmap* canvas) {
  FramePass p;
  LayoutFrame(&p);
  if (canvas == nullptr) return;
  PBitmap& c = *canvas;
  if ((background_color >> 24) != 0)
    FillCopy(c, p.F.left, p.F.top, p.left + 2 * p.b + p.W, p.F.top + 2 * p.b + p.H,
             Resolve(kRoleBackground));
  // Both ways out from here have to put this clip back, because the bitmap is the caller's.
  const PRect saved = c.bounds;
  c.bounds = c.bounds.Intersection(p.F);
  // Runs before the clip is cut to the notes area, which would remove the column. A pinned column
  // also moves the clip's left edge, and that carries over to the layers below.
  DrawKeyColumnLayer(c, p);
  // The overlap layout needs the locks of all shown tracks at once and is left out of this frame
  // if one is refused. The block gives them back before DrawPhrases, which locks tracks one at a
  // time.
  if (!(option_flags & (kOptCompact | kOptDiamonds))) {
    TrackLocks locks(tracks);
    if (locks.ok) UpdateOverlapLayout();
  }
  // Everything else stays inside the notes area.
  c.bounds = c.bounds.Intersection(
      PRect(p.left - p.wide, p.F.top, p.left + 2 * p.b + p.W, p.F.top + 2 * p.b + p.H));
  if (!c.bounds.IsValid() || c.bounds.Width() <= 0 || c.bounds.Height() <= 0) {
    c.bounds = saved;
    return;
  }
  UpdateNoteLabelFont();
  DrawRowShading(c, p);
  DrawWhiteKeyLines(c, p);
  DrawChordRows(c, p);
  DrawMarks(c, p);
  DrawUnderPhrases(c, p);
  DrawPhrases(c);
  // The border runs around the name column as well, so the wider clip must be back before it is
  // drawn.
  c.bounds = saved;
  DrawOverPhrases(c, p);
}

void UIPhraseEditor::LayoutFrame(FramePass* p) {
  const PRect F = Frame();
  const float b = geometry_.Border();
  TickArea(&p->left, &p->width);
  // While the frame stays put and no refit is pending this block is passed over, so a zoom set in
  // between is kept.
  if (geometry_.LayoutStale(F)) {
    if (option_flags & kOptFitZoom) geometry_.SetZoomForWidth(p->width);
    if (option_flags & kOptFitHeight) {
      geometry_.SetFixedHeight(F.Height());
      // A negative user height means none was chosen. A frame 400 high with a border of 2 and a
      // fitted range of 48 to 72 asks for 396 / 25 = 15.84 pixels a row.
      if (geometry_.UserRowHeight() < 0)
        ApplyRowHeight((F.Height() - 2 * b) /
                       float(geometry_.FittedTopNote() - geometry_.FittedBottomNote() + 1));
    }
    geometry_.LayoutDone(F);
  }
  // The content size is measured before a first fit of the rows below.
  const float W =
      Nearest(float(std::max<int64_t>(kMinContentTicks,
                                      int64_t(geometry_.VisibleEnd()) - geometry_.VisibleStart())) *
              geometry_.Zoom() / kTicksPerBeat);
  const float H = geometry_.FixedHeight() > 0
                      ? geometry_.FixedHeight() - 2 * b
                      : float(std::max<int32_t>(geometry_.MinRows(),
                                                geometry_.TopNote() - geometry_.BottomNote() + 1)) *
                            geometry_.RowHeight();
  // A top note of 0 is taken as not fitted yet. If a track's lock is refused it stays 0, and the
  // next layout tries again.
  if (geometry_.TopNote() == 0) {
    TrackLocks locks(tracks);
    if (locks.ok) FitNoteRange();
  }
  geometry_.SetContentSize(W, H);
  p->F = F;
  p->b = b;
  p->W = W;
  p->H = H;
  // Read after the fitting, which may change the row height and the offset B is built from; W and
  // H still hold the earlier measure.
  p->rho = geometry_.RowHeight();
  p->B = geometry_.RowsBase(F);
  p->wide = (option_flags & kOptWideLeft) ? kWideLeft : 0;
}

void UIPhraseEditor::DrawKeyColumnLayer(PBitmap& c, const FramePass& p) {
  if (!(option_flags & kOptNameColumn) || (option_flags & (kOptCompact | kOptNoRows))) return;
  const uint32_t text = Resolve(kRoleSelectedLabel);
  const float column = geometry_.NameColumnWidth();
  // Pinned, the column stays at the parent's left edge wherever this frame lies. The x passed is
  // the column's right edge in both calls.
  if ((option_flags & kOptPinnedColumn) && Parent() != nullptr) {
    const float pinned = Parent()->Frame().left + column;
    DrawKeyboardColumn(c, pinned, p.F.top, column, text);
    // Narrows the clip so that the following layers do not paint over the pinned column.
    if (pinned > c.bounds.left) c.bounds.left = pinned;
  } else {
    DrawKeyboardColumn(c, p.left - p.wide, p.F.top, column, text);
  }
}

bool UIPhraseEditor::PlainRows() const {
  return !(option_flags & (kOptCompact | kOptNoRows | kOptDiamonds));
}

// Paints at most one of three shadings: scale regions, else alternate rows with kOptDiamonds, else
// black or white keys. The scale case requires PlainRows, so the diamond view is striped even with
// a scale mode set.
void UIPhraseEditor::DrawRowShading(PBitmap& c, const FramePass& p) {
  const uint32_t shaded = Resolve(kRoleShadedKey);
  const float rho = p.rho;
  const float left = p.left;
  const float right = p.left + 2 * p.b + p.W;
  const int32_t scale_shading = regions_.ScaleShading();
  if (scale_shading != 0 && rho >= 3 && PlainRows()) {
    ForEachRegionSegment(
        regions_.Scales(), geometry_.VisibleStart(), geometry_.VisibleEnd(),
        [&](const HarmonyRegion& r, int64_t from, int64_t to) {
          const float x0 = geometry_.TickOffset(from);
          const float x1 = geometry_.TickOffset(to);
          ForEachRow(p.B, rho, geometry_.BottomNote(), p.F.top, [&](int32_t n, float y) {
            // marks is indexed by pitch class and nonzero for members of the scale. Mode 1 shades
            // the rows in the scale, mode 2 those outside it.
            const bool in = r.marks[PitchClassOf(n)] != 0;
            if ((scale_shading == 2 && !in) || (scale_shading == 1 && in))
              FillCopy(c, left + 1 + x0, y + 1, left + 1 + x1, y + rho - 1, shaded);
          });
        });
  } else if (rho >= 4 && (option_flags & kOptDiamonds)) {
    ForEachRow(p.B, rho, geometry_.BottomNote(), p.F.top, [&](int32_t n, float y) {
      if (n & 1) FillCopy(c, left + 1, y, right, y + rho, shaded);
    });
  } else if (rho >= 4 && (option_flags & (kOptShadeBlackKeys | kOptShadeWhiteKeys)) &&
             PlainRows()) {
    ForEachRow(p.B, rho, geometry_.BottomNote(), p.F.top, [&](int32_t n, float y) {
      const bool black = IsBlackRow(n);
      if ((black && (option_flags & kOptShadeBlackKeys)) ||
          (!black && (option_flags & kOptShadeWhiteKeys)))
        FillCopy(c, left + 1, y, right, y + rho, shaded);
    });
  }
}

// Between n and n + 1 when n + 1 is a white key (pitch classes of negative
// rows counted upward from C).
void UIPhraseEditor::DrawWhiteKeyLines(PBitmap& c, const FramePass& p) {
  // Scale shading replaces these lines. The limit of 4 on the row height also makes y fall on each
  // step, which ends the loop below.
  if (!(option_flags & kOptWhiteKeyLines) || p.rho < 4 ||
      (option_flags & (kOptCompact | kOptNoRows)) || regions_.ScaleShading() != 0)
    return;
  const uint32_t shaded = Resolve(kRoleShadedKey);
  const int16_t bottom = geometry_.BottomNote();
  for (int32_t n = bottom;; n++) {
    const float y = p.B - float(n - bottom + 1) * p.rho;
    if (y < p.F.top) break;
    // y is the edge between rows n and n + 1. From bottom note 48 the edge to 49, a C sharp, gets
    // no line; the next edge does, because 50 is a D.
    if (!IsBlackRow(n + 1)) FillCopy(c, p.left + 1, y, p.left + 2 * p.b + p.W, y + 1, shaded);
  }
}

// Colours the rows of a chord region by rank. With bass 36, notes 48, 52 and 55 and their pitch
// classes marked, row 36 gets the bass colour, 48 the chord note colour, 60 the bass class colour
// and 64 the chord class colour.
void UIPhraseEditor::DrawChordRows(PBitmap& c, const FramePass& p) {
  if (regions_.ChordShading() == 0 || p.rho < 3 || !PlainRows()) return;
  const uint32_t note_role = Resolve(kRoleChordNoteRow);
  const uint32_t bass_role = Resolve(kRoleBassRow);
  const uint32_t class_role = Resolve(kRoleChordClassRow);
  const uint32_t bass_class_role = Resolve(kRoleBassClassRow);
  ForEachRegionSegment(
      regions_.Chords(), geometry_.VisibleStart(), geometry_.VisibleEnd(),
      [&](const HarmonyRegion& r, int64_t from, int64_t to) {
        const float x0 = geometry_.TickOffset(from);
        const float x1 = geometry_.TickOffset(to);
        ForEachRow(p.B, p.rho, geometry_.BottomNote(), p.F.top, [&](int32_t n, float y) {
          if (r.marks[PitchClassOf(n)] == 0) return;
          uint32_t color = class_role;
          if (n == r.bass)
            color = bass_role;
          else if (r.bass >= 0 && PitchClassOf(n) == PitchClassOf(r.bass))
            color = bass_class_role;
          // Runs last so that a note listed in the chord replaces the class colours, while the
          // bass row keeps its own. At most seven notes are read.
          if (n != r.bass)
            for (int32_t k = 0; k < std::min(7, r.note_count); k++)
              if (r.notes[k] == n) color = note_role;
          FillCopy(c, p.left + 1 + x0, y + 1, p.left + 1 + x1, y + p.rho - 1, color);
        });
      });
}

// The beat grid, the current colour region and the cursor line.
void UIPhraseEditor::DrawMarks(PBitmap& c, const FramePass& p) {
  const PRect& F = p.F;
  if (option_flags & kOptBeatGrid)
    DrawBeatGrid(c, PRect(p.left, F.top, p.left + p.width, F.bottom), geometry_.Zoom(),
                 GridLineStep(), (option_flags & kOptDarkGrid) != 0);
  const ColorRegion* region = regions_.CurrentColor();
  if (p.rho >= 3 && (option_flags & (kOptRegionHighlight | kOptRegionHover)) && region != nullptr) {
    const int64_t s = region->start;
    const int64_t e = s + region->length;
    FillBlended(
        c, p.left + 1 + geometry_.TickOffset(std::max<int64_t>(s, geometry_.VisibleStart())),
        F.top + 1, p.left + 1 + geometry_.TickOffset(std::min<int64_t>(e, geometry_.VisibleEnd())),
        F.bottom - 1, regions_.HighlightColor());
  }
  if (option_flags & kOptCursor) {
    const float x = p.left + geometry_.TickOffset(cursor_tick);
    const uint32_t color = Resolve(kRoleCursor);
    const uint32_t side = (color & kRgb) | kHalfAlpha;
    const float top = F.top + p.b;
    FillCopy(c, x, top, x + 1, top + p.H, color);
    FillBlended(c, x - 1, top, x, top + p.H, side);
    FillBlended(c, x + 1, top, x + 2, top + p.H, side);
  }
}

// The envelope layers look at the first track alone; an empty list or a leading audio track gives
// null, and the callers then draw no envelope.
Track* UIPhraseEditor::EnvelopeTrack() const {
  Track* first = tracks.empty() ? nullptr : tracks[0];
  return first != nullptr && first->GetKind() != Track::kAudioTrack ? first : nullptr;
}

// The first track's envelope (modes 1 and 4) and the rubber band.
void UIPhraseEditor::DrawUnderPhrases(PBitmap& c, const FramePass& p) {
  Track* first_track = EnvelopeTrack();
  if ((edit_mode == 1 || edit_mode == 4) && show_envelope && first_track != nullptr) {
    PhraseProcessor* own = first_track->PhraseEnvelope();
    Composition* composition = first_track->GetComposition();
    DrawEnvelope(c, first_track->HasOwnEnvelope() || composition == nullptr
                        ? own
                        : composition->GlobalPhraseEnvelope());
  }
  if (mouse_.BandShown()) {
    const float x0 = mouse_.BandX0(), y0 = mouse_.BandY0(), x1 = mouse_.BandX1(),
                y1 = mouse_.BandY1();
    // The corners may come in either order, so min and max sort them. The x values count from the
    // frame's left edge, while the y values are used as they are.
    FillBlended(c, p.F.left + std::min(x0, x1), std::min(y0, y1), p.F.left + std::max(x0, x1),
                std::max(y0, y1), Resolve(kRoleRubberBand));
  }
}

// Selected phrases last, without the overlap layout.
void UIPhraseEditor::DrawPhrases(PBitmap& c) {
  std::vector<DeferredPhrase> deferred;
  PhraseStacker stacker;
  if (tracks.empty()) {
    // An instance that merely touches an end of the visible range still counts as in view here,
    // unlike in InstanceInView.
    for (PhraseInstance* instance : instances) {
      if (instance == nullptr) continue;
      const int64_t position = instance->GetPos();
      if (position + instance->GetLeadIn() > geometry_.VisibleEnd() ||
          position + instance->GetEffectiveLengthCached() < geometry_.VisibleStart())
        continue;
      stacker.Stack(instance);
      if (Deferrable(instance))
        deferred.push_back({instance, nullptr});
      else
        DrawPhraseInstance(c, instance, nullptr);
    }
  } else {
    for (Track* track : tracks) {
      if (track->GetMuteState() == kMutedState) continue;
      // Read anew for each track, which is why DrawTrackPhrasesTwoPass must set kOptTwoPass again
      // before it returns.
      if (!(option_flags & kOptTwoPass)) {
        DrawTrackPhrases(c, track, &stacker, &deferred);
        continue;
      }
      DrawTrackPhrasesTwoPass(c, track, &stacker, &deferred);
    }
  }
  if (overlap_mode == 0) {
    for (const DeferredPhrase& d : deferred) {
      // The pass that collected the phrase has released its track, so the lock is taken again for
      // each one; a phrase whose track refuses is not drawn.
      if (d.track != nullptr && !d.track->LockPhrases()) continue;
      DrawPhraseInstance(c, d.instance, d.track);
      if (d.track != nullptr) d.track->UnlockPhrases();
    }
  }
}

bool UIPhraseEditor::Deferrable(PhraseInstance* instance) const {
  return overlap_mode == 0 && instance->selected;
}

// Both comparisons are strict: a phrase at 960 with length 480 is out of view when the visible
// range starts at 1440. The 64-bit position keeps the sums from overflowing.
bool UIPhraseEditor::InstanceInView(PhraseInstance* instance) const {
  const int64_t position = instance->GetPos();
  return position + instance->GetLeadIn() < geometry_.VisibleEnd() &&
         position + instance->GetEffectiveLengthCached() > geometry_.VisibleStart();
}

void UIPhraseEditor::DrawTrackPhrases(PBitmap& c, Track* track, PhraseStacker* stacker,
                                      std::vector<DeferredPhrase>* deferred) {
  if (!track->LockPhrases()) return;
  for (int32_t i = 0; i < track->CountPhrases(); i++) {
    PhraseInstance* instance = track->PhraseAt(i);
    if (!InstanceInView(instance)) continue;
    stacker->Stack(instance);
    if (Deferrable(instance))
      deferred->push_back({instance, track});
    else
      DrawPhraseInstance(c, instance, track);
  }
  track->UnlockPhrases();
}

// A first pass (unmuted tracks, unless the composition skips it) draws with
// kOptFirstPass, the second without; only the first pass stacks.
void UIPhraseEditor::DrawTrackPhrasesTwoPass(PBitmap& c, Track* track, PhraseStacker* stacker,
                                             std::vector<DeferredPhrase>* deferred) {
  Composition* composition = track->GetComposition();
  bool first_pass = false;
  // The lock is tested last so that it is not taken when the mute state or the composition already
  // rules the pass out.
  if (track->GetMuteState() == 0 && (composition == nullptr || composition->skip_first_pass == 0) &&
      track->LockPhrases()) {
    first_pass = true;
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* instance = track->PhraseAt(i);
      if (!InstanceInView(instance)) continue;
      stacker->Stack(instance);
      if (Deferrable(instance)) {
        deferred->push_back({instance, track});
        continue;
      }
      option_flags |= kOptFirstPass;
      DrawPhraseInstance(c, instance, track);
    }
    track->UnlockPhrases();
  }
  // kOptTwoPass goes too, so the second pass draws with the flags of a single pass view; it is put
  // back at the end for the next track.
  option_flags &= ~(kOptFirstPass | kOptTwoPass);
  if (track->LockPhrases()) {
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* instance = track->PhraseAt(i);
      if (!InstanceInView(instance)) continue;
      if (Deferrable(instance)) {
        // A first pass has already queued the selected phrases in view; adding them again would
        // draw them twice.
        if (!first_pass) deferred->push_back({instance, track});
        continue;
      }
      DrawPhraseInstance(c, instance, track);
    }
    track->UnlockPhrases();
  }
  option_flags |= kOptTwoPass;
}

// Envelopes over the phrases (modes 10 and 11), the border and the
// "Edited" mark.
void UIPhraseEditor::DrawOverPhrases(PBitmap& c, const FramePass& p) {
  Track* first_track = EnvelopeTrack();
  // Mode 10 shows the composition's global envelope, falling back to the track's when there is no
  // composition; mode 11 shows the track's.
  if ((edit_mode == 10 || edit_mode == 11) && first_track != nullptr) {
    PhraseProcessor* own = first_track->HasOwnEnvelope() ? first_track->PhraseEnvelope()
                                                         : first_track->EffectivePhraseEnvelope();
    Composition* composition = first_track->GetComposition();
    DrawEnvelope(
        c, edit_mode == 10 && composition != nullptr ? composition->GlobalPhraseEnvelope() : own);
  }
  const PRect& F = p.F;
  const float b = p.b;
  if (option_flags & kOptBorder) {
    float r = F.left + 2 * b + geometry_.NameColumnWidth() + p.W;
    if ((option_flags & kOptNameColumn) && (option_flags & kOptCompact)) r += kCompactNameColumn;
    r += p.wide;
    const float bottom = F.top + 2 * b + p.H;
    // The order settles the corners: the left edge covers the start of the light bottom one, and
    // the right edge covers the end of the dark top one.
    FillCopy(c, F.left, F.top, r, F.top + b, kBorderDark);
    FillCopy(c, F.left, F.top + b + p.H, r, bottom, kBorderLight);
    FillCopy(c, F.left, F.top, F.left + b, bottom, kBorderDark);
    FillCopy(c, r - b, F.top, r, bottom, kBorderLight);
  }
  DrawEditedMark(c, p);
}

// The mark of a single phrase whose generated notes were changed by hand.
void UIPhraseEditor::DrawEditedMark(PBitmap& c, const FramePass& p) {
  if (edit_mode == 3 || !tracks.empty() || instances.size() != 1 || instances[0] == nullptr ||
      !(instances[0]->phrase_def.flags & PhraseDef::kEdited))
    return;
  const bool dark = Luminance(Resolve(kRoleBackground)) < kDarkLuminance;
  PStyledText text("[b]Edited[/b]", PFontManager::DefaultFont(),
                   dark ? kEditedTextDark : kEditedTextLight);
  int32_t tw = 0, th = 0;
  text.GetSize(&tw, &th);
  float x0 = p.F.left + p.b;
  if ((option_flags & kOptNameColumn) && (option_flags & kOptCompact))
    x0 += kCompactNameColumn;
  else if (option_flags & kOptNameColumn)
    x0 += geometry_.NameColumnWidth();
  x0 += p.wide;
  PFont* font = PFontManager::DefaultFont();
  const float line =
      font != nullptr ? float(font->GetHeight(nullptr, nullptr, nullptr)) : float(th);
  // The box is wider than the text by the text's height, half of it on either side: a text 40 wide
  // and 12 high gets a box of 52 and starts 6 pixels in.
  const PRect box(x0 + kEditedMarkInset, p.F.top + kEditedMarkInset,
                  x0 + kEditedMarkInset + float(tw + th), p.F.top + kEditedMarkInset + line);
  DrawFrameBox(&c, box, 0, 0, int32_t(box.Height()) >> 1, dark ? kEditedBoxDark : kEditedBoxLight,
               0, false, false);
  text.Draw(c, PPoint(box.left + std::floor((box.Width() - float(tw)) * 0.5f),
                      box.top + std::floor((box.Height() - float(th)) * 0.5f)));
}

// Draws the envelope's first parameter as a curve over the note rows, reading its values as note
// numbers. The pair cx, cy is the end of the curve so far, and each point in view adds a line from
// there.
void UIPhraseEditor::DrawEnvelope(PBitmap& canvas, PhraseProcessor* envelope) {
  if (envelope == nullptr || envelope->CountParams() == 0) return;
  const float rho = geometry_.RowHeight();
  // The line thickens with the rows: rows of 10 pixels give 5, rows of 6 give 3, rows up to 3 give
  // 1. Dots are twice as wide, but at least 5.
  const float l = rho > 9 ? 5 : rho > 7 ? 4 : rho > 5 ? 3 : rho > 3 ? 2 : 1;
  const float d = std::max(5.0f, 2 * l);
  float left = 0;
  TickArea(&left, nullptr);
  const PRect F = Frame();
  // The same base as the geometry's RowsBase, so the curve lines up with the rows.
  const float B = F.bottom - geometry_.Border() - float(geometry_.VerticalOffset());
  const float xr = left + 2 * geometry_.Border() +
                   Nearest(float(WholeBeats(geometry_.VisibleStart(), geometry_.VisibleEnd())) *
                           geometry_.Zoom());
  // A value lands on the lower edge of its note's row: with B 400, bottom note 48 and rows of 10,
  // 60 gives 400 - 120 = 280.
  auto Y = [&](float v) {
    return std::floor(B - (v - float(geometry_.BottomNote())) * rho + 0.5f);
  };
  auto X = [&](int64_t t) {
    return Nearest(float(t - geometry_.VisibleStart()) * geometry_.Zoom() / kTicksPerBeat);
  };
  uint32_t line_color = 0xffcccccc;
  uint32_t dot_color = 0xffcccccc;
  if (edit_mode == 10) {
    line_color = 0xff000000;
    dot_color = 0xff008fff;
  } else if (edit_mode == 11) {
    const bool own = !tracks.empty() && tracks[0]->HasOwnEnvelope();
    line_color = own ? SetSaturation(uint32_t(tracks[0]->GetColor()), 255) : 0xff000000;
    dot_color = 0xff000000;
  }
  // Points outside the view are skipped, so the curve's height at both edges is asked for
  // separately.
  const float vs = envelope->GetParamValue(0, geometry_.VisibleStart());
  const float ve = envelope->GetParamValue(0, geometry_.VisibleEnd());
  float cx = left;
  float cy = Y(vs);
  // False while cx, cy is the view's left edge and not a curve point, so no dot appears there.
  bool dots = false;
  const ProcessorParam* param = envelope->ParamAt(0);
  for (int32_t i = 0; i < param->CurvePointCount(); i++) {
    const AutomationPoint& p = param->CurvePointAt(i);
    if (p.tick < geometry_.VisibleStart()) continue;
    if (p.tick == geometry_.VisibleStart()) {
      cx = left;
      cy = Y(p.value);
      dots = true;
      continue;
    }
    // Relies on the points being in ascending tick order, since the first one past the visible end
    // stops the loop.
    if (p.tick > geometry_.VisibleEnd()) break;
    const float x = std::floor(left + X(p.tick));
    DrawLine(canvas, cx, cy, x, Y(p.value), line_color, int32_t(l), kFillCopy);
    // The dot of the previous point waits until the line leaving it is drawn, so it lies over both
    // lines that meet there.
    if (dots) FillShadedCircle(canvas, cx, cy, d * 0.5f, dot_color, true);
    cx = x;
    cy = Y(p.value);
    dots = true;
    if (p.tick == geometry_.VisibleEnd()) return;
  }
  // Reached with no points in view too, giving a single line from the value at the start to the
  // value at the end.
  DrawLine(canvas, cx, cy, xr, Y(ve), line_color, int32_t(l), kFillCopy);
  if (dots) FillShadedCircle(canvas, cx, cy, d * 0.5f, dot_color, true);
}
