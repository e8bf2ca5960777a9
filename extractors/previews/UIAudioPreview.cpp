/*
 * Draws an audio blob as a plot and plays the entry's file, with PLAY and LOOP buttons on top. The
 * plot comes from the blob's bytes, the sound from the record's file path. A press on PLAY or on
 * the plot leads to PlayAction, which takes the PLAY button's value as the wanted state, so
 * callers set that value first. The end of playback travels back through the delivery to the
 * window, where a generation number tells it from the end of an older voice.
 */
#include "extractors/previews/detail/UIAudioPreview.h"

#include <algorithm>
#include <cmath>

#include "extractors/previews/AudioFilePlayer.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"
#include "graphics/raster/Blits.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr const char* kHelpTemplate = "{Format} {Channels}-ch {Sampling Rate}";

}  // namespace

UIAudioPreview::UIAudioPreview(BlobBytes blob, const FileEntry* entry)
    : UIContentPreview(std::move(blob), entry, kViewFlags) {
  fPlay = MakePreviewToggle("PLAY", FrameworkTag("PLAY"), "Play audio file",
                            [this](UIButton*) { PlayAction(fPlay->Frame().LeftTop()); });
  fLoop = MakePreviewToggle("LOOP", FrameworkTag("REPE"), "Enable loop playback",
                            [this](UIButton*) { LoopAction(); });
  AddChild(fPlay);
  AddChild(fLoop);
  // The base constructor cannot reach this class's override, so the blob is first parsed here.
  ContentChanged();
}

UIAudioPreview::~UIAudioPreview() {
  // Cancelled before the voice is removed, so a voice that ends during the removal posts nothing
  // to the window.
  CancelDelivery();
  StopVoice();
  if (fHelp) UnregisterRichTextBitmap(fHelp.get());
}

bool UIAudioPreview::Accepts(uint32_t code) const {
  return code == kBlobPcmWave || code == kBlobPcmEnv || code == kBlobPcmPeakRms;
}

void UIAudioPreview::ContentChanged() {
  fValid = ReadAudioBlob(Data(), Size(), &fView) == 0;
  // The impossible size makes the next Draw build the plot again from the new bytes.
  fPlotWidth = fPlotHeight = -1;
  ComputePreferredSize();
}

void UIAudioPreview::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  SetMeasuredLimits(-1, -1, 1, kMaxHeight);
  ApplySizeRules();
}

void UIAudioPreview::StopVoice() {
  // Does nothing without a voice, so the destructor may call it again after a detach.
  if (!fVoice) return;
  if (AudioFilePlayer* player = PreviewPlayer()) player->RemoveVoice(fVoice);
  fVoice->Release();
  fVoice = nullptr;
}

void UIAudioPreview::DetachedFromWindow() {
  CancelDelivery();
  StopVoice();
  UIContentPreview::DetachedFromWindow();
}

void UIAudioPreview::PlayAction(PPoint point) {
  if (fPlay->Value() == 0) {
    StopVoice();
    return;
  }
  StartPreviewEngineWithNotice(Window(), point);
  // The view holds one voice at a time; the old one is let go before fVoice is overwritten.
  StopVoice();
  AudioFilePlayer* player = PreviewPlayer();
  if (!player || !fEntry || !fEntry->record) return;
  // An older voice's end carries a lower number and is ignored, so it cannot switch PLAY off under
  // the new voice. The liveness test comes first because the number is read through this view.
  const uint32_t generation = ++fGeneration;
  // Runs on the render thread inside the player's lock: it only posts.
  auto finished = [delivery = Delivery(), alive = Liveness(), this, generation] {
    delivery->Post([alive, this, generation] {
      if (alive.expired() || generation != fGeneration) return;
      fPlay->SetValue(0);
    });
  };
  fVoice = player->AddVoice(fEntry->record->GetPath(fEntry).Text(), fStart, fLoop->Value() != 0,
                            std::move(finished));
  // The start position serves one start; the next press of PLAY begins at the head of the file.
  fStart = 0;
}

void UIAudioPreview::LoopAction() {
  if (!fVoice) return;
  if (AudioFilePlayer* player = PreviewPlayer()) player->SetLoop(fVoice, fLoop->Value() != 0);
}

void UIAudioPreview::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  const PRect frame = Frame();
  const float width = frame.Width();
  // The click as a fraction of the width: x 150 in a frame starting at 100 and 200 wide gives
  // 0.25.
  const float f = width > 0 ? std::clamp((point.x - frame.left) / width, 0.0f, 1.0f) : 0.0f;
  AudioFilePlayer* player = PreviewPlayer();
  if (fVoice && player && player->IsPlaying(fVoice)) {
    fPlay->SetValue(0);
    PlayAction(point);
    return;
  }
  fStart = f;
  fPlay->SetValue(fPlay->Value() ? 0 : 1);
  PlayAction(point);
}

void UIAudioPreview::PlaceButtons() {
  // The buttons' fixed side, as SetIcon took it.
  const float side = ControlLineHeight() + kPreviewButtonSize;
  const PRect frame = Frame();
  const float x = frame.left + kButtonMargin, y = frame.top + kButtonMargin;
  fPlay->SetFrameDirect(PRect(x, y, x + side, y + side));
  fLoop->SetFrameDirect(PRect(x + side, y, x + 2 * side, y + side));
}

void UIAudioPreview::Draw(PBitmap& canvas) {
  const PRect frame = Frame();
  const int32_t w = int32_t(frame.Width()), h = int32_t(frame.Height());
  // The plot is kept between draws and made again only for a new size or new content.
  if (w != fPlotWidth || h != fPlotHeight || !fPlot || !fPlot->pixels) {
    fPlot = std::make_unique<PBitmap>();
    fPlotWidth = w;
    fPlotHeight = h;
    if (w > 0 && h > 0) {
      fPlot->Create(PRect(0, 0, float(w), float(h)), 4);
      if (fValid) DrawAudioBlob(*fPlot, fView);
      fPlotDraws++;
    }
  }
  PlaceButtons();
  if (!fPlot->pixels) return;
  PBitmap source;
  source.CreateWithPixels(PRect(frame.left, frame.top, frame.left + float(w), frame.top + float(h)),
                          4, fPlot->pixels);
  DrawBitmap(canvas, source, source.Frame(), kDrawBlend);
}

void UIAudioPreview::DrawAfterChildren(PBitmap& canvas) {
  // The caption lies over PLAY and LOOP, which are child views here.
  if (fPlot && fPlot->pixels) DrawCaption(canvas, float(fPlotWidth), float(fPlotHeight));
}

void UIAudioPreview::HelpRequested(PPoint point) {
  // The old bitmap's address is withdrawn before the next statement destroys it. The help text
  // names the bitmap by that address, so the new one is registered before the text is set.
  if (fHelp) UnregisterRichTextBitmap(fHelp.get());
  fHelp = std::make_unique<PBitmap>();
  fHelp->Create(PRect(0, 0, float(kHelpWidth), float(kHelpHeight)), 4);
  if (fValid) DrawAudioBlob(*fHelp, fView);
  RegisterRichTextBitmap(fHelp.get());
  PString text;
  if (fEntry)
    text = EscapeRichText(ExpandFileTemplate(kHelpTemplate, *fEntry, nullptr, false).Text());
  text += FormatString("\n[0x%llx]",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fHelp.get())));
  SetHelpString(text);
}
