// The drawing frame of the phrase editor and the drawing of one phrase
// instance: its box, header label, waveform or notes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/Lines.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/composition/CompositionNode.h"
#include "music/composition/Track.h"
#include "music/library/chords/NoteNames.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/controls/UIFrameBox.h"

using namespace phrase_editor;

namespace {
// Frames lower than this get no history arrows and no name label, and their phrase boxes do not
// reach up into a header strip.
constexpr float kTallView = 48.0f;
// One pixel more than the accent image: DrawNotes puts the image one pixel below the row's top, so
// 1 + 16 just fills the 17.
constexpr int32_t kAccentRowHeight = 17;
constexpr int32_t kAccentImageSize = 16;
constexpr uint32_t kOutlineSelected = 0xff000000;
constexpr uint32_t kOutline = 0xff999999;
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kRestBox = 0x60ffaaaa;
constexpr uint32_t kHighlightStripes = 0xff00d000;
constexpr uint32_t kSelectedHandle = 0x40000000;
constexpr uint32_t kHandle = 0x20000000;
constexpr uint32_t kSelectedAudioColor = 0xffa3d8ff;
constexpr uint32_t kAudioShade = 0x40000000;
constexpr float kDefaultTempo = 120.0f;
constexpr uint32_t kHalfWhite = 0x80ffffff;
// Masks the alpha off a colour so that another alpha can be OR-ed in before blending.
constexpr uint32_t kRgb = 0x00ffffff;
constexpr int32_t kWideStripeFontSize = 22;
constexpr uint32_t kHistoryRed = 0xffff0000;
constexpr uint32_t kDimmedAlpha = 0x40000000;
constexpr int32_t kDeepestLevel = -1;
constexpr int32_t kChordNameStyle = 15;

// A phrase without a generator is not a rest, so callers need no null test of their own.
bool IsRestGenerator(const PhraseInstance* instance) {
  const PhraseProcessor* g = instance->phrase_def.generator.get();
  return g != nullptr && (g->kind_flags & PhraseProcessor::kKindRest) != 0;
}

// The 16 x 16 marker images of the accent rows: weak, medium, strong and
// selected diamonds centred on (7, 7). Made once, kept for the process.
struct AccentImages {
  // The order is a contract with DrawNotes, which picks index 0 for level -3, 1 for level -2, 2
  // for the other levels and 3 for a chosen note.
  PBitmap images[4];
  AccentImages() {
    struct Spec {
      int32_t radius;
      uint32_t fill;
      uint32_t left;
      uint32_t right;
    };
    const Spec specs[4] = {{6, 0xffc9e7ff, 0xff808080, 0xff000000},
                           {6, 0xff70c1ff, 0xff808080, 0xff000000},
                           {7, 0xff0090ff, 0xff808080, 0xff000000},
                           {6, 0xff000000, 0xff8e8e8e, 0xff8e8e8e}};
    for (int32_t i = 0; i < 4; i++) {
      PBitmap& b = images[i];
      b.Create(PRect(0, 0, kAccentImageSize, kAccentImageSize), 4);
      const Spec& s = specs[i];
      for (int32_t dy = -s.radius; dy <= s.radius; dy++) {
        // Half the width of this row of the diamond: with radius 6 the middle row has w = 6 and 13
        // pixels, the top and bottom rows w = 0 and one pixel.
        const int32_t w = s.radius - std::abs(dy);
        for (int32_t dx = -w; dx <= w; dx++) {
          uint32_t c = s.fill;
          if (dx == -w) c = s.left;
          // Tested after the left edge, so the single pixel of a tip, which is both left and right
          // edge, takes the right colour.
          if (dx == w) c = s.right;
          if (std::abs(dy) == s.radius) c = s.right;
          b.SetPixel(7 + dx, 7 + dy, c);
        }
      }
    }
  }
};

// The local static is built at the first call, so no bitmap is created before an accent row is
// really drawn.
const AccentImages& Accents() {
  static const AccentImages images;
  return images;
}

// The fill mixed into the border by the alpha of the row height (3 to 6
// pixels, whole rows only).
constexpr uint32_t kFirstLayerMix[4] = {0xee, 0xdd, 0xcc, 0xbb};
// Weaker than the first layer's mix at each row height, so the outlines of overlapping notes keep
// more of their own colour and stay apart from the notes beneath.
constexpr uint32_t kOverlapLayerMix[4] = {0xe5, 0xcc, 0x99, 0x66};
// Returns the border unchanged unless the row height is exactly 3, 4, 5 or 6; that test also keeps
// the table index in range. A height of 4 gives p = 4 and alpha 0xdd from the first-layer table,
// while 4.5 fails the comparison with its truncated value.
uint32_t MixBorder(uint32_t border, uint32_t fill, float rho, const uint32_t (&alphas)[4]) {
  const int32_t p = int32_t(rho);
  if (float(p) != rho || p < 3 || p > 6) return border;
  return BlendColors(border, (fill & kRgb) | (alphas[p - 3] << 24));
}

// Copies what drawing reads, never the lanes or the level curve.
void CopyForDrawing(PhraseNoteEvent& to, const PhraseNoteEvent& from) {
  // The target is a reused element of note_copy that may still hold a note of another phrase. A
  // field that drawing starts to read has to be added to this list, or it would show a stale
  // value.
  to.start = from.start;
  to.start_offset = from.start_offset;
  to.length = from.length;
  to.expression = from.expression;
  to.flags = from.flags;
  to.note_rendered = from.note_rendered;
  to.note_entered = from.note_entered;
  to.note_index = from.note_index;
  to.steps = from.steps;
  to.semitones = from.semitones;
  to.octave = from.octave;
  to.level = from.level;
  to.note_class = from.note_class;
  to.display_state = from.display_state;
  to.key_switch = from.key_switch;
}
}  // namespace

