/*
 * Picks a view for an entry's content blob by its code, and implements the shared base of those
 * views together with the text and image previews. Draw asks for a layout or thumbnail that is
 * missing; with a window the work goes to the preview worker, without one it runs in place. A
 * worker's result returns through a PreviewDelivery to the window, which applies it if the view
 * still lives and its generation number is unchanged. New content raises that number and clears
 * what was derived from the old blob. The base also draws the caption and passes wheel turns to
 * the parent.
 */
#include "extractors/previews/UIContentPreviews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "extractors/previews/PreviewWorker.h"
#include "extractors/previews/detail/UIAudioPreview.h"
#include "extractors/previews/UIMidiPreview.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/TextTemplate.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/window/UIWindowBase.h"

namespace {

// The colour text previews draw their text in: opaque black.
constexpr uint32_t kPreviewTextColor = 0xff000000;
constexpr uint32_t kTextPreviewFlags = 0x58;
constexpr uint32_t kImagePreviewFlags = 0x50;
// The row sets the cell's frame; the limits say how tall it may grow.
constexpr float kPreviewWeight = 0;
constexpr int32_t kFirstButton = 1;
// Colour words up to this one are colour roles.
constexpr uint64_t kMaxColorRole = 0xffffff;

bool IsTextCode(uint32_t code) {
  return code == kBlobUtf8 || code == kBlobAscii;
}
bool IsImageCode(uint32_t code) {
  return code == kBlobRgb || code == kBlobArgb || code == kBlobJpeg;
}

PFont* ContentFont() {
  // "content_font_size" of 0 keeps the default font's size.
  const float size = GetModelSettings().ContentFontSize();
  // A font that cannot be found at the set size falls back to the default one.
  if (size > 0)
    if (PFont* font = PFontManager::FontByName("system", 0, size, 0)) return font;
  return PFontManager::DefaultFont();
}

}  // namespace

// The code is read before the blob is moved into the view. An entry without a usable blob, or with
// a code not handled here, gets no view.
UIView* MakeContentPreview(const FileEntry* entry) {
  if (!entry) return nullptr;
  BlobBytes blob = TakeContentBlob(entry->record);
  if (!blob) return nullptr;
  const uint32_t code = BlobCode(blob->data(), blob->size());
  if (IsTextCode(code)) return new UITextPreview(std::move(blob), entry);
  if (IsImageCode(code)) return new UIImagePreview(std::move(blob), entry);
  if (code == kBlobPcmWave || code == kBlobPcmEnv || code == kBlobPcmPeakRms)
    return new UIAudioPreview(std::move(blob), entry);
  if (code == kBlobMidi) return new UIMidiPreview(std::move(blob), entry);
  return nullptr;
}

// --- PLAY and LOOP ---

namespace {
constexpr float kIconScale = 0.8f;
constexpr int32_t kNoNoticeIcon = 2;
constexpr int64_t kNoticeFadeDelay = 1000000;
}  // namespace

UIButton* MakePreviewToggle(const char* label, uint32_t icon, const char* help,
                            std::function<void(UIButton*)> action) {
  UIButton* button = UIButton::UIButtonWithFunction(label, std::move(action));
  button->SetIcon(icon, icon, false, help, kPreviewButtonSize, kIconScale, kRoleSvgButton,
                  kRoleSvgButtonSelected);
  button->SetRoundedStyle(kRoleSvgButtonHover, -1);
  return button;
}

void StartPreviewEngineWithNotice(UIWindowBase* window, PPoint point) {
  // Does nothing once the engine runs, so the notice accompanies a real start. Without a window
  // the engine starts with no notice.
  if (IsPreviewEngineRunning()) return;
  if (window)
    window->ShowIconNotice(point, 1, PString("Starting audio engine..."), kNoNoticeIcon, true,
                           kNoticeFadeDelay);
  StartPreviewEngine();
}

// --- UIContentPreview ---

