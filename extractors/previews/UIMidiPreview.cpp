/*
 * Turns a MIDI blob into a composition and shows it as a piano roll with playback, loop and
 * per-track buttons. The content is built in order (import, composition, editor, buttons) and
 * taken down in reverse, with the engine's player going first because it reads the composition.
 * Starting playback loads the SoundFont, gives the tracks their presets, registers a player keyed
 * by the preview and then starts it under the engine's lock. The end of a song travels back
 * through a delivery to the window's thread, which switches the button off. The application's
 * hooks are shared by the previews and copied out under their own mutex.
 */
#include "extractors/previews/UIMidiPreview.h"

#include <mutex>
#include <string>

#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "filemanager/model/FileEntry.h"
#include "framework/app/PMessage.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/composition/CompositionNode.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "music/views/phraseeditor/PhraseEditorPreview.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kTrackButtonKind = 33;
constexpr int32_t kLabelShadeAlpha = 0x40;
constexpr int32_t kDragIconSize = 32;
constexpr float kDragOffset = 16;
constexpr uint8_t kAllNotesOff = CompositionPlayer::kAllNotesOff;
constexpr int32_t kPreviewWindowTicks = 256;
constexpr const char* kTrackHelp =
    "[m]%s[/m] (ch %u)\n\nMute/unmute MIDI track, or drag track as MIDI.\nCtrl-click to solo a "
    "MIDI track.\nCtrl-right click to unmute all tracks.";

std::mutex gHooksLock;
MidiPreviewHooks gHooks;

// Returns a copy so that the hooks run with gHooksLock released. A hook that takes its time, or
// that installs new hooks itself, then blocks nobody on this mutex.
MidiPreviewHooks CurrentMidiHooks() {
  std::lock_guard<std::mutex> guard(gHooksLock);
  return gHooks;
}

// Null stands both for no hook installed and for a hook that has no engine, so callers need a
// single test.
PlaybackEngine* HookEngine() {
  MidiPreviewHooks hooks = CurrentMidiHooks();
  return hooks.engine ? hooks.engine() : nullptr;
}

// The import names tracks without a name of their own "{preset}".
PString TrackTitle(Track* track) {
  // A placeholder name counts as no name. The empty result lets each caller put in its own word:
  // "Unnamed" in the button's help, "Track" in an exported file's name.
  if (track->GetName() == "{preset}") return PString();
  return track->DisplayName();
}

// The end in ticks counted from the song's start: a root node at 0 with length 1920 gives 1920. A
// composition without a root gives 0.
int32_t SongEnd(Composition* composition) {
  const CompositionNode* root = composition->GetRootNode();
  return root != nullptr ? root->position + root->length : 0;
}

}  // namespace

void SetMidiPreviewHooks(MidiPreviewHooks hooks) {
  std::lock_guard<std::mutex> guard(gHooksLock);
  gHooks = std::move(hooks);
}

int32_t AssignGmInstruments(Composition* composition, const char* soundfont_path) {
  InstrumentDatabase* database = GlobalInstrumentDatabase;
  if (composition == nullptr || database == nullptr || soundfont_path == nullptr) return -1;
  const PString set = PString(soundfont_path).LeafName();
  // These checks come before the first track is touched, so a result of -1 leaves the
  // composition's instruments as they were.
  if (set.Length() == 0 || database->FindPreset(set.Text(), nullptr) == nullptr) return -1;
  for (int32_t t = 0; t < composition->CountTracks(); t++) {
    Track* track = composition->TrackAt(t);
    const int32_t channel = track->GetMidiChannel();
    Instrument* preset = nullptr;
    // Channels count from 0 here, so 9 is the tenth channel. Its program number is not looked at.
    if (channel == UIMidiPreview::kDrumChannel) {
      preset = database->PercussionPresetOfSet(set.Text());
    } else {
      preset = database->PresetOfSetByProgram(track->GetInstrument().program, set.Text());
      if (preset == nullptr) preset = database->PresetOfSetByProgram(0, set.Text());
    }
    // A track for which the set has neither its own program nor program 0 keeps its instrument.
    // The result is still 0, so playback goes on with the other tracks.
    if (preset == nullptr) continue;
    // The channel stays the track's own.
    track->SetInstrument(preset, false);
  }
  return 0;
}