// Walks the peaks with a fixed-point position of 16 fraction bits and draws one column per pixel,
// mirrored about y0. The first column shows the peak at skipped; each later one shows the mean of
// the peaks passed since the column before. J is the half height in pixels that a peak of 1
// reaches.
void DrawAudioPeaks(PBitmap& canvas, float left, float right, float y0, float J, const float* peaks,
                    uint64_t count, uint64_t skipped, int32_t length, float z, uint32_t color) {
  if (peaks == nullptr || count == 0 || skipped >= count) return;
  // Truncates to whole numbers, so a zero length or a very small zoom gives 0 and must leave
  // before the division below.
  const int64_t divisor = int64_t(float(length) * z);
  if (divisor <= 0) return;
  // Peaks per pixel with 16 fraction bits; the other 8 bits of the shift cancel the 256 ticks of a
  // beat. With 1024 peaks, length 2048 and zoom 1 the step is 8388608, which is 128 peaks per
  // pixel.
  int64_t step = int64_t((count << 24) / uint64_t(divisor));
  if (step < 0) step = 1;
  uint64_t p = skipped << 16;
  float v = peaks[skipped];
  for (float x = left; x < right && (p >> 16) < count; x += 1) {
    float d = std::floor(v * J + 0.5f);
    // Silence still draws a line: d = 1 fills the single row y0 - 1. In general the column is 2d -
    // 1 rows high, so d = 3 gives five.
    if (d == 0) d = 1;
    FillCopy(canvas, x, y0 - d, x + 1, y0 + d - 1, color);
    const uint64_t from = p >> 16;
    p += uint64_t(step);
    // Clamped to the last peak, since the step from the final column can point past the end of the
    // array. The sum below includes both ends, so neighbouring columns share the peak at their
    // boundary.
    const uint64_t to = std::min<uint64_t>(p >> 16, count - 1);
    float sum = 0;
    uint64_t n = 0;
    for (uint64_t k = from; k <= to; k++, n++) sum += peaks[k];
    v = n > 0 ? sum / float(n) : 0;
  }
}

// ---- rectangles ----

PRect UIPhraseEditor::InstanceRectFrom(PhraseInstance* instance, int32_t list_length, int32_t lo,
                                       int32_t hi) const {
  const PRect f = Frame();
  float X0 = 0;
  TickArea(&X0, nullptr);
  const float z = geometry_.Zoom();
  const float rho = geometry_.RowHeight();
  const float voff = float(geometry_.VerticalOffset());
  const int64_t position = instance->GetPos();
  const bool audio = (instance->phrase_def.flags & PhraseDef::kAudio) != 0;
  // These two kinds ignore lo and hi: an audio box fills the frame's height between the borders, a
  // rest box takes the fixed rows 60 to 71.
  if (audio || IsRestGenerator(instance)) {
    const float left =
        std::floor(Nearest(float(position - geometry_.VisibleStart()) * z / kTicksPerBeat) + X0);
    if (audio) {
      const float right =
          left + Nearest(float(instance->GetEffectiveLengthCached()) * z / kTicksPerBeat);
      return PRect(left, f.top + geometry_.Border(), right, f.bottom - geometry_.Border());
    }
    const int32_t length = edit_mode == 3 ? instance->phrase_def.length : list_length;
    const float right = left + Nearest(float(length) * z / kTicksPerBeat);
    // 72 is the row above the top one, because the top edge of row n is the bottom edge of row n +
    // 1.
    const float top =
        f.bottom - geometry_.Border() - std::floor(float(72 - geometry_.BottomNote()) * rho + voff);
    const float bottom = f.bottom - geometry_.Border() -
                         std::floor(float(60 - geometry_.BottomNote()) * rho + voff) - 1;
    return PRect(left, top, right, bottom);
  }
  // The callers start with lo = 1000 and hi = 0, so a phrase in which no note counted arrives here
  // reversed. It gets the octave 60 to 71, the same rows as a rest.
  if (lo > hi) {
    lo = 60;
    hi = 71;
  }
  const int32_t L =
      (edit_mode == 2 || edit_mode == 4) ? list_length : instance->GetEffectiveLengthCached();
  // The trim moves the left edge right and shortens the width by the same ticks, so the right edge
  // stays put. With L = 1024 and a trim of 256 the box starts 256 ticks later and is 768 ticks
  // wide.
  const int64_t offset = instance->trim_start;
  const float left = std::floor(
      Nearest(float(offset + position + instance->GetLeadIn() - geometry_.VisibleStart()) * z /
              kTicksPerBeat) +
      X0 + geometry_.Border());
  const float right = left + Nearest(float(int64_t(L) - offset) * z / kTicksPerBeat);
  // The compact view has one row for every pitch, at the same top that NoteRect uses, so box and
  // accents line up.
  if (option_flags & kOptCompact) {
    const float top = std::floor(f.top + geometry_.Border());
    return PRect(left, top, right, top + kAccentRowHeight);
  }
  // Rows count upwards from the frame's bottom while y grows downwards. With rows of 10, bottom
  // note 48, no offset or border and a frame bottom of 400, notes 60 to 64 give a top of 400 - 170
  // = 230 and a bottom of 400 - 120 - 1 = 279.
  const float top = f.bottom - geometry_.Border() -
                    std::floor(float(hi - geometry_.BottomNote() + 1) * rho + voff);
  // The final - 1 makes this the last pixel row inside the box; DrawPhraseInstance adds it back to
  // get an exclusive edge.
  const float bottom = f.bottom - geometry_.Border() -
                       std::floor(float(lo - geometry_.BottomNote()) * rho + voff) - 1;
  return PRect(left, top, right, bottom);
}