UIContentPreview::UIContentPreview(BlobBytes blob, const FileEntry* entry, uint32_t view_flags)
    : UIView(PRect(0, 0, 16, 16), "preview", view_flags, 1, 6000, 1, 6000, kPreviewWeight, 0),
      fBlob(std::move(blob)),
      fEntry(entry) {}

UIContentPreview::~UIContentPreview() = default;

PPoint CaptionBoxOffset(int32_t position, float content_w, float content_h, float text_w,
                        float text_h, float margin) {
  position = std::clamp(position, 0, kOverlayPositions - 1);
  // Positions run down each column before moving right: 5 is column 1, row 2, the bottom of the
  // middle column.
  const int32_t column = position / 3, row = position % 3;
  float x = 2, y = 2;
  if (column == 1) x = std::max(0.0f, std::floor((content_w - text_w - margin) / 2));
  // The box is the text plus a margin on both sides and ends 2 pixels from the edge: content 100
  // wide, text 40 and margin 3 give x = 52, and the box covers 52 to 98. Text wider than the
  // content starts at 0.
  if (column == 2) x = std::max(0.0f, content_w - text_w - 2 * margin - 2);
  if (row == 1) y = std::max(0.0f, std::floor((content_h - text_h - margin) / 2));
  if (row == 2) y = std::max(0.0f, content_h - text_h - 2 * margin - 2);
  return PPoint(x, y);
}

void UIContentPreview::DrawCaption(PBitmap& canvas, float content_width, float content_height) {
  // Cleared first, so no box from an earlier draw remains when the caption is switched off or its
  // header is gone.
  fCaptionBox = PRect();
  const auto* header = static_cast<const FileHeader*>(UserData());
  if (!header || !fEntry || header->info_kind != kHeaderContent ||
      !(header->sub_format & kContentOverlayOn))
    return;
  PFont* font = ContentFont();
  if (!fCaption) {
    fCaption = std::make_unique<PStyledText>("", font, kPreviewTextColor);
    // A file's name or tag never turns into formatting.
    fCaption->SetPlain(true);
  }
  // Expanded on each draw, so a changed format or entry shows without a reload.
  fCaption->SetString(ExpandFileTemplate(header->format, *fEntry, header, false));
  int32_t w = 0, h = 0;
  fCaption->GetSize(&w, &h);
  const float size = GetModelSettings().ContentFontSize() > 0 ? GetModelSettings().ContentFontSize()
                                                              : (font ? font->Size() : 0);
  // A quarter of the font size in whole pixels: size 12 gives a margin of 3.
  const float m = std::floor(size / 4);
  const PPoint offset = CaptionBoxOffset(header->OverlayPosition(), content_width, content_height,
                                         float(w), float(h), m);
  const PRect frame = Frame();
  const PRect box(frame.left + offset.x, frame.top + offset.y,
                  frame.left + offset.x + float(w) + 2 * m,
                  frame.top + offset.y + float(h) + 2 * m);
  fCaptionBox = box;
  // Colours up to the last role number name colour roles, which a caption
  // does not draw.
  const uint64_t background = header->low, label = header->high;
  // A 32-bit colour passes this test just when its alpha byte is not zero: 0x80000000 is drawn,
  // 0x00ffffff is not. The label colour below follows the same rule.
  if (background > kMaxColorRole && background <= 0xffffffffu)
    DrawFrameBox(&canvas, box, 0, 0, 0, uint32_t(background), 0, false, false);
  if (label > kMaxColorRole && label <= 0xffffffffu) {
    fCaption->SetColor(uint32_t(label));
    fCaption->Draw(canvas, PPoint(box.left + m, box.top + m));
  }
}

bool UIContentPreview::ReloadContent() {
  BlobBytes blob = TakeContentBlob(fEntry ? fEntry->record : nullptr);
  // The old blob stays in place when there is no new one or its code belongs to another kind of
  // preview; the false result tells the caller that this view could not take it.
  if (!blob || !Accepts(BlobCode(blob->data(), blob->size()))) return false;
  fBlob = std::move(blob);
  ContentChanged();
  Invalidate();
  return true;
}