void SelectGmPrograms(SoundfontHost* synth, Composition* composition, const char* soundfont_path) {
  if (synth == nullptr || composition == nullptr) return;
  // The player sends notes only: the channels' presets are chosen here, in
  // the SoundFont the application loaded (one more reference, given back).
  const int32_t id = synth->LoadSoundfont(soundfont_path);
  // Without an id there is no reference to give back, so this return may skip the release at the
  // end.
  if (id < 0) return;
  for (int32_t t = 0; t < composition->CountTracks(); t++) {
    Track* track = composition->TrackAt(t);
    const Instrument& instrument = track->GetInstrument();
    // Only SoundFont instruments carry a program and bank that mean something to this SoundFont.
    // AssignGmInstruments has to run first, since the values read here are the ones it set.
    if (instrument.kind != Instrument::kKindSoundfont) continue;
    synth->SelectProgram(id, instrument.program, instrument.bank, track->GetMidiChannel());
  }
  synth->ReleaseSoundfont(id);
}

// Worked through: "song.mid" with track "Bass/Left" becomes "song-Bass/Left.mid" and then
// "song-Bass_Left.mid". The cleaning runs over the joined name, so it covers both parts and also
// dots that meet at the seams.
PString MidiTrackFileName(const char* file_name, const char* track_name) {
  std::string name(file_name != nullptr ? file_name : "");
  const size_t n = name.size();
  // The length test keeps n - 4 from wrapping on short names. Just the two spellings are cut:
  // "song.Mid" keeps its ending and becomes "song.Mid-...".
  if (n >= 4 && (name.compare(n - 4, 4, ".mid") == 0 || name.compare(n - 4, 4, ".MID") == 0))
    name.resize(n - 4);
  name += "-";
  name += track_name != nullptr && *track_name ? track_name : "Track";
  name += ".mid";
  // A track name is outside text: it must neither name another folder nor
  // climb out of this one.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  // Each hit loses its first dot and the search resumes at the same place, so longer runs are
  // broken up too: "a...b" becomes "a_..b" and then "a__.b".
  for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at))
    name[at] = '_';
  return PString(name.c_str()).ToFileName();
}

// --- UIMidiPreview ---

UIMidiPreview::UIMidiPreview(BlobBytes blob, const FileEntry* entry)
    : UIContentPreview(std::move(blob), entry, kViewFlags) {
  // Work posted by Finished may run after the preview is gone. It holds this token and asks it
  // before touching the preview.
  fAlive = Liveness();
  Build();
  ComputePreferredSize();
}

UIMidiPreview::~UIMidiPreview() {
  // Cancelled before the player goes, so a song that ends during the teardown posts nothing more
  // to the window.
  CancelDelivery();
  Clear();
}

void UIMidiPreview::Clear() {
  RemovePlayer();
  // The editor (with the buttons) shows the composition's tracks: it goes
  // before them.
  if (fEditor) {
    RemoveChild(fEditor, false);
    delete fEditor;
  }
  fEditor = nullptr;
  // PLAY and LOOP are children of the editor and went with it. The null values matter: posted work
  // and MouseDown test fPlay, and Draw tests fEditor.
  fPlay = fLoop = nullptr;
  fTrackButtons.clear();
  fComposition.reset();
  fImport.reset();
}

void UIMidiPreview::ContentChanged() {
  // A re-extracted file: the old song stops and goes.
  Clear();
  // When the new blob does not import, the editor and buttons stay null and the cell is drawn
  // empty.
  Build();
  Invalidate(true);
}