// Measures the live note list without taking the track's lock, so the list must hold still during
// the call. Drawing does not come through here: it gets the same three values from CopyNotes,
// which measures under the lock.
PRect UIPhraseEditor::InstanceRect(PhraseInstance* instance) const {
  if (instance == nullptr) return PRect(0, 0, 0, 0);
  PhraseNoteList* list = NoteListOf(instance);
  int32_t lo = 1000;
  int32_t hi = 0;
  int32_t length = 0;
  if (list != nullptr) {
    length = list->Length();
    for (int32_t i = 0; i < list->CountEvents(); i++) {
      const PhraseNoteEvent& e = list->EventAt(i);
      // The same two exclusions as in CopyNotes; if they differed, this rectangle would no longer
      // match the box on screen.
      if (e.IsDeleted() || e.note_rendered < -64) continue;
      lo = std::min<int32_t>(lo, e.note_rendered);
      hi = std::max<int32_t>(hi, e.note_rendered);
    }
  }
  return InstanceRectFrom(instance, length, lo, hi);
}

// Works on a live note or on a copy from CopyForDrawing. The result is at least one pixel wide
// and, outside the compact view, starts from a row at least one pixel high, so short notes at a
// low zoom do not vanish.
void UIPhraseEditor::NoteRect(PhraseInstance* instance, const PhraseNoteEvent& e, float* left,
                              float* top, float* right, float* bottom) const {
  const PRect f = Frame();
  float X0 = 0;
  TickArea(&X0, nullptr);
  const float z = geometry_.Zoom();
  const float rho = geometry_.RowHeight();
  const float l =
      std::floor(Nearest(float(int64_t(instance->GetPos()) + e.start - geometry_.VisibleStart()) *
                         z / kTicksPerBeat) +
                 X0);
  float width = 0;
  float t = 0;
  float b = 0;
  if (option_flags & kOptCompact) {
    width = (option_flags & kOptAccentLength) ? Nearest(float(e.length) * z / kTicksPerBeat) : 9;
    t = std::floor(f.top + geometry_.Border());
    b = t + kAccentRowHeight;
  } else {
    // A diamond marks the start of a note, so its width follows the row height and not the length.
    width = (option_flags & kOptDiamonds) ? std::floor(rho * 0.5f)
                                          : Nearest(float(e.length) * z / kTicksPerBeat);
    const float R = std::floor(float(e.note_rendered - geometry_.BottomNote() + 1) * rho +
                               float(geometry_.VerticalOffset()));
    t = std::floor(f.bottom - geometry_.Border() - R);
    b = t + std::floor(rho);
    // Row heights below 1 round down to 0 here; one pixel is kept.
    if (b == t) b = t + 1;
    const uint8_t slot = SlotByteOf(e);
    const bool layout_on = overlap_mode != 0 && !(option_flags & kOptDiamonds);
    if (slot != 0 && layout_on) {
      // The high four bits hold how many notes share the place, the low four this note's index
      // among them. A zero byte means no overlap.
      const int32_t c = slot >> 4;
      const int32_t i = slot & 0xf;
      // Mode 1 cuts three quarters of the row into separate lanes; otherwise the notes are
      // staggered and all keep the row's bottom. With a row of 16 and c = 3, mode 1 gives u = 4
      // and puts index 2 at 8 to 12 below the row's top; the other gives u = 3 and puts it at 6 to
      // 16.
      const float u = overlap_mode == 1 ? std::floor(rho * 0.75f / float(std::max(c, 1)))
                                        : std::floor(rho * 0.75f / float(c + 1));
      t += u * float(i);
      if (overlap_mode == 1) b = t + u;
    }
  }
  float r = l + width;
  if (r == l) r = l + 1;
  *left = l;
  *top = t;
  *right = r;
  *bottom = b;
}

// Lays out from right to left, starting at m: forward arrow, counter, back arrow. The returned x
// lies one pixel left of the back arrow, and the caller clips the phrase name there.
float UIPhraseEditor::DrawHistoryArrows(PBitmap& canvas, PhraseInstance* instance, float m,
                                        float h) {
  // The icons are rendered once, with the colours that Resolve gives at that moment. The layout is
  // three back arrows, then three forward ones: normal, selected, and the look at the end of the
  // history.
  if (history_arrows[0] == nullptr) {
    const uint32_t label = Resolve(kRoleLabel);
    const uint32_t selected = Resolve(kRoleSelectedLabel);
    const uint32_t dimmed = (label & kRgb) | kDimmedAlpha;
    const uint32_t back = FrameworkTag("lst<");
    const uint32_t forward = FrameworkTag("lst>");
    history_arrows[0] = RenderIcon(back, label, header_icon_size, 0);
    history_arrows[1] = RenderIcon(back, selected, header_icon_size, 0);
    history_arrows[2] = RenderIcon(back, dimmed, header_icon_size, 0);
    history_arrows[3] = RenderIcon(forward, label, header_icon_size, 0);
    history_arrows[4] = RenderIcon(forward, selected, header_icon_size, 0);
    history_arrows[5] = RenderIcon(forward, kHistoryRed, header_icon_size, 0);
  }
  const bool selected = instance->selected != 0;
  const int32_t n = instance->CountHistory();
  const int32_t k = instance->HistoryIndex();
  // With no history, or at the newest entry, the forward arrow is red; the back arrow below is
  // dimmed at the first entry instead. A missing icon counts as width 0 and the counter moves up
  // to m.
  PBitmap* forward = history_arrows[(n == 0 || k == n - 1) ? 5 : (selected ? 4 : 3)];
  const float W = forward != nullptr ? float(forward->Width()) : 0;
  const float H = forward != nullptr ? float(forward->Height()) : 0;
  if (forward != nullptr)
    DrawBitmap(canvas, *forward, PRect(m - W, h - H, m, h - H + W), kDrawBlend);
  char counter[32];
  if (n == 0)
    std::snprintf(counter, sizeof counter, "1/1");
  else
    std::snprintf(counter, sizeof counter, "%d/%d", k + 1, n);
  // This call also creates the label if needed; the direct uses of header_label_text below rely on
  // it.
  HeaderLabelText().SetText(counter);
  header_label_text->SetColor(Resolve(selected ? kRoleSelectedLabel : kRoleLabel));
  int32_t tw = 0, th = 0;
  header_label_text->GetSize(&tw, &th);
  int32_t ascent = 0;
  if (PFont* font = header_label_text->Font()) font->GetHeight(&ascent, nullptr, nullptr);
  const float x = m - W - float(tw);
  header_label_text->Draw(canvas, PPoint(x, h - float(ascent) - 3));
  // Covers the forward arrow and the counter, without the back arrow's width.
  instance->history_area_width = W + float(tw);
  PBitmap* back = history_arrows[(n == 0 || k == 0) ? 2 : (selected ? 1 : 0)];
  if (back != nullptr) DrawBitmap(canvas, *back, PRect(x - W, h - H, x, h - H + W), kDrawBlend);
  return x - W - 1;
}

