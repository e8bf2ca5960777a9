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
#include "music/views/phraseeditor/PhraseEditorPixels.h"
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

template <typename Fn>
void ForEachRow(float B, float rho, int16_t bottom, float frame_top, Fn fn) {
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
  void Release() {
    while (fHeld > 0) fTracks[--fHeld]->UnlockPhrases();
  }
  const std::vector<Track*>& fTracks;
  size_t fHeld = 0;
};
}  // namespace

void UIPhraseEditor::Draw(PBitmap& canvas) {
  DrawFrame(&canvas);
}

void UIPhraseEditor::DrawFrame(PBitmap* canvas) {
  const PRect F = Frame();
  const float b = border;
  float left = 0;
  float width = 0;
  TickArea(&left, &width);

  // 1. Layout refresh.
  if (F.left != last_frame.left || F.top != last_frame.top || F.right != last_frame.right ||
      F.bottom != last_frame.bottom || refit_pending) {
    if (option_flags & kOptFitZoom)
      zoom = std::min(width / float(WholeBeats(visible_start, visible_end)), float(max_zoom));
    if (option_flags & kOptFitHeight) {
      fixed_height = F.Height();
      if (user_row_height < 0)
        ApplyRowHeight((F.Height() - 2 * b) / float(fitted_top_note - fitted_bottom_note + 1));
    }
    last_frame = F;
    refit_pending = 0;
  }
  // 2. Content size.
  const float W =
      Nearest(float(std::max<int64_t>(kMinContentTicks, int64_t(visible_end) - visible_start)) *
              zoom / kTicksPerBeat);
  const float H = fixed_height > 0
                      ? fixed_height - 2 * b
                      : float(std::max<int32_t>(min_rows, top_note - bottom_note + 1)) * row_height;
  if (top_note == 0) {
    TrackLocks locks(tracks);
    if (locks.ok) FitNoteRange();
  }
  content_width = W;
  content_height = H;
  if (canvas == nullptr) return;
  PBitmap& c = *canvas;
  const float rho = row_height;
  const float B = F.bottom - b - float(vertical_offset);
  const float wide = (option_flags & kOptWideLeft) ? kWideLeft : 0;
  auto X = [&](int64_t t) { return Nearest(float(t - visible_start) * zoom / kTicksPerBeat); };

  // 4. Background.
  if ((background_color >> 24) != 0)
    FillCopy(c, F.left, F.top, left + 2 * b + W, F.top + 2 * b + H, Resolve(kRoleBackground));
  // 5. Clip to the frame.
  const PRect saved = c.bounds;
  c.bounds = c.bounds.Intersection(F);
  // 6. Key column.
  if ((option_flags & kOptNameColumn) && !(option_flags & (kOptCompact | kOptNoRows))) {
    const uint32_t text = Resolve(kRoleSelectedLabel);
    if ((option_flags & kOptPinnedColumn) && Parent() != nullptr) {
      const float pinned = Parent()->Frame().left + name_column_width;
      DrawKeyboardColumn(c, pinned, F.top, name_column_width, text);
      if (pinned > c.bounds.left) c.bounds.left = pinned;
    } else {
      DrawKeyboardColumn(c, left - wide, F.top, name_column_width, text);
    }
  }
  // 7. Overlap layout.
  if (!(option_flags & (kOptCompact | kOptDiamonds))) {
    TrackLocks locks(tracks);
    if (locks.ok) UpdateOverlapLayout();
  }
  // 8. Clip to the content.
  c.bounds = c.bounds.Intersection(PRect(left - wide, F.top, left + 2 * b + W, F.top + 2 * b + H));
  if (!c.bounds.IsValid() || c.bounds.Width() <= 0 || c.bounds.Height() <= 0) {
    c.bounds = saved;
    return;
  }
  // 9. Label font.
  UpdateNoteLabelFont();
  // 10. Row shading.
  const uint32_t shaded = Resolve(kRoleShadedKey);
  const bool plain_rows = !(option_flags & (kOptCompact | kOptNoRows | kOptDiamonds));
  if (scale_shading != 0 && rho >= 3 && plain_rows) {
    ForEachRegionSegment(scale_regions, visible_start, visible_end,
                         [&](const HarmonyRegion& r, int64_t from, int64_t to) {
                           const float x0 = X(from);
                           const float x1 = X(to);
                           ForEachRow(B, rho, bottom_note, F.top, [&](int32_t n, float y) {
                             const bool in = r.marks[PitchClassOf(n)] != 0;
                             if ((scale_shading == 2 && !in) || (scale_shading == 1 && in))
                               FillCopy(c, left + 1 + x0, y + 1, left + 1 + x1, y + rho - 1,
                                        shaded);
                           });
                         });
  } else if (rho >= 4 && (option_flags & kOptDiamonds)) {
    ForEachRow(B, rho, bottom_note, F.top, [&](int32_t n, float y) {
      if (n & 1) FillCopy(c, left + 1, y, left + 2 * b + W, y + rho, shaded);
    });
  } else if (rho >= 4 && (option_flags & (kOptShadeBlackKeys | kOptShadeWhiteKeys)) && plain_rows) {
    ForEachRow(B, rho, bottom_note, F.top, [&](int32_t n, float y) {
      const bool black = IsBlackRow(n);
      if ((black && (option_flags & kOptShadeBlackKeys)) ||
          (!black && (option_flags & kOptShadeWhiteKeys)))
        FillCopy(c, left + 1, y, left + 2 * b + W, y + rho, shaded);
    });
  }
  // 11. White-key lines, between n and n + 1 when n + 1 is a white key
  // (pitch classes of negative rows counted upward from C).
  if ((option_flags & kOptWhiteKeyLines) && rho >= 4 &&
      !(option_flags & (kOptCompact | kOptNoRows)) && scale_shading == 0) {
    for (int32_t n = bottom_note;; n++) {
      const float y = B - float(n - bottom_note + 1) * rho;
      if (y < F.top) break;
      if (!IsBlackRow(n + 1)) FillCopy(c, left + 1, y, left + 2 * b + W, y + 1, shaded);
    }
  }
  // 12. Chord-region rows.
  if (chord_shading != 0 && rho >= 3 && plain_rows) {
    const uint32_t note_role = Resolve(kRoleChordNoteRow);
    const uint32_t bass_role = Resolve(kRoleBassRow);
    const uint32_t class_role = Resolve(kRoleChordClassRow);
    const uint32_t bass_class_role = Resolve(kRoleBassClassRow);
    ForEachRegionSegment(chord_regions, visible_start, visible_end,
                         [&](const HarmonyRegion& r, int64_t from, int64_t to) {
                           const float x0 = X(from);
                           const float x1 = X(to);
                           ForEachRow(B, rho, bottom_note, F.top, [&](int32_t n, float y) {
                             if (r.marks[PitchClassOf(n)] == 0) return;
                             uint32_t color = class_role;
                             if (n == r.bass)
                               color = bass_role;
                             else if (r.bass >= 0 && PitchClassOf(n) == PitchClassOf(r.bass))
                               color = bass_class_role;
                             if (n != r.bass)
                               for (int32_t k = 0; k < std::min(7, r.note_count); k++)
                                 if (r.notes[k] == n) color = note_role;
                             FillCopy(c, left + 1 + x0, y + 1, left + 1 + x1, y + rho - 1, color);
                           });
                         });
  }
  // 13. Beat grid.
  if (option_flags & kOptBeatGrid)
    DrawBeatGrid(c, PRect(left, F.top, left + width, F.bottom), zoom, GridLineStep(),
                 (option_flags & kOptDarkGrid) != 0);
  // 14. Current colour region.
  if (rho >= 3 && (option_flags & (kOptRegionHighlight | kOptRegionHover)) && current_region >= 0 &&
      !color_regions.empty()) {
    const ColorRegion& r =
        color_regions[size_t(std::min<int32_t>(current_region, int32_t(color_regions.size()) - 1))];
    const int64_t s = r.start;
    const int64_t e = s + r.length;
    FillBlended(c, left + 1 + X(std::max<int64_t>(s, visible_start)), F.top + 1,
                left + 1 + X(std::min<int64_t>(e, visible_end)), F.bottom - 1,
                region_highlight_color);
  }
  // 15. Cursor line.
  if (option_flags & kOptCursor) {
    const float x = left + X(cursor_tick);
    const uint32_t color = Resolve(kRoleCursor);
    const uint32_t side = (color & kRgb) | kHalfAlpha;
    FillCopy(c, x, F.top + b, x + 1, F.top + b + H, color);
    FillBlended(c, x - 1, F.top + b, x, F.top + b + H, side);
    FillBlended(c, x + 1, F.top + b, x + 2, F.top + b + H, side);
  }
  // 16. The first track's envelope under the phrases (modes 1 and 4).
  Track* first_track = tracks.empty() ? nullptr : tracks[0];
  const bool envelope_track =
      first_track != nullptr && first_track->GetKind() != Track::kAudioTrack;
  if ((edit_mode == 1 || edit_mode == 4) && show_envelope && envelope_track) {
    PhraseProcessor* own = first_track->PhraseEnvelope();
    Composition* composition = first_track->GetComposition();
    DrawEnvelope(c, first_track->HasOwnEnvelope() || composition == nullptr
                        ? own
                        : composition->GlobalPhraseEnvelope());
  }
  // 17. Rubber band.
  if (selection_rect[0] >= 0) {
    const float x0 = selection_rect[0], y0 = selection_rect[1], x1 = selection_rect[2],
                y1 = selection_rect[3];
    FillBlended(c, F.left + std::min(x0, x1), std::min(y0, y1), F.left + std::max(x0, x1),
                std::max(y0, y1), Resolve(kRoleRubberBand));
  }
  // 18. Phrases, selected ones last without the overlap layout.
  struct Deferred {
    PhraseInstance* instance;
    Track* track;
  };
  std::vector<Deferred> deferred;
  // The last instance that passed, by its position and stacking index (kept
  // here: its track's lock is released by the time the next track draws).
  bool have_previous = false;
  int32_t previous_position = 0;
  int32_t previous_index = 0;
  auto stack = [&](PhraseInstance* instance) {
    const int32_t position = instance->GetPos();
    instance->stacking_index =
        (have_previous && previous_position == position) ? previous_index + 1 : 0;
    have_previous = true;
    previous_position = position;
    previous_index = instance->stacking_index;
  };
  auto deferrable = [&](PhraseInstance* instance) {
    return overlap_mode == 0 && instance->selected;
  };
  if (tracks.empty()) {
    for (PhraseInstance* instance : instances) {
      if (instance == nullptr) continue;
      const int64_t position = instance->GetPos();
      if (position + instance->GetLeadIn() > visible_end ||
          position + instance->GetEffectiveLengthCached() < visible_start)
        continue;
      stack(instance);
      if (deferrable(instance))
        deferred.push_back({instance, nullptr});
      else
        DrawPhraseInstance(c, instance, nullptr);
    }
  } else {
    for (Track* track : tracks) {
      if (track->GetMuteState() == kMutedState) continue;
      auto passes = [&](PhraseInstance* instance) {
        const int64_t position = instance->GetPos();
        return position + instance->GetLeadIn() < visible_end &&
               position + instance->GetEffectiveLengthCached() > visible_start;
      };
      if (!(option_flags & kOptTwoPass)) {
        if (!track->LockPhrases()) continue;
        for (int32_t i = 0; i < track->CountPhrases(); i++) {
          PhraseInstance* instance = track->PhraseAt(i);
          if (!passes(instance)) continue;
          stack(instance);
          if (deferrable(instance))
            deferred.push_back({instance, track});
          else
            DrawPhraseInstance(c, instance, track);
        }
        track->UnlockPhrases();
        continue;
      }
      Composition* composition = track->GetComposition();
      bool first_pass = false;
      if (track->GetMuteState() == 0 &&
          (composition == nullptr || composition->skip_first_pass == 0) && track->LockPhrases()) {
        first_pass = true;
        for (int32_t i = 0; i < track->CountPhrases(); i++) {
          PhraseInstance* instance = track->PhraseAt(i);
          if (!passes(instance)) continue;
          stack(instance);
          if (deferrable(instance)) {
            deferred.push_back({instance, track});
            continue;
          }
          option_flags |= kOptFirstPass;
          DrawPhraseInstance(c, instance, track);
        }
        track->UnlockPhrases();
      }
      option_flags &= ~(kOptFirstPass | kOptTwoPass);
      if (track->LockPhrases()) {
        for (int32_t i = 0; i < track->CountPhrases(); i++) {
          PhraseInstance* instance = track->PhraseAt(i);
          if (!passes(instance)) continue;
          if (deferrable(instance)) {
            if (!first_pass) deferred.push_back({instance, track});
            continue;
          }
          DrawPhraseInstance(c, instance, track);
        }
        track->UnlockPhrases();
      }
      option_flags |= kOptTwoPass;
    }
  }
  if (overlap_mode == 0) {
    for (const Deferred& d : deferred) {
      if (d.track != nullptr && !d.track->LockPhrases()) continue;
      DrawPhraseInstance(c, d.instance, d.track);
      if (d.track != nullptr) d.track->UnlockPhrases();
    }
  }
  // 19. Restore the clip.
  c.bounds = saved;
  // 20. Envelopes over the phrases (modes 10 and 11).
  if ((edit_mode == 10 || edit_mode == 11) && envelope_track) {
    PhraseProcessor* own = first_track->HasOwnEnvelope() ? first_track->PhraseEnvelope()
                                                         : first_track->EffectivePhraseEnvelope();
    Composition* composition = first_track->GetComposition();
    DrawEnvelope(
        c, edit_mode == 10 && composition != nullptr ? composition->GlobalPhraseEnvelope() : own);
  }
  // 21. Border.
  if (option_flags & kOptBorder) {
    float r = F.left + 2 * b + name_column_width + W;
    if ((option_flags & kOptNameColumn) && (option_flags & kOptCompact)) r += kCompactNameColumn;
    r += wide;
    const float bottom = F.top + 2 * b + H;
    FillCopy(c, F.left, F.top, r, F.top + b, kBorderDark);
    FillCopy(c, F.left, F.top + b + H, r, bottom, kBorderLight);
    FillCopy(c, F.left, F.top, F.left + b, bottom, kBorderDark);
    FillCopy(c, r - b, F.top, r, bottom, kBorderLight);
  }
  // 22. The "Edited" mark of a single phrase whose generated notes were
  // changed by hand.
  if (edit_mode != 3 && tracks.empty() && instances.size() == 1 && instances[0] != nullptr &&
      (instances[0]->phrase_def.flags & PhraseDef::kEdited)) {
    const bool dark = Luminance(Resolve(kRoleBackground)) < kDarkLuminance;
    PStyledText text("[b]Edited[/b]", PFontManager::DefaultFont(),
                     dark ? kEditedTextDark : kEditedTextLight);
    int32_t tw = 0, th = 0;
    text.GetSize(&tw, &th);
    float x0 = F.left + b;
    if ((option_flags & kOptNameColumn) && (option_flags & kOptCompact))
      x0 += kCompactNameColumn;
    else if (option_flags & kOptNameColumn)
      x0 += name_column_width;
    x0 += wide;
    PFont* font = PFontManager::DefaultFont();
    const float line =
        font != nullptr ? float(font->GetHeight(nullptr, nullptr, nullptr)) : float(th);
    const PRect box(x0 + kEditedMarkInset, F.top + kEditedMarkInset,
                    x0 + kEditedMarkInset + float(tw + th), F.top + kEditedMarkInset + line);
    DrawFrameBox(&c, box, 0, 0, int32_t(box.Height()) >> 1, dark ? kEditedBoxDark : kEditedBoxLight,
                 0, false, false);
    text.Draw(c, PPoint(box.left + std::floor((box.Width() - float(tw)) * 0.5f),
                        box.top + std::floor((box.Height() - float(th)) * 0.5f)));
  }
}