bool UIMidiPreview::Accepts(uint32_t code) const {
  return code == kBlobMidi;
}

// Needs the members empty, as after construction or Clear, because it overwrites the raw editor
// and button pointers without deleting what they held.
void UIMidiPreview::Build() {
  fImport = std::make_unique<MidiFileImport>();
  if (ReadMidiBlob(Data(), Size(), fImport.get()) == 0) {
    fComposition.reset(ToComposition(*fImport, false));
    if (fComposition) fComposition->GenerateTracks();
  }
  if (!fComposition) return;
  // The colours first: the editor reads them as it adds the tracks.
  for (int32_t t = 0; t < fComposition->CountTracks(); t++) {
    Track* track = fComposition->TrackAt(t);
    // The mask keeps the channel within 0 to 15 for the colour role.
    const uint32_t channel = uint32_t(track->GetMidiChannel()) & 15;
    track->SetColor(int32_t(ResolveColorWord(MidiTrackRole(int32_t(channel)))));
  }
  // Ownership passes from the unique pointer to the raw member here; Clear is where the editor is
  // deleted.
  fEditor = NewPreviewPhraseEditor(HookEngine(), fComposition.get(), this).release();
  for (int32_t t = 0; t < fComposition->CountTracks(); t++)
    MakeTrackButton(fComposition->TrackAt(t));
  AddChild(fEditor);
  fPlay = MakePreviewToggle("PLAY", FrameworkTag("PLAY"), "Play MIDI file",
                            [this](UIButton* b) { PlayAction(b->MouseDownPoint()); });
  fLoop = MakePreviewToggle("LOOP", FrameworkTag("REPE"), "Enable loop playback",
                            [this](UIButton*) { LoopAction(); });
  fEditor->AddChild(fPlay);
  fEditor->AddChild(fLoop);
  fPlay->ComputePreferredSize();
  fLoop->ComputePreferredSize();
}

void UIMidiPreview::MakeTrackButton(Track* track) {
  const uint32_t channel = uint32_t(track->GetMidiChannel()) & 15;
  UIButton* button = UIButton::UIButtonWithFunction(FormatString("[b]%u[/b]", channel + 1).Text(),
                                                    [this](UIButton* b) { HandleTrackButton(b); });
  // The button holds a plain pointer to the track. It stays valid because Clear removes the
  // buttons before it resets the composition.
  button->SetUserData(track);
  button->SetBehavior(kButtonToggle);
  const float side = float(int32_t(ControlLineHeight()));
  button->SetFixedWidth(side);
  button->SetFixedHeight(side);
  button->SetRoundedStyle(kRoleSvgButtonHover, -1);
  button->SetKind(kTrackButtonKind);
  const uint32_t colour = uint32_t(track->GetColor());
  const uint32_t label = BlendColors(colour, uint32_t(kLabelShadeAlpha) << 24);
  button->SetTextColors(label, label);
  PString title = TrackTitle(track);
  if (title.Length() == 0) title = "Unnamed";
  // The help text is markup and a track name comes from the file, so the name is escaped to keep
  // its brackets from acting as tags. The channel is shown from 1: channel 9 reads "ch 10".
  button->SetHelpString(FormatString(kTrackHelp, EscapeRichText(title.Text()).Text(), channel + 1));
  // A value of 1 means the track is heard, 0 that it is silenced. HandleTrackButton relies on this
  // sense.
  button->SetValue(track->IsSilenced() ? 0 : 1);
  fEditor->AddChild(button);
  button->ComputePreferredSize();
  fTrackButtons.push_back(button);
}

void UIMidiPreview::ComputePreferredSize() {
  SetPreferredSize(16, 16);
  SetMeasuredLimits(-1, -1, 1, kMaxHeight);
  ApplySizeRules();
}

