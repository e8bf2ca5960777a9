#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "extractors/previews/PreviewBlob.h"
#include "graphics/raster/PBitmap.h"
#include "ui/view/UIView.h"

class PStyledText;
class UIButton;
class UIWindowBase;
struct FileEntry;

// Where a result made on another thread (the preview worker, the audio
// render thread) goes: the preview's window while the preview is in it. The
// other thread posts under the mutex; the preview cancels under it before it
// leaves the window, so nothing reaches a window it no longer shows in.
struct PreviewDelivery {
  std::mutex mutex;
  UIWindowBase* window = nullptr;
  bool cancelled = false;
  // Hands the work to the window's thread; nothing once cancelled.
  void Post(std::function<void()> work);
};

// The preview of an entry's "Content" blob: an image, text or audio view for
// the codes the previews know, null for none (no record, no blob, a blob of 4
// bytes or less, or another code). The view holds its own copy of the blob.
UIView* MakeContentPreview(const FileEntry* entry);

// PLAY and LOOP of the audio and MIDI previews: rounded icon toggles whose
// side is the control line height plus kPreviewButtonSize.
constexpr float kPreviewButtonSize = -1;
UIButton* MakePreviewToggle(const char* label, uint32_t icon, const char* help,
                            std::function<void(UIButton*)> action);
// A press on PLAY while the audio engine is off: the notice "Starting audio
// engine..." at the point (when in a window), then the engine's start.
void StartPreviewEngineWithNotice(UIWindowBase* window, PPoint point);

// The caption box's offset from the view's top-left corner for an overlay
// position (0 to 8, out-of-range values clamped), over content of
// content_w x content_h, for text of text_w x text_h and a margin.
PPoint CaptionBoxOffset(int32_t position, float content_w, float content_h, float text_w,
                        float text_h, float margin);

// What every preview shares: its copy of the blob and the entry it shows.
class UIContentPreview : public UIView {
 public:
  UIContentPreview(BlobBytes blob, const FileEntry* entry, uint32_t view_flags);
  ~UIContentPreview() override;
  const FileEntry* Entry() const { return fEntry; }
  uint32_t Code() const { return BlobCode(Data(), Size()); }
  // Takes the entry's current blob again (after its extraction finished):
  // false, keeping the old one, when the record no longer has a blob of a
  // kind this preview shows.
  virtual bool ReloadContent();
  // A wheel over a preview scrolls the list.
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  // The caption box drawn last, empty when none was (for tests).
  PRect CaptionBox() const { return fCaptionBox; }
  const PStyledText* Caption() const { return fCaption.get(); }

 protected:
  // The caption the column (the view's user data) asks for, over content of
  // that size at the view's top-left corner. The file's name and tags are
  // drawn as the characters they are.
  void DrawCaption(PBitmap& canvas, float content_width, float content_height);
  const uint8_t* Data() const { return fBlob ? fBlob->data() : nullptr; }
  size_t Size() const { return fBlob ? fBlob->size() : 0; }
  virtual bool Accepts(uint32_t code) const = 0;
  virtual void ContentChanged() {}
  // The delivery to the current window, made anew when the window changed.
  std::shared_ptr<PreviewDelivery> Delivery();
  void CancelDelivery();

  BlobBytes fBlob;
  const FileEntry* fEntry;
  std::shared_ptr<PreviewDelivery> fDelivery;

 private:
  std::unique_ptr<PStyledText> fCaption;
  PRect fCaptionBox;
};

// Text blobs ('UTF8', 'ASCI'), drawn as the characters they are: file
// contents never turn into tags. The wheel and a drag scroll a text taller
// than the view; another button or a double click returns to the top. In a
// window the text is measured on the preview worker and the finished layout
// posted back to the window's thread; until it arrives nothing is drawn
// (its height, counted from the lines, is known at once). Outside a window
// it is laid out at the draw.
class UITextPreview : public UIContentPreview {
 public:
  static constexpr float kWheelStep = 10;

  UITextPreview(BlobBytes blob, const FileEntry* entry);
  ~UITextPreview() override;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

  void DetachedFromWindow() override;

  float ScrollOffset() const { return fOffset; }
  float TextHeight() const { return fHeight; }
  // The text as the file holds it (not laid out).
  const PStyledText* Text() const { return fText.get(); }
  // The layout drawn, null until it is made.
  const PStyledText* LaidOut() const { return fLaidOut.get(); }
  bool IsPending() const { return fPending; }

 protected:
  bool Accepts(uint32_t code) const override;
  void ContentChanged() override;

 private:
  float Clamp(float offset) const;
  void SetOffset(float offset);
  void RequestLayout();

  std::unique_ptr<PStyledText> fText;
  std::unique_ptr<PStyledText> fLaidOut;
  float fHeight = 0;
  float fOffset = 0;
  bool fPending = false;
  uint32_t fGeneration = 0;
};

// Thumbnails ('RGB ', 'ARGB', 'JPG '): decoded once, scaled down to the row
// height when the row is lower than the image, never enlarged, and copied
// without blending. A blob that does not decode shows nothing. In a window
// the decoding and scaling run on the preview worker and the result is
// posted back to the window's thread; outside one they run at the draw.
class UIImagePreview : public UIContentPreview {
 public:
  UIImagePreview(BlobBytes blob, const FileEntry* entry);
  ~UIImagePreview() override;

  void Draw(PBitmap& canvas) override;
  void DetachedFromWindow() override;
  void ComputePreferredSize() override;
  // The file's format and resolution above the full-size thumbnail, which
  // is registered so that only it can be drawn inline.
  void HelpRequested(PPoint point) override;

  // Makes the shown image for a row height, now.
  void PrepareBitmap(int32_t target_height);
  // Has the worker make it and post it back.
  void RequestBitmap(int32_t target_height);
  bool IsPending() const { return fPendingFor >= 0; }
  int32_t ImageWidth() const { return fWidth; }
  int32_t ImageHeight() const { return fHeight; }
  const PreviewImage& Shown() const { return fShown; }
  // How often the image was decoded and scaled (a redraw at the same height
  // does neither).
  int32_t DecodeCount() const { return fDecodes; }
  int32_t ScaleCount() const { return fScales; }
  bool Decoded() const { return fDecoded; }

 protected:
  bool Accepts(uint32_t code) const override;
  void ContentChanged() override;

 private:
  void Install(uint32_t generation, std::shared_ptr<const PreviewImage> full, bool decoded_now,
               PreviewImage shown, bool scaled, int32_t target_height);

  int32_t fWidth = 0, fHeight = 0;
  std::shared_ptr<const PreviewImage> fFull;
  int32_t fPendingFor = -1;
  uint32_t fGeneration = 0;
  PreviewImage fShown;
  std::unique_ptr<PBitmap> fHelpBitmap;
  int32_t fShownFor = -1;
  bool fDecoded = false;
  bool fDecodeFailed = false;
  int32_t fDecodes = 0, fScales = 0;
};
