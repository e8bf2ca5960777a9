#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "extractors/previews/UIContentPreviews.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class Composition;
class CompositionPlayer;
class MidiFileImport;
class PlaybackEngine;
class SoundfontHost;
class Track;
class UIButton;
class UIPhraseEditor;

// What the MIDI previews reach of the application, installed by it (without
// them nothing plays and nothing is dragged out).
struct MidiPreviewHooks {
  // The engine the previews' players join (null while there is none).
  std::function<PlaybackEngine*()> engine;
  // Loads the General MIDI SoundFont of the settings and lists its presets
  // in the global instrument database.
  std::function<status_t()> load_soundfont;
  // The settings' General MIDI SoundFont path.
  std::function<PString()> soundfont_path;
  // Where dragged-out tracks are written.
  std::function<PString()> temporary_folder;
  // Cuts the notes of one channel at once (all-notes-off); by default on the
  // engine's synthesiser.
  std::function<void(int32_t channel)> channel_notes_off;
};
void SetMidiPreviewHooks(MidiPreviewHooks hooks);

// Results of LoadSoundfont the preview names.
constexpr status_t kGmSoundfontNoPresets = status_t(0x8000000e);
constexpr status_t kGmSoundfontCheckFails = status_t(0x80000010);

// Gives every track of the composition a preset of the SoundFont's set in
// the global instrument database (the set named by the file's leaf name):
// the tenth channel the set's drum kit, others the preset of their program,
// the set's first when it lacks it. -1 when no such set is listed.
int32_t AssignGmInstruments(Composition* composition, const char* soundfont_path);

// Selects on the synthesiser each SoundFont track's preset (program and
// bank) on its channel, in that SoundFont.
void SelectGmPrograms(SoundfontHost* synth, Composition* composition, const char* soundfont_path);

// The name a dragged-out track gets: the previewed file's name without a
// final ".mid"/".MID", "-", the track's name ("Track" when it has none) and
// ".mid", made a single safe file name (no folder separators, no "..").
PString MidiTrackFileName(const char* file_name, const char* track_name);

// 'MIDI' blobs: the imported file's notes in a piano roll with PLAY, LOOP
// and one button per track (mute, Ctrl-click solo, Ctrl-right-click unmute
// all, drag out as a MIDI file). Plays through a CompositionPlayer in the
// application's engine, keyed by the preview. A blob that does not import
// shows an empty cell.
//
// Threads: the window's. The player's finished callback (render thread,
// engine lock held) only posts to the window, which switches PLAY off.
class UIMidiPreview : public UIContentPreview {
 public:
  static constexpr uint32_t kViewFlags = 4194394;
  static constexpr float kMaxHeight = 2048;
  static constexpr float kButtonMargin = 1;
  static constexpr int32_t kDrumChannel = 9;
  static constexpr int32_t kMuteStateMuted = 2;
  // The modifier bit of Ctrl.
  static constexpr int32_t kCtrlModifier = 2;

  UIMidiPreview(BlobBytes blob, const FileEntry* entry);
  ~UIMidiPreview() override;

  void Draw(PBitmap& canvas) override;
  void DrawAfterChildren(PBitmap& canvas) override;
  void DetachedFromWindow() override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint) override {}

  void TogglePlayback();
  bool IsPlaying();

  UIButton* PlayButton() const { return fPlay; }
  UIButton* LoopButton() const { return fLoop; }
  UIPhraseEditor* Editor() const { return fEditor; }
  Composition* GetComposition() const { return fComposition.get(); }
  int32_t CountTrackButtons() const { return int32_t(fTrackButtons.size()); }
  UIButton* TrackButton(int32_t index) const { return fTrackButtons[size_t(index)]; }
  // The last error text shown in the window (SoundFont set-up).
  const PString& LastError() const { return fLastError; }
  // Whether a press turned into a drag; by default the window's DetectDrag.
  std::function<bool()> detect_drag;
  // Writes the button's track as a MIDI file in the temporary folder; its
  // path, empty when nothing was written.
  PString ExportTrack(Track* track);

 protected:
  bool Accepts(uint32_t code) const override;
  void ContentChanged() override;

 private:
  void Build();
  void Clear();
  void MakeTrackButton(Track* track);
  void HandleTrackButton(UIButton* button);
  void PlayAction(PPoint point);
  void LoopAction();
  void ChannelNotesOff(Track* track);
  void ShowError(const char* text);
  void RemovePlayer();
  static void Finished(void* data);

  std::unique_ptr<MidiFileImport> fImport;
  std::unique_ptr<Composition> fComposition;
  UIPhraseEditor* fEditor = nullptr;
  UIButton* fPlay = nullptr;
  UIButton* fLoop = nullptr;
  std::vector<UIButton*> fTrackButtons;
  // Set on the window's thread before the player joins the engine; read by
  // the finished callback under the engine's lock.
  std::shared_ptr<PreviewDelivery> fPlayDelivery;
  AliveToken fAlive;
  PString fLastError;
};