// Works on a channel, not a track: tracks that share the channel are cut together. An installed
// hook replaces the synthesiser route entirely.
void UIMidiPreview::ChannelNotesOff(Track* track) {
  MidiPreviewHooks hooks = CurrentMidiHooks();
  const int32_t channel = track->GetMidiChannel();
  if (hooks.channel_notes_off) {
    hooks.channel_notes_off(channel);
    return;
  }
  PlaybackEngine* engine = hooks.engine ? hooks.engine() : nullptr;
  if (engine == nullptr) return;
  if (SoundfontHost* synth = engine->Synth()) synth->ControlChange(channel, kAllNotesOff, 0);
}

void UIMidiPreview::RemovePlayer() {
  PlaybackEngine* engine = HookEngine();
  if (engine == nullptr) return;
  // Stays null when no player is registered for this preview, and deleting null does nothing. The
  // destructor can therefore call this again after a detach.
  Player* found = nullptr;
  // Under the engine's lock: stopped, its channels cut at once (a stop alone
  // would leave the release to a block that no longer comes) and out of the
  // list before a block can reach it again.
  engine->WithPlayer(this, [&](Player* player) {
    auto* composition_player = static_cast<CompositionPlayer*>(player);
    if (composition_player->IsPlaying()) composition_player->StopNow();
    if (fComposition)
      for (int32_t t = 0; t < fComposition->CountTracks(); t++)
        ChannelNotesOff(fComposition->TrackAt(t));
    engine->RemovePlayer(player);
    found = player;
  });
  // Ours again: deleted before the composition it plays.
  delete found;
}

void UIMidiPreview::DetachedFromWindow() {
  CancelDelivery();
  // The player is removed and not just stopped, so a preview put back into a window has none until
  // TogglePlayback makes a new one.
  RemovePlayer();
  UIContentPreview::DetachedFromWindow();
}

// A snapshot: the render thread may end the song right after the flag is read. Without an engine
// or a registered player the answer is false.
bool UIMidiPreview::IsPlaying() {
  PlaybackEngine* engine = HookEngine();
  if (engine == nullptr) return false;
  bool playing = false;
  engine->WithPlayer(this, [&](Player* player) { playing = player->playing.load(); });
  return playing;
}

void UIMidiPreview::Finished(void* data) {
  // Render thread, engine lock held: only hand the switch to the window.
  auto* self = static_cast<UIMidiPreview*>(data);
  if (!self->fPlayDelivery) return;
  // The token is tested first because self may dangle by the time the work runs. fPlay can be null
  // in a living preview whose new content did not import.
  self->fPlayDelivery->Post([alive = self->fAlive, self] {
    if (alive.expired() || !self->fPlay) return;
    self->fPlay->SetValue(0);
  });
}

void UIMidiPreview::ShowError(const char* text) {
  fLastError = text;
  UIWindowBase::ShowErrorText(Window(), text);
}