// ---- one instance ----

bool UIPhraseEditor::CopyNotes(PhraseInstance* instance, Track* track, int32_t* list_length,
                               int32_t* low, int32_t* high) {
  // Copies the drawable notes under the track's lock, so that the slow drawing can run after it is
  // released. On failure the outputs keep their empty values and the count stays 0, so the box
  // falls back to the default octave. Without a track no lock is taken.
  note_copy_count = 0;
  *low = 1000;
  *high = 0;
  *list_length = 0;
  if (track != nullptr && !track->LockPhrases()) return false;
  PhraseNoteList* list = NoteListOf(instance);
  if (list != nullptr) {
    *list_length = list->Length();
    const int32_t count = list->CountEvents();
    const int64_t position = instance->GetPos();
    for (int32_t i = 0; i < count; i++) {
      const PhraseNoteEvent& e = list->EventAt(i);
      if (e.IsDeleted()) continue;
      // Measured before the visibility test: the box must span the notes scrolled out of sight
      // too, or its height would change while scrolling.
      if (e.note_rendered >= -64) {
        *low = std::min<int32_t>(*low, e.note_rendered);
        *high = std::max<int32_t>(*high, e.note_rendered);
      }
      // Notes outside the visible range are never drawn: not copied either.
      const int64_t start = position + e.start;
      // The visible range is half open: with a range from 1000 to 2000, a note at 900 of length
      // 100 ends at 1000 and is skipped, as is one that starts at 2000.
      if (start >= geometry_.VisibleEnd() || start + e.length <= geometry_.VisibleStart()) continue;
      if (e.note_rendered < kLowestDrawnNote) continue;
      // The buffer grows by doubling from 256 and is kept between phrases. note_copy_count, not
      // size(), says how many entries are valid.
      if (note_copy_count >= int32_t(note_copy.size()))
        note_copy.resize(std::max<size_t>(256, note_copy.size() * 2));
      CopyForDrawing(note_copy[size_t(note_copy_count)], e);
      note_copy_count++;
    }
  }
  if (track != nullptr) track->UnlockPhrases();
  return true;
}