void UIPhraseEditor::DrawEnvelope(PBitmap& canvas, PhraseProcessor* envelope) {
  if (envelope == nullptr || envelope->CountParams() == 0) return;
  const float rho = row_height;
  const float l = rho > 9 ? 5 : rho > 7 ? 4 : rho > 5 ? 3 : rho > 3 ? 2 : 1;
  const float d = std::max(5.0f, 2 * l);
  float left = 0;
  TickArea(&left, nullptr);
  const PRect F = Frame();
  const float B = F.bottom - border - float(vertical_offset);
  const float xr =
      left + 2 * border + Nearest(float(WholeBeats(visible_start, visible_end)) * zoom);
  auto Y = [&](float v) { return std::floor(B - (v - float(bottom_note)) * rho + 0.5f); };
  auto X = [&](int64_t t) { return Nearest(float(t - visible_start) * zoom / kTicksPerBeat); };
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
  const float vs = envelope->GetParamValue(0, visible_start);
  const float ve = envelope->GetParamValue(0, visible_end);
  float cx = left;
  float cy = Y(vs);
  bool dots = false;
  const ProcessorParam* param = envelope->ParamAt(0);
  for (int32_t i = 0; i < param->CurvePointCount(); i++) {
    const AutomationPoint& p = param->CurvePointAt(i);
    if (p.tick < visible_start) continue;
    if (p.tick == visible_start) {
      cx = left;
      cy = Y(p.value);
      dots = true;
      continue;
    }
    if (p.tick > visible_end) break;
    const float x = std::floor(left + X(p.tick));
    DrawLine(canvas, cx, cy, x, Y(p.value), line_color, int32_t(l), kFillCopy);
    if (dots) FillShadedCircle(canvas, cx, cy, d * 0.5f, dot_color, true);
    cx = x;
    cy = Y(p.value);
    dots = true;
    if (p.tick == visible_end) return;
  }
  DrawLine(canvas, cx, cy, xr, Y(ve), line_color, int32_t(l), kFillCopy);
  if (dots) FillShadedCircle(canvas, cx, cy, d * 0.5f, dot_color, true);
}