void UIMidiPreview::TogglePlayback() {
  if (!fComposition) return;
  MidiPreviewHooks hooks = CurrentMidiHooks();
  PlaybackEngine* engine = hooks.engine ? hooks.engine() : nullptr;
  // Stopping leaves the player registered, so the next start finds it with FindPlayer and reuses
  // it.
  if (engine != nullptr && IsPlaying()) {
    engine->WithPlayer(this, [](Player* p) { static_cast<CompositionPlayer*>(p)->Stop(false); });
    return;
  }
  // A missing hook gives -1, which matches neither named result and so ends in the general "not
  // available" message.
  const status_t loaded = hooks.load_soundfont ? hooks.load_soundfont() : status_t(-1);
  if (loaded != kOk) {
    const char* text = loaded == kGmSoundfontNoPresets
                           ? "GM soundfont loaded, but no presets found!"
                       : loaded == kGmSoundfontCheckFails
                           ? "GM soundfont loaded, but check fails!"
                           : "GM soundfont not available!\nPlease set a valid GM soundfont in the "
                             "settings.";
    ShowError(text);
    return;
  }
  const PString path = hooks.soundfont_path ? hooks.soundfont_path() : PString();
  int32_t assigned = -1;
  if (engine != nullptr) {
    if (engine->Lock().IsBoundElsewhere()) return;
    // A stopped player still reads the tracks' instruments in its blocks.
    PlaybackEngine::InterfaceHold hold(*engine);
    assigned = AssignGmInstruments(fComposition.get(), path.Text());
    if (assigned == 0) SelectGmPrograms(engine->Synth(), fComposition.get(), path.Text());
  } else {
    // The set-up runs even without an engine, so a SoundFont problem is still reported although
    // nothing can play.
    assigned = AssignGmInstruments(fComposition.get(), path.Text());
  }
  if (assigned != 0) {
    ShowError("Error when setting up GM soundfont.");
    return;
  }
  if (engine == nullptr) return;
  // The finished callback reads the delivery under the engine's lock.
  std::shared_ptr<PreviewDelivery> delivery = Delivery();
  // The delivery is stored before AddPlayer, as from then on the render thread can reach the
  // player and its callback. When AddPlayer returns null the player was not taken over and is
  // deleted here.
  if (engine->FindPlayer(this) == nullptr) {
    fPlayDelivery = delivery;
    auto* player = new CompositionPlayer(fComposition.get(), false, false, true);
    player->SetCallbacks(nullptr, &UIMidiPreview::Finished, this);
    if (engine->AddPlayer(player, this) == nullptr) {
      delete player;
      return;
    }
  }
  const bool loop = fLoop->Value() != 0;
  Composition* composition = fComposition.get();
  // One hold of the lock covers the new delivery, the rendering of the first events and the start,
  // so no audio block can run between them. A reused player gets its delivery for the current
  // window here.
  engine->WithPlayer(this, [&](Player* p) {
    fPlayDelivery = delivery;
    composition->RenderMidiEvents(0, kPreviewWindowTicks, 0, true);
    static_cast<CompositionPlayer*>(p)->Play(0, 0, SongEnd(composition), loop);
  });
}

void UIMidiPreview::PlayAction(PPoint point) {
  PlaybackEngine* engine = HookEngine();
  // The toggle has already changed when its action runs: 0 means it was just switched off.
  if (fPlay->Value() == 0) {
    if (engine != nullptr)
      engine->WithPlayer(this, [](Player* p) {
        auto* player = static_cast<CompositionPlayer*>(p);
        if (player->IsPlaying()) player->Stop(false);
      });
    return;
  }
  // The engine is started before TogglePlayback, which adds the player and starts the song in it.
  StartPreviewEngineWithNotice(Window(), point);
  TogglePlayback();
}

void UIMidiPreview::LoopAction() {
  PlaybackEngine* engine = HookEngine();
  if (engine == nullptr) return;
  const bool loop = fLoop->Value() != 0;
  engine->WithPlayer(this, [loop](Player* p) {
    auto* player = static_cast<CompositionPlayer*>(p);
    // A stopped player needs no change, since TogglePlayback reads the LOOP button at the next
    // start.
    if (player->IsPlaying()) player->SetEndPosition(-1, loop);
  });
}

PString UIMidiPreview::ExportTrack(Track* track) {
  MidiPreviewHooks hooks = CurrentMidiHooks();
  if (!fComposition || track == nullptr || !hooks.temporary_folder) return PString();
  const PString folder = hooks.temporary_folder();
  if (folder.Length() == 0) return PString();
  const PString name = MidiTrackFileName(fEntry ? fEntry->name : "", TrackTitle(track).Text());
  const PString path = folder + "/" + name;
  // Exports from tick 0 to the song's end. Any status but kOk becomes an empty path, which the
  // drag code takes as nothing to drag.
  if (fComposition->ExportChannelMidi(path.Text(), track->GetId(), 0, SongEnd(fComposition.get()),
                                      true) != kOk)
    return PString();
  return path;
}