void PreviewDelivery::Post(std::function<void()> work) {
  // The mutex is held across the call to the window. Once CancelDelivery has returned, no worker
  // can still be using the window pointer through this delivery.
  std::lock_guard<std::mutex> guard(mutex);
  if (!cancelled && window) window->RunLambda(std::move(work));
}

std::shared_ptr<PreviewDelivery> UIContentPreview::Delivery() {
  UIWindowBase* window = Window();
  // A delivery belongs to one window. After a move to another, the old one is cancelled, so jobs
  // that still hold it post nothing, and new jobs get a fresh one.
  if (!fDelivery || fDelivery->window != window) {
    CancelDelivery();
    fDelivery = std::make_shared<PreviewDelivery>();
    fDelivery->window = window;
  }
  return fDelivery;
}

// Waits for a Post in progress, then bars later ones. Jobs may keep the cancelled delivery alive
// through their own reference, but it no longer leads anywhere.
void UIContentPreview::CancelDelivery() {
  if (!fDelivery) return;
  // The mutex lives in the delivery: keep it until the guard lets go.
  std::shared_ptr<PreviewDelivery> delivery = std::move(fDelivery);
  std::lock_guard<std::mutex> guard(delivery->mutex);
  delivery->cancelled = true;
}

void UIContentPreview::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (UIView* parent = Parent()) parent->MouseWheel(point, delta, modifiers);
}

// --- UITextPreview ---

UITextPreview::UITextPreview(BlobBytes blob, const FileEntry* entry)
    : UIContentPreview(std::move(blob), entry, kTextPreviewFlags) {
  ContentChanged();
}

UITextPreview::~UITextPreview() {
  CancelDelivery();
}

void UITextPreview::DetachedFromWindow() {
  // A layout on its way is dropped; the next window asks again.
  CancelDelivery();
  // The cancelled job will never clear this flag, and while it is set RequestLayout refuses to ask
  // again.
  fPending = false;
  UIContentPreview::DetachedFromWindow();
}

bool UITextPreview::Accepts(uint32_t code) const {
  return IsTextCode(code);
}

namespace {

// The height a plain layout of the text takes, from its line count alone (no
// glyph is measured): breaks at the end add no line and runs of breaks make
// no empty lines, as the layout counts them.
float PlainTextHeight(const PString& text, PFont* font) {
  if (!font) return 0;
  int32_t ascent = 0, descender = 0, gap = 0;
  font->GetHeight(&ascent, &descender, &gap);
  const char* p = text.Text();
  const int32_t length = text.Length();
  // For "a, break, break, b, break" the two middle breaks count once and the last not at all,
  // giving 2 lines. With ascent 10, descender -3 and gap 2 the height is 2 x 15 - 2 = 28. Empty
  // text counts as one line.
  int32_t lines = 1;
  for (int32_t i = 0; i < length; i++) {
    if (p[i] != '\r' && p[i] != '\n') continue;
    while (i + 1 < length && (p[i + 1] == '\r' || p[i + 1] == '\n')) i++;
    if (i + 1 < length) lines++;
  }
  return float(lines * (ascent - descender + gap) - gap);
}

}  // namespace

void UITextPreview::ContentChanged() {
  PString text;
  // A text blob without its NUL shows nothing rather than reading on.
  ReadPreviewText(Data(), Size(), &text);
  fText = std::make_unique<PStyledText>("", ContentFont(), kPreviewTextColor);
  fText->SetPlain(true);
  fText->SetString(text);
  // An estimate that lets the row be sized at once; the measured height replaces it when the
  // layout arrives.
  fHeight = PlainTextHeight(text, fText->Font());
  // A layout of the old text is dropped when it arrives.
  fGeneration++;
  // The job for the old text no longer counts, so the next Draw can ask for a layout of the new
  // one.
  fPending = false;
  fLaidOut.reset();
  fOffset = 0;
  ComputePreferredSize();
}

