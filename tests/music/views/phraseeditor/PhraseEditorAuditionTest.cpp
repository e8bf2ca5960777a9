// Audition switched on: the notes a move drag plays reach the SoundFont
// synthesiser's queue through the playback layer's note audition, wired to
// the editor's callback as an owner would.

#include <gtest/gtest.h>

#include <string>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "music/library/instruments/Instrument.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/playback/NoteAudition.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/music/views/PianoRollFixture.h"
#include "tests/ui/support/TestWindow.h"

namespace {

TEST(PhraseEditorAudition, MovedNotesReachTheSoundfontHost) {
  // The window's virtual clock is the clock of everything made after it
  // (the engine's sequencer thread waits on it), and outlives them.
  TestWindow window(400, 200);
  PlaybackEngine engine;
  engine.SetSoundfontHost(nullptr);
  AudioRenderer renderer;
  renderer.AttachEngine(&engine);
  engine.SetRenderer(&renderer);
  renderer.SetSamplePosition(48000);
  SoundfontHost synth(0.2f, false, false, 48000);
  synth.SyncClock(0);
  {
    NoteAudition audition(renderer);
    audition.SetSoundfontHost(&synth);
    Instrument preset;
    preset.kind = Instrument::kKindSoundfont;

    MusicContext context;
    context.renderer = &renderer;
    UIPhraseEditor editor(&engine, 0, 2);
    SetUpPianoRoll(editor, window, context, RollHarmony::kCMajor);
    auto phrase = MakePhrase(0, 2048, {{0, 256, 60}});
    phrase->edited_notes.EventAt(0).flags |= PhraseNoteEvent::kSelected;
    editor.AddPhraseInstance(phrase.get());
    editor.FitNoteRange();
    editor.SetAuditionNotesCallback([&](const std::vector<AuditionNote>& notes) {
      audition.InstrumentNotesOff(&preset, 0);
      audition.SelectInstrument(&preset, 0);
      for (const AuditionNote& n : notes)
        audition.PlayInstrumentNote(NoteAudition::kDefaultTempo, &preset, 0, n.start, n.length,
                                    n.note, n.velocity, NoteAudition::kNoPacking);
    });
    NoteAuditionEnabled = 1;
    NoteAuditionFlags = UIPhraseEditor::kAuditionMoves;
    // Two rows up: note 62 is played.
    const PPoint press(16, PianoRoll::RowY(60));
    const PPoint up(16, PianoRoll::RowY(62));
    std::vector<TestWindow::PointerState> script;
    for (const auto& s : std::vector<TestWindow::PointerState>{{press, 1}, {up, 1}, {up, 0}})
      for (int i = 0; i < 4; i++) script.push_back(s);
    window.ScriptPointer(script);
    DriveModal(window, 40000, [&] { editor.DragMoveSelectedNotes(press, true); });
    NoteAuditionEnabled = 0;
    NoteAuditionFlags = 0;
    const std::string queue = synth.QueueText().Text();
    EXPECT_NE(queue.find("command=0x90  ch=0x0  data=0x3E"), std::string::npos) << queue;
    EXPECT_NE(queue.find("command=0x80  ch=0x0  data=0x3E"), std::string::npos) << queue;
    SetMusicContext(&window, nullptr);
  }
  renderer.AttachEngine(nullptr);
  engine.SetRenderer(nullptr);
}

}  // namespace
