#pragma once

#include <cstdint>
#include <memory>

#include "extractors/previews/UIContentPreviews.h"
#include "extractors/previews/WaveformPlot.h"

class FileVoice;
class UIButton;
class UIWindowBase;

// Audio blobs ('PCMW', 'PCME', 'PCMM'): the waveform or envelope in one strip
// per channel, with PLAY and LOOP in the top-left corner; a click on the
// plot plays the file from there, a click while it plays stops it. Playback
// goes through the application's player (PreviewPlayer). A blob whose
// length does not match its counts shows nothing.
//
// Threads: the window's. The player's finished callback (render thread)
// only posts to the window, which then switches PLAY off.
class UIAudioPreview : public UIContentPreview {
 public:
  // PLAY and LOOP are child views: the caption, drawn over them, comes
  // after the children.
  static constexpr uint32_t kViewFlags = 0x5a | kViewDrawsAfterChildren;
  static constexpr float kMaxHeight = 2048;
  static constexpr float kButtonMargin = 1;
  static constexpr int32_t kHelpWidth = 600, kHelpHeight = 100;

  UIAudioPreview(BlobBytes blob, const FileEntry* entry);
  ~UIAudioPreview() override;

  void Draw(PBitmap& canvas) override;
  void DrawAfterChildren(PBitmap& canvas) override;
  void DetachedFromWindow() override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

  UIButton* PlayButton() const { return fPlay; }
  UIButton* LoopButton() const { return fLoop; }
  FileVoice* Voice() const { return fVoice; }
  float StartFraction() const { return fStart; }
  const PBitmap* Plot() const { return fPlot.get(); }
  const PBitmap* HelpBitmap() const { return fHelp.get(); }
  // How often the plot was drawn (a redraw at the same size draws none).
  int32_t PlotDraws() const { return fPlotDraws; }

 protected:
  bool Accepts(uint32_t code) const override;
  void ContentChanged() override;

 private:
  void PlayAction(PPoint point);
  void LoopAction();
  void StopVoice();
  void PlaceButtons();

  AudioBlobView fView;
  bool fValid = false;
  std::unique_ptr<PBitmap> fPlot;
  int32_t fPlotWidth = -1, fPlotHeight = -1;
  std::unique_ptr<PBitmap> fHelp;
  UIButton* fPlay = nullptr;
  UIButton* fLoop = nullptr;
  float fStart = 0;
  FileVoice* fVoice = nullptr;  // holds the caller's reference
  uint32_t fGeneration = 0;     // of the voice, so a late end names it
  int32_t fPlotDraws = 0;
};