void UITextPreview::RequestLayout() {
  if (fPending) return;
  fPending = true;
  // The copy is the worker's alone until it comes back through the looper.
  auto text = std::make_shared<std::unique_ptr<PStyledText>>(std::make_unique<PStyledText>(*fText));
  // Width is called for its effect, not its result: the text is measured here on the worker
  // instead of in Draw. The layout sits in a shared pointer because std::function needs captures
  // that can be copied, which a unique pointer cannot be.
  PreviewWorker::Post([delivery = Delivery(), text, alive = Liveness(), generation = fGeneration,
                       this]() {
    (*text)->Width();
    delivery->Post([alive, this, generation, text]() {
      if (alive.expired() || generation != fGeneration) return;
      fLaidOut = std::move(*text);
      fHeight = float(fLaidOut->Height());
      fPending = false;
      Invalidate();
    });
  });
}

void UITextPreview::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  // The upper limit is kept at 1 or more, so it never falls below the lower one.
  SetMeasuredLimits(-1, -1, 1, std::max(1.0f, TextHeight()));
  ApplySizeRules();
}

float UITextPreview::Clamp(float offset) const {
  const float limit = TextHeight() - Frame().Height();
  // Text 100 high in a frame of 40 scrolls from 0 to 60. When the text is shorter than the frame
  // the limit is negative; taking the minimum and maximum with 0 keeps the bounds in the order
  // std::clamp requires.
  return std::clamp(offset, std::min(0.0f, limit), std::max(0.0f, limit));
}

void UITextPreview::SetOffset(float offset) {
  offset = Clamp(offset);
  if (offset == fOffset) return;
  fOffset = offset;
  Invalidate();
}

void UITextPreview::Draw(PBitmap& canvas) {
  if (!fLaidOut) {
    // Nothing is drawn until the layout arrives and invalidates the view. Without a window there
    // is no looper to bring it back, so the text is laid out on the spot.
    if (Window()) {
      RequestLayout();
      return;
    }
    fLaidOut = std::make_unique<PStyledText>(*fText);
    fHeight = float(fLaidOut->Height());
  }
  // The frame or the measured height may have changed since the offset was set.
  fOffset = Clamp(fOffset);
  // Resolved on each draw, so the text follows the current theme rather than the colour it was
  // created with.
  fLaidOut->SetColor(ResolveColorWord(kRoleNormalText));
  const PRect frame = Frame();
  fLaidOut->Draw(canvas, PPoint(frame.left, frame.top - fOffset));
}

void UITextPreview::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  // Text that fits has nothing to scroll, so the wheel goes on to the parent, for instance to
  // scroll a list around it.
  if (Frame().Height() >= TextHeight()) {
    UIContentPreview::MouseWheel(point, delta, modifiers);
    return;
  }
  SetOffset(fOffset + (delta >= 0 ? -kWheelStep : kWheelStep));
}

void UITextPreview::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (Frame().Height() >= TextHeight()) return;
  // Another button or a repeated click returns to the top of the text instead of starting a drag.
  if (buttons != kFirstButton || clicks != 1) {
    SetOffset(0);
    return;
  }
  UIWindowBase* window = Window();
  if (!window) return;
  // The drag is measured from where it began, so clamped moves do not add up. From offset 20 and a
  // press at y 50, moving to y 35 gives offset 35: the text follows the pointer.
  const float start_offset = fOffset, start_y = point.y;
  AliveToken alive = Liveness();
  window->TrackMouse(
      [this, alive, start_offset, start_y](PPoint now) {
        if (alive.expired()) return;
        SetOffset(start_offset + start_y - now.y);
      },
      true);
}

void UITextPreview::HelpRequested(PPoint point) {
  // The help shows the whole text as the file holds it.
  SetHelpString(fText->AsString());
}

// --- UIImagePreview ---