// The order matters: the audio flag decides the rectangle, and the notes must be copied before the
// rectangle can be measured. Box, arrows, name and handle follow, then the waveform or the notes
// on top of them.
void UIPhraseEditor::DrawPhraseInstance(PBitmap& canvas, PhraseInstance* instance, Track* track) {
  if (instance == nullptr) return;
  // 1. A ghost of an audio phrase draws as audio.
  if (instance->ghost_of != nullptr) {
    // This writes to the instance itself and is not undone here. It must come before
    // InstanceRectFrom, which reads the flag to choose the full-height box.
    const PhraseInstance* source = instance->GhostSource();
    if (source != nullptr && (source->phrase_def.flags & PhraseDef::kAudio))
      instance->phrase_def.flags |= PhraseDef::kAudio;
  }
  const PRect f = Frame();
  const bool selected = instance->selected != 0;
  Composition* composition = track != nullptr ? track->GetComposition() : nullptr;
  const int32_t mute_state = track != nullptr ? track->GetMuteState() : 0;

  int32_t list_length = 0;
  int32_t lo = 1000;
  int32_t hi = 0;
  // A failed copy does not stop the drawing yet: frame, header and waveform do not need the notes,
  // and the result is looked at just before the notes.
  const bool copied = CopyNotes(instance, track, &list_length, &lo, &hi);
  const PRect r = InstanceRectFrom(instance, list_length, lo, hi);

  // Stays false in outline mode, where control goes straight on to the waveform or the notes, past
  // the off-canvas test and the first-pass return.
  bool header = false;
  if (option_flags & kOptFrameOnly) {
    // 2. Outline only.
    const float t = r.top - 2;
    const float b = r.bottom + 2;
    const uint32_t c = selected ? kOutlineSelected : kOutline;
    FillCopy(canvas, r.left, t, r.right, t + 1, c);
    FillCopy(canvas, r.left, b, r.right, b + 1, c);
    FillCopy(canvas, r.left, t, r.left + 1, b, c);
    FillCopy(canvas, r.right, t, r.right + 1, b, c);
    if (option_flags & kOptHeaderRoom) {
      // Phrases stacked at one place get their handles side by side, 8 pixels apart: index 2
      // starts 16 pixels to the right.
      const float x =
          r.left + (instance->stacking_index > 0 ? 8.0f * float(instance->stacking_index) : 0);
      FillCopy(canvas, x, t - 7, x + 8, t + 1, kBlack);
      if (!selected) FillCopy(canvas, x + 1, t - 6, x + 7, t, kWhite);
    }
  } else {
    // 3. The header needs an audible track and no envelope mode.
    header = track != nullptr && mute_state == 0 &&
             (composition == nullptr || composition->phrase_envelope_mode == 0);
  }

  if (header) {
    // 4. Box.
    const PRect clip = canvas.bounds;
    // The test allows for what is drawn outside the rectangle: the header strip above and the six
    // extra pixels of the box below. Testing r alone would drop names whose box is just out of
    // view.
    if (r.left > clip.right || r.right < clip.left ||
        r.top - float(header_icon_size) > clip.bottom || r.bottom + 6 < clip.top)
      return;
    const float g = r.left;
    const float h = r.top;
    const float m = Nearest(r.right);
    const float B = std::floor(r.bottom) + 1;
    const bool tall = f.Height() >= kTallView;
    // Under two-pass drawing each phrase with a header gets a box; with kOptSelectedBoxes just the
    // selected ones do.
    if ((option_flags & kOptTwoPass) || ((option_flags & kOptSelectedBoxes) && selected)) {
      float top = h;
      float bottom = B;
      if (!(option_flags & kOptCompact)) {
        top = tall ? h - float(header_icon_size) : h;
        bottom = B + 6;
      }
      uint32_t color = Resolve(kRoleBox);
      // Selection comes before the rest colour, so a selected rest looks like any other selected
      // phrase. A ghost counts as a rest when its source is one.
      if ((edit_mode == 4 && instance == current_instance) || selected)
        color = Resolve(kRoleSelectedBox);
      else if (IsRestGenerator(instance) ||
               (instance->GhostSource() != nullptr && IsRestGenerator(instance->GhostSource())))
        color = kRestBox;
      DrawFrameBox(&canvas, PRect(g, top, m, bottom), 0, 0, 8, color, 0, false, false);
    }
    if (instance == highlighted_instance) {
      const int32_t density = PFontManager::ScaledFontSize(1.0f) > kWideStripeFontSize ? 2 : 1;
      FillRectStippled(canvas, PRect(g, h, m, B), kFillCopy, kHighlightStripes, density);
    }
    // 5. History arrows, then the name label.
    float label_limit = m;
    const PhraseProcessor* generator = instance->phrase_def.generator.get();
    const PhraseProcessor* rhythm = instance->phrase_def.rhythm_processor.get();
    // Arrows need a generated phrase in edit mode 1 that is neither a ghost nor a rest. If its
    // history comes from the rhythm, the rhythm processor must also exist and be of a kind that
    // keeps one.
    if (tall && PhraseHistoryArrowsEnabled != 0 && edit_mode == 1 &&
        (instance->phrase_def.flags & PhraseDef::kGenerated) &&
        (!(instance->phrase_def.flags & PhraseDef::kHistoryFromRhythm) ||
         (rhythm != nullptr && (rhythm->kind_flags & PhraseProcessor::kKindKeepsHistory))) &&
        instance->ghost_of == nullptr && generator != nullptr && !IsRestGenerator(instance))
      label_limit = DrawHistoryArrows(canvas, instance, m, h);
    if (tall && header_label_mode >= 1) {
      float slot = 0;
      // Leaves room left of the name, counted in icon widths. A generated phrase that is no rest,
      // outside the diamond view, reserves three: with icons of 16 the text starts at g + 50.
      if (edit_mode == 1 && track->GetKind() != Track::kAudioTrack) {
        const bool rest = IsRestGenerator(instance);
        if (!rest && !(option_flags & kOptDiamonds)) slot += float(header_icon_size);
        if (!rest) slot += float(header_icon_size);
        if (instance->phrase_def.generator && !rest) slot += float(header_icon_size);
      }
      // Mode 2 names the phrase's own articulation; its notes show theirs.
      const PString text = header_label_mode == kArticulationLabels
                               ? ArticulationText(instance->key_switch)
                               : PhraseLabel(instance, track);
      const uint32_t label_color =
          Resolve(instance == highlighted_instance || selected ? kRoleSelectedLabel : kRoleLabel);
      HeaderLabelText().SetString(text);
      header_label_text->SetColor(label_color);
      int32_t ascent = 0;
      PFont* font = header_label_text->Font();
      if (font != nullptr) font->GetHeight(&ascent, nullptr, nullptr);
      // The label is cut off at the arrows by narrowing the canvas bounds for the one Draw call.
      // They must be restored before anything else is drawn.
      const PRect saved = canvas.bounds;
      canvas.bounds.right = std::min(canvas.bounds.right, label_limit);
      const bool audio = (instance->phrase_def.flags & PhraseDef::kAudio) != 0;
      // Audio names lie inside the box, just below its top; other names stand above it in the
      // header strip.
      header_label_text->Draw(canvas, PPoint(g + 2 + slot, audio ? h + 1 : h - float(ascent) - 3));
      canvas.bounds = saved;
      // Has to follow the name's Draw call, because the bracket puts its own text into the same
      // label object.
      if (instance->own_chord != 0 || instance->own_scale != 0)
        DrawHarmonyBracket(canvas, instance, track, g, m, h, label_color);
    }
    // 6. Stack handle; the first pass of two-pass drawing ends here.
    if (((option_flags & kOptTwoPass) || ((option_flags & kOptSelectedBoxes) && selected)) &&
        (option_flags & kOptHeaderRoom)) {
      const float x =
          g + (instance->stacking_index > 0 ? 8.0f * float(instance->stacking_index) : 0);
      FillBlended(canvas, x, h - 7, x + 8, h + 1, selected ? kSelectedHandle : kHandle);
    }
    // Audio phrases leave here as well, so their waveform belongs to the second pass, like the
    // notes.
    if (option_flags & kOptFirstPass) return;
  }

  // 7. Audio: the waveform from the peaks of the ghost chain's source.
  if (instance->phrase_def.flags & PhraseDef::kAudio) {
    // The waveform takes its colour and tempo from the track, so without one nothing is drawn.
    if (track != nullptr) DrawAudioWaveform(canvas, instance, track, r);
    return;
  }
  if (!copied) return;

  // 8. Base colour.
  uint32_t base = InstanceBaseNoteColor(instance, track);
  const bool greyed = mute_state == kGreyedState ||
                      (composition != nullptr && composition->phrase_envelope_mode > 0);
  // Replaces the instance's colour as the base; DrawNotes works out the same condition again and
  // overrides the finished note colours too.
  if (greyed) base = kGreyedNoteColor;
  DrawNotes(canvas, instance, track, base);
}