void UIMidiPreview::HandleTrackButton(UIButton* button) {
  auto* track = static_cast<Track*>(button->UserData());
  if (track == nullptr) return;
  UIWindowBase* window = Window();
  const bool dragged = detect_drag ? detect_drag() : (window != nullptr && window->DetectDrag());
  if (dragged) {
    // The press has already flipped the toggle. A drag must not change the muting, so the value is
    // flipped back.
    button->SetValue(button->Value() ? 0 : 1);
    const PString path = ExportTrack(track);
    if (path.Length() == 0 || window == nullptr) return;
    PMessage message(FrameworkTag("_DRP"));
    message.AddString("file", path);
    PBitmap* icon = RenderIcon(FrameworkTag("flmu"), kRoleSelectionActive, kDragIconSize, 0);
    window->DragFiles(&message, icon, PPoint(kDragOffset, kDragOffset), nullptr, nullptr);
    return;
  }
  const bool ctrl = (button->LastModifiers() & kCtrlModifier) != 0;
  const bool playing = IsPlaying();
  if (!ctrl) {
    const bool on = button->Value() != 0;
    track->SetMuted(!on);
    // Read after SetMuted, so that the state shown in the editor follows the change just made.
    track->SetMuteState(track->IsSilenced() ? kMuteStateMuted : 0);
    Invalidate(true);
    if (playing && !on) ChannelNotesOff(track);
    return;
  }
  // With Ctrl, button 1 solos and other buttons unmute everything. For three tracks, a solo on the
  // second sets the buttons to 0, 1, 0; the other case sets 1, 1, 1.
  const bool solo = button->LastButtons() == 1;
  if (solo) button->SetValue(1);
  const bool locked = window != nullptr && window->Lock();
  for (UIButton* other : fTrackButtons) {
    auto* t = static_cast<Track*>(other->UserData());
    const bool audible = !solo || other == button;
    t->SetMuted(!audible);
    t->SetMuteState(audible ? 0 : kMuteStateMuted);
    other->SetValue(audible ? 1 : 0);
    if (!audible && playing) ChannelNotesOff(t);
  }
  // Unlocks only what was locked above: there may be no window, or Lock may have failed.
  if (locked) window->Unlock();
  Invalidate(true);
}

void UIMidiPreview::MouseDown(PPoint point, int32_t, int32_t, int32_t) {
  if (!fPlay) return;
  // PlayAction decides by the toggle's value, so the value is set first, to the opposite of what
  // is playing now.
  fPlay->SetValue(IsPlaying() ? 0 : 1);
  PlayAction(point);
}

void UIMidiPreview::DrawAfterChildren(PBitmap& canvas) {
  // Over the piano roll and the buttons: the whole view is the content.
  const PRect frame = Frame();
  DrawCaption(canvas, float(int32_t(frame.Width())), float(int32_t(frame.Height())));
}

void UIMidiPreview::Draw(PBitmap&) {
  if (!fEditor) return;
  const PRect frame = Frame();
  fEditor->SetFrameDirect(PRect(frame.left, frame.top, frame.left + float(int32_t(frame.Width())),
                                frame.top + float(int32_t(frame.Height()))));
  // Paints nothing itself and only places the children. With a line height of 20 the side is 19:
  // in a view starting at 0, PLAY spans 1 to 20, LOOP 20 to 39 and the first track button 39 to
  // 58. The row does not wrap.
  const float side = ControlLineHeight() + kPreviewButtonSize;
  const float x = frame.left + kButtonMargin, y = frame.top + kButtonMargin;
  fPlay->SetFrameDirect(PRect(x, y, x + side, y + side));
  fLoop->SetFrameDirect(PRect(x + side, y, x + 2 * side, y + side));
  float bx = x + 2 * side;
  for (UIButton* button : fTrackButtons) {
    button->SetFrameDirect(PRect(bx, y, bx + side, y + side));
    bx += side;
  }
}