UIImagePreview::UIImagePreview(BlobBytes blob, const FileEntry* entry)
    : UIContentPreview(std::move(blob), entry, kImagePreviewFlags) {
  ContentChanged();
}

UIImagePreview::~UIImagePreview() {
  CancelDelivery();
  if (fHelpBitmap) UnregisterRichTextBitmap(fHelpBitmap.get());
}

void UIImagePreview::DetachedFromWindow() {
  CancelDelivery();
  UIContentPreview::DetachedFromWindow();
}

void UIImagePreview::HelpRequested(PPoint point) {
  // Help needs the full image at once, so a missing one is decoded here on the calling thread
  // rather than by the worker.
  if (!fDecoded) PrepareBitmap(int32_t(Frame().Height()));
  PString text;
  if (fEntry)
    text =
        EscapeRichText(ExpandFileTemplate("{Format} {Resolution}", *fEntry, nullptr, true).Text());
  if (fFull && !fFull->pixels.empty()) {
    // Made once and kept until the content changes. The bitmap is a full-size copy, apart from the
    // thumbnail, and the help text refers to it by its registered address.
    if (!fHelpBitmap) {
      fHelpBitmap = std::make_unique<PBitmap>();
      fHelpBitmap->Create(PRect(0, 0, float(fFull->width), float(fFull->height)), 4);
      // One block copy, which relies on the bitmap's rows being packed at 4 bytes a pixel like the
      // image's.
      std::memcpy(fHelpBitmap->pixels, fFull->pixels.data(), fFull->pixels.size() * 4);
      RegisterRichTextBitmap(fHelpBitmap.get());
    }
    text += FormatString("\n[0x%llx]", static_cast<unsigned long long>(
                                           reinterpret_cast<uintptr_t>(fHelpBitmap.get())));
  }
  SetHelpString(text);
}

bool UIImagePreview::Accepts(uint32_t code) const {
  return IsImageCode(code);
}

void UIImagePreview::ContentChanged() {
  // The registration goes before the bitmap does; the next help request builds one from the new
  // image.
  if (fHelpBitmap) {
    UnregisterRichTextBitmap(fHelpBitmap.get());
    fHelpBitmap.reset();
  }
  const uint8_t* data = Data();
  fWidth = fHeight = 0;
  // The size comes from the blob's header, low byte first, so the row can be measured before
  // anything is decoded. A blob too short for a header leaves it at 0 x 0.
  if (Size() >= kImageBlobHeader) {
    fWidth = data[4] | data[5] << 8;
    fHeight = data[6] | data[7] << 8;
  }
  // Results of jobs for the old blob are dropped when they arrive.
  fGeneration++;
  // Forgets the outstanding request too, or a request for the same height would be taken as
  // already made.
  fPendingFor = -1;
  fFull.reset();
  fShown = PreviewImage();
  fShownFor = -1;
  fDecoded = fDecodeFailed = false;
  ComputePreferredSize();
}

void UIImagePreview::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  // The image is never enlarged, so its own height is the most it can use; an unknown height still
  // gives a limit of 1.
  SetMeasuredLimits(-1, -1, 1, std::max(1, fHeight));
  ApplySizeRules();
}

namespace {

// Decodes (when not done yet) and scales for a height; either step may
// leave the result empty.
void MakeShown(const BlobBytes& blob, std::shared_ptr<const PreviewImage>* full, bool* decoded_now,
               PreviewImage* shown, bool* scaled, int32_t target_height) {
  *decoded_now = false;
  *scaled = false;
  // A full image handed in is reused, so a new height costs only the scaling. When this step runs
  // and the image is still null afterwards, Install reads that as a failed decode.
  if (!*full) {
    *decoded_now = true;
    auto image = std::make_shared<PreviewImage>();
    if (blob && DecodePreviewImage(blob->data(), blob->size(), image.get()) == 0)
      *full = std::move(image);
  }
  if (!*full) return;
  int32_t w = 0, h = 0;
  ShownImageSize((*full)->width, (*full)->height, target_height, &w, &h);
  // A row at least as tall as the image takes a plain copy, which is not counted as a scaling.
  if (w == (*full)->width && h == (*full)->height) {
    *shown = **full;
    return;
  }
  *scaled = true;
  *shown = ScalePreviewImage(**full, w, h);
}

}  // namespace