PString UIPhraseEditor::PhraseLabel(PhraseInstance* instance, Track* track) const {
  const PhraseInstance* source = instance->GhostSource();
  // An audio ghost shows the plain name of its source; other ghosts show their own name after
  // "Ghost of ".
  const bool audio_ghost = instance->ghost_of != nullptr && source != nullptr &&
                           (source->phrase_def.flags & PhraseDef::kAudio);
  PString text;
  PString own;
  if (audio_ghost) {
    own = source->phrase_def.name;
  } else {
    if (instance->ghost_of != nullptr) own = "Ghost of ";
    own += instance->phrase_def.name;
  }
  // Needs a track. In this mode the name follows the track's name after a colon, and no
  // transposition suffix is added.
  if (option_flags & kOptTrackLabels) {
    text = track->DisplayName();
    if (instance->phrase_def.name.Length() > 0) {
      text += ":";
      text += own;
    }
  } else {
    text = own;
    if ((instance->phrase_def.flags & PhraseDef::kShowsTransposition) &&
        instance->GetTranspose() != 0 && instance->GetTransposeMode() != 0)
      text += " (Transposed)";
  }
  return text;
}

// One label object, made at first use, serves names, history counter, harmony bracket and
// articulation marks. Each user must set text and colour and draw before another user calls this,
// since nothing is kept for it.
PStyledText& UIPhraseEditor::HeaderLabelText() {
  if (!header_label_text)
    header_label_text = std::make_unique<PStyledText>("", PFontManager::DefaultFont(), kBlack);
  // Names and texts of phrases come from files: never markup.
  header_label_text->SetPlain(true);
  return *header_label_text;
}

// Gives the chord, the scale, or both joined by " - ", and an empty text when the instance has
// neither of its own. The chord is named within the instance's own scale if it has one, else
// within the scale in force at its position, else without a scale.
PString HarmonyBracketText(PhraseInstance* instance, Track* track) {
  PString text;
  if (instance == nullptr) return text;
  if (instance->own_chord != 0) {
    // fallback is declared beside this pointer so that a reference handed back by EffectiveScale
    // still holds when the chord is named further down.
    const ::Scale* in_force = nullptr;
    ::Scale fallback;
    if (instance->own_scale != 0) {
      in_force = &instance->scale;
    } else if (Composition* composition = track != nullptr ? track->GetComposition() : nullptr) {
      // The read-only lookup: drawing must not lay out the tree (nor move
      // its current node) under another thread's feet.
      if (const CompositionNode* node = composition->NodeAtLevel(instance->GetPos(), kDeepestLevel))
        in_force = &node->EffectiveScale(fallback);
    }
    // Naming writes into the chord: a copy keeps drawing from changing
    // the phrase.
    ::Chord chord = instance->chord;
    text = chord.GetName(kChordNameStyle, in_force, true, false, nullptr, false, false, nullptr);
  }
  if (instance->own_scale != 0) {
    if (instance->own_chord != 0) text += " - ";
    text += instance->scale.GetDisplayName();
  }
  return text;
}

// Unpacks four bytes: key, velocity, controller, value. 0x24640740 is key 36, velocity 100,
// controller 7, value 64 and gives the name of note 36 followed by " CC7=64"; 0x80000740 has no
// valid key and gives just "CC7=64".
PString ArticulationText(int32_t code) {
  PString text;
  if (code == PhraseNoteEvent::kNoKeySwitch) return text;
  // Only the parts that playback sends: a byte beyond seven bits is none.
  const uint32_t c = uint32_t(code);
  // The shift is done on the unsigned copy: a key byte of 128 or more would otherwise come out
  // negative and pass the test below.
  const int32_t key = int32_t(c >> 24);
  const int32_t velocity = int32_t((c >> 16) & 0xff);
  const int32_t controller = int32_t((c >> 8) & 0xff);
  const int32_t value = int32_t(c & 0xff);
  // The velocity is not shown, but an invalid one drops the note name, as the pair counts as one
  // part.
  if (key < 128 && velocity < 128) {
    char name[32];
    FormatNoteName(key, name, sizeof name, nullptr, false);
    text += name;
  }
  if (controller < 128 && value < 128) {
    char part[32];
    std::snprintf(part, sizeof part, "%sCC%d=%d", text.Length() > 0 ? " " : "", controller, value);
    text += part;
  }
  return text;
}

// Draws a bracket over the phrase with the text set into its upper line, one text ascent above the
// name label. With an ascent of 12 the bracket's ends run from h - 18 to h - 12 and the text
// starts at h - 27.
void UIPhraseEditor::DrawHarmonyBracket(PBitmap& canvas, PhraseInstance* instance, Track* track,
                                        float g, float m, float h, uint32_t color) {
  PStyledText& label = HeaderLabelText();
  label.SetString(HarmonyBracketText(instance, track));
  label.SetColor(color);
  int32_t A = 0;
  if (PFont* font = label.Font()) font->GetHeight(&A, nullptr, nullptr);
  const float a = float(A / 2);
  const float fa = float(A);
  int32_t tw = 0, th = 0;
  label.GetSize(&tw, &th);
  const PRect saved = canvas.bounds;
  canvas.bounds.right = std::min(canvas.bounds.right, m);
  FillCopy(canvas, g, h - fa - a, g + 2, h - fa, color);
  FillCopy(canvas, g, h - fa - a, g + 8, h - fa - a + 2, color);
  label.Draw(canvas, PPoint(g + 10, h - 2 * fa - 3));
  const float text_end = g + 10 + float(tw) + 2;
  // Line and right end are left out when the text reaches m. With g = 100 and a text 50 wide,
  // text_end is 162: a phrase ending at 160 keeps just the left end, and its text is cut at 160.
  if (text_end < m) {
    FillCopy(canvas, m - 2, h - fa - a, m, h - fa, color);
    FillCopy(canvas, text_end, h - fa - a, m, h - fa - a + 2, color);
  }
  canvas.bounds = saved;
}

// Peaks and length come from the ghost's source, while position, selection and colour are those of
// the instance being drawn.
void UIPhraseEditor::DrawAudioWaveform(PBitmap& canvas, PhraseInstance* instance, Track* track,
                                       const PRect& r) {
  const PhraseInstance* source = instance->GhostSource();
  if (source == nullptr) source = instance;
  const PhraseDef& def = source->phrase_def;
  if (def.audio_peaks.empty() || def.peak_count <= 0) return;
  const PRect f = Frame();
  const uint32_t color = instance->selected != 0
                             ? kSelectedAudioColor
                             : BlendColors(uint32_t(track->GetColor()), kAudioShade);
  float left = r.left;
  uint64_t skipped = 0;
  const int64_t position = instance->GetPos();
  // A phrase that begins before the visible range is drawn from the visible left edge, and the
  // peaks before it are skipped instead of being walked one by one off screen.
  if (position < geometry_.VisibleStart()) {
    const Composition* composition = track->GetComposition();
    const float tempo =
        composition != nullptr ? composition->GetRootNode()->EffectiveTempo() : kDefaultTempo;
    // The peaks come 128 a second: ticks x 30 / tempo of them.
    if (tempo > 0) skipped = uint64_t(double(geometry_.VisibleStart() - position) * 30.0 / tempo);
    left = ((option_flags & kOptNameColumn) ? geometry_.NameColumnWidth() : 0) + f.left +
           geometry_.Border();
  }
  // Half the height between the borders; y0 is the middle line from which the peaks grow both
  // ways.
  const float J = (f.bottom - f.top - 2 * geometry_.Border()) * 0.5f;
  const float y0 = std::floor(f.bottom - geometry_.Border() - J);
  DrawAudioPeaks(canvas, left, r.right, y0, J, def.audio_peaks.data(), uint64_t(def.peak_count),
                 skipped, def.length, geometry_.Zoom(), color);
}