void UIImagePreview::Install(uint32_t generation, std::shared_ptr<const PreviewImage> full,
                             bool decoded_now, PreviewImage shown, bool scaled,
                             int32_t target_height) {
  // Both the worker's results and those made in place come through here. A result for a blob
  // replaced in the meantime is dropped whole.
  if (generation != fGeneration) return;
  if (decoded_now) {
    fDecoded = true;
    fDecodes++;
    fDecodeFailed = !full;
  }
  fFull = std::move(full);
  fShown = std::move(shown);
  fShownFor = target_height;
  if (scaled) fScales++;
  // Cleared only by the height last asked for. If 40 and then 60 were requested, the result for 40
  // is shown for now and the request for 60 stays open.
  if (fPendingFor == target_height) fPendingFor = -1;
}

void UIImagePreview::PrepareBitmap(int32_t target_height) {
  if (fShownFor >= 0 && fShownFor == target_height && target_height >= fHeight) return;
  // The same bytes would fail again, so the height is recorded with an empty image and Draw stops
  // asking.
  if (fDecodeFailed) {
    fShown = PreviewImage();
    fShownFor = target_height;
    return;
  }
  std::shared_ptr<const PreviewImage> full = fFull;
  bool decoded_now, scaled;
  PreviewImage shown;
  MakeShown(fBlob, &full, &decoded_now, &shown, &scaled, target_height);
  Install(fGeneration, std::move(full), decoded_now, std::move(shown), scaled, target_height);
}

void UIImagePreview::RequestBitmap(int32_t target_height) {
  // Draw may run many times before the result arrives; a height already asked for is not queued
  // twice.
  if (fPendingFor == target_height) return;
  if (fDecodeFailed) {
    PrepareBitmap(target_height);
    return;
  }
  fPendingFor = target_height;
  // The job works on its own references to the blob and the full image, so new content set
  // meanwhile does not disturb it. It touches no member of the view; that happens in the posted
  // part, after the liveness test.
  PreviewWorker::Post([delivery = Delivery(), blob = fBlob, full = fFull, alive = Liveness(),
                       generation = fGeneration, target_height, this]() mutable {
    bool decoded_now, scaled;
    PreviewImage shown;
    MakeShown(blob, &full, &decoded_now, &shown, &scaled, target_height);
    delivery->Post([alive, this, generation, full = std::move(full), decoded_now,
                    shown = std::move(shown), scaled, target_height]() mutable {
      if (alive.expired()) return;
      Install(generation, std::move(full), decoded_now, std::move(shown), scaled, target_height);
      Invalidate();
    });
  });
}

void UIImagePreview::Draw(PBitmap& canvas) {
  const int32_t t = int32_t(Frame().Height());
  // While a new height is being prepared, the thumbnail made for the old one is still drawn below.
  if (t != fShownFor || !fDecoded) {
    if (Window())
      RequestBitmap(t);
    else
      PrepareBitmap(t);
  }
  if (fShown.pixels.empty()) return;
  const PRect frame = Frame();
  PBitmap source;
  source.CreateWithPixels(PRect(frame.left, frame.top, frame.left + float(fShown.width),
                                frame.top + float(fShown.height)),
                          4, fShown.pixels.data());
  // The thumbnail's pixels, alpha included, replace what lies below.
  DrawBitmap(canvas, source, source.Frame(), 0);
  // Placed against the thumbnail's size, not the frame's, so the caption stays with the image when
  // the row is wider.
  DrawCaption(canvas, float(fShown.width), float(fShown.height));
}