// Draws the notes that CopyNotes left in note_copy, which must come from this same instance. The
// first loop draws the notes with slot index 0 complete with marks and text; the second draws the
// overlapping ones above them as plain boxes without labels.
void UIPhraseEditor::DrawNotes(PBitmap& canvas, PhraseInstance* instance, Track* track,
                               uint32_t base) {
  const PRect f = Frame();
  const float rho = geometry_.RowHeight();
  Composition* composition = track != nullptr ? track->GetComposition() : nullptr;
  const bool greyed =
      track != nullptr && (track->GetMuteState() == kGreyedState ||
                           (composition != nullptr && composition->phrase_envelope_mode > 0));
  // Slot bytes travel with copied notes: they count only while this
  // editor's own layout runs.
  const bool layout_on = overlap_mode != 0 && !(option_flags & (kOptCompact | kOptDiamonds));
  int32_t deepest = 0;
  // With the layout off the index is 0 for every note, so all are drawn by the first loop and the
  // second never runs.
  auto index_of = [&](const PhraseNoteEvent& e) {
    return layout_on ? int32_t(SlotByteOf(e) & 0xf) : 0;
  };
  auto count_of = [&](const PhraseNoteEvent& e) {
    return layout_on ? int32_t(SlotByteOf(e) >> 4) : 0;
  };
  // Returns false for a note wholly outside the frame; the rectangle is filled in either way.
  auto rect_of = [&](const PhraseNoteEvent& e, float* l, float* t, float* r, float* b) {
    NoteRect(instance, e, l, t, r, b);
    return !(*b < f.top || *t > f.bottom || *r < f.left || *l >= f.right);
  };

  // Notes of one phrase mostly share what their colour depends on; only the
  // region rule also reads the note's place.
  struct ColorMemo {
    bool valid = false;
    uint32_t flags = 0;
    uint8_t level = 0;
    uint8_t note_class = 0;
    float expression = 0;
    uint32_t fill = 0;
    uint32_t border = 0;
  } memo;
  // Mode 15 is the rule that depends on the note's place, so there the memo is never used. The
  // mask ignores the top bit of the mode byte.
  const bool memo_allowed = (note_color_mode & 0x7f) != 15;
  auto color_of = [&](const PhraseNoteEvent& e, uint32_t* border) {
    if (memo_allowed && memo.valid && memo.flags == e.flags && memo.level == e.level &&
        memo.note_class == e.note_class && memo.expression == e.expression) {
      *border = memo.border;
      return memo.fill;
    }
    const uint32_t fill = NoteColor(base, instance, e, border);
    // base and instance are fixed for the whole call and so need no place in the key. If NoteColor
    // starts to read another field of the note, that field must join the key, or a neighbour's
    // colour would be reused.
    memo = ColorMemo{true, e.flags, e.level, e.note_class, e.expression, fill, *border};
    return fill;
  };
  for (int32_t i = 0; i < note_copy_count; i++) {
    const PhraseNoteEvent& e = note_copy[size_t(i)];
    const int32_t index = index_of(e);
    // Put off to the second loop, even when off screen; deepest tells that loop how many layers to
    // go through.
    if (index != 0) {
      deepest = std::max(deepest, index);
      continue;
    }
    float l = 0, t = 0, r = 0, b = 0;
    if (!rect_of(e, &l, &t, &r, &b)) continue;
    // Stretches the lane by one pixel so that its lower border falls on the next lane's upper
    // border, giving one line between them instead of two. The last lane has no neighbour below
    // and is not stretched.
    if (overlap_mode == 1 && count_of(e) >= 2) b += 1;
    uint32_t k = 0;
    uint32_t fill = color_of(e, &k);
    if (greyed) {
      // Level shading would give the hueless grey a red; a greyed track
      // stays grey.
      fill = kGreyedNoteColor;
      k = kMutedNoteColor;
    }
    if (rho > 2 && rho < 7) {
      k = MixBorder(k, fill, rho, kFirstLayerMix);
    } else if (k == kBlack) {
      k = BlendColors(kBlack, (fill & kRgb) | (0xbbu << 24));
    }
    if (header_label_mode == kArticulationLabels && e.key_switch != PhraseNoteEvent::kNoKeySwitch) {
      // Drawn before the body: the mark sits on the row above the note.
      PStyledText& mark = HeaderLabelText();
      mark.SetString(ArticulationText(e.key_switch));
      mark.SetColor(Resolve(instance->selected ? kRoleSelectedLabel : kRoleLabel));
      int32_t ascent = 0, descender = 0;
      if (PFont* font = mark.Font()) font->GetHeight(&ascent, &descender, nullptr);
      mark.Draw(canvas, PPoint(l + 2, t - float(ascent) + float(descender)));
    }
    const uint32_t highlight = BlendColors(fill, kHalfWhite);
    // The shaped bodies below pull this in so that the text stays off their pointed or slanted
    // end: an arrow 20 pixels high takes 8 pixels away.
    float label_right = r;
    bool labels = true;
    if ((option_flags & kOptCompact) && !(option_flags & kOptAccentLength)) {
      labels = false;
      // In edit mode 1 the whole phrase is chosen, so all its accents turn to the selected image;
      // in modes 2 and 4 each note decides for itself.
      const bool chosen =
          (instance->selected && !(option_flags & kOptNoInstanceSelect) && edit_mode == 1) ||
          ((edit_mode == 2 || edit_mode == 4) && e.IsSelected());
      // Read as a signed byte: 0xfd is -3 and 0xfe is -2.
      const int8_t level = int8_t(e.level);
      const int32_t which = chosen ? 3 : (level == -3 ? 0 : (level == -2 ? 1 : 2));
      // The diamond's centre is pixel 7 of the image, so starting at l - 7 puts the centre exactly
      // on the note's start.
      DrawBitmap(canvas, Accents().images[which], PRect(l - 7, t + 1, l + 9, t + 17), kDrawBlend);
    } else if (option_flags & kOptDiamonds) {
      labels = false;
      DrawNoteDiamond(canvas, l, t, r, b, highlight, fill, k);
    } else if (rho <= 1) {
      FillCopy(canvas, l, t, r, t + 1, fill);
    } else if (rho <= 2) {
      FillCopy(canvas, l, t, r, b, fill);
    } else {
      switch (NoteBodyStyle) {
        case 0:
          DrawNoteBox(canvas, l, t, r, b, highlight, fill, k);
          break;
        case 1:
          DrawNoteArrow(canvas, l, t, r, b, highlight, fill, k);
          label_right = r - std::floor(0.4f * (b - t));
          break;
        case 2:
          DrawNoteBevel(canvas, l, t, r, b, highlight, fill, k);
          label_right = r - std::floor(0.2f * (b - t));
          break;
        case 3:
          DrawNoteTopBevel(canvas, l, t, r, b, highlight, fill, k);
          label_right = r - std::floor(0.1f * (b - t));
          break;
        default:
          break;
      }
    }
    // A locked note gets its padlock even with labels turned off, then without a name. Notes six
    // pixels high or less have no room for text.
    if (labels && (note_label_mode > 0 || e.IsLocked()) && b - t > 6) {
      PString text;
      if (e.IsLocked()) text = "\xf0\x9f\x94\x92 ";  // a padlock
      char name[32];
      FormatNoteName(e.note_rendered, name, sizeof name, &scale, false);
      if (note_label_mode == 1 || note_label_mode == 3) {
        char designation[64];
        e.CopyDesignationText(designation, sizeof designation, scale);
        text += designation;
        // A note that is not absolute shows its designation and then the resulting pitch name; for
        // an absolute one the designation is enough.
        if (!(e.flags & PhraseNoteEvent::kAbsolute)) {
          text += " \u25b8";
          text += name;
        }
      } else if (note_label_mode > 0) {
        text += name;
      }
      if (note_label_text) {
        const PRect saved = canvas.bounds;
        // The intersection keeps the text inside both the note and the area that was already
        // allowed; the saved bounds are put back after the draw.
        canvas.bounds = canvas.bounds.Intersection(PRect(l, t, label_right, b));
        note_label_text->SetPlain(true);
        note_label_text->SetString(text);
        note_label_text->SetColor(
            Resolve(e.IsSelected() ? kRoleSelectedNoteLabel : kRoleNoteLabel));
        int32_t tw = 0, th = 0;
        note_label_text->GetSize(&tw, &th);
        note_label_text->Draw(canvas, PPoint(l + 2, t + std::floor((rho - float(th)) * 0.5f)));
        canvas.bounds = saved;
      }
    }
  }

  if (!layout_on || deepest < 1) return;
  // Layers go in rising order because staggered notes all reach down to the row's bottom: each
  // deeper one must cover the lower part of those before it. The index has four bits, so there are
  // at most 15 rounds.
  for (int32_t n = 1; n <= deepest; n++) {
    for (int32_t i = 0; i < note_copy_count; i++) {
      const PhraseNoteEvent& e = note_copy[size_t(i)];
      if (index_of(e) != n) continue;
      float l = 0, t = 0, r = 0, b = 0;
      if (!rect_of(e, &l, &t, &r, &b)) continue;
      // With three notes in a row, index 1 is stretched to meet the next lane and index 2, the
      // last, is not.
      if (overlap_mode == 1 && n < count_of(e) - 1) b += 1;
      uint32_t k = 0;
      uint32_t fill = color_of(e, &k);
      if (greyed) {
        fill = kGreyedNoteColor;
        k = kMutedNoteColor;
      }
      if (rho > 2 && rho < 7) k = MixBorder(k, fill, rho, kOverlapLayerMix);
      if (rho <= 1) {
        // Ends one pixel short, which leaves a gap before a note that follows directly.
        FillCopy(canvas, l, t, r - 1, t + 1, fill);
      } else if (rho <= 2) {
        FillCopy(canvas, l, t, r - 1, t + 2, fill);
      } else {
        // Body first, then four border lines that leave out the corner pixels, which gives the box
        // its rounded look. The right border lies on column r, just outside the body.
        FillCopy(canvas, l, t + 1, r, b - 1, fill);
        FillCopy(canvas, l + 1, t, r, t + 1, k);
        FillCopy(canvas, l + 1, b - 1, r, b, k);
        FillCopy(canvas, l, t + 1, l + 1, b - 1, k);
        FillCopy(canvas, r, t + 1, r + 1, b - 1, k);
      }
    }
  }
}
