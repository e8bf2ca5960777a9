#pragma once

// The piano roll most editor tests work in: an editor 400 x 200 pixels in a
// test window, ticks 0 to 4096 across (eight ticks a pixel), rows 10 pixels
// high with note 50 in the bottom row, and, when asked, the C major scale
// and chord.

#include <cstdint>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/TestWindow.h"

enum class RollHarmony { kNone, kCMajor };

// Lays an editor out as above in `window`, whose context it becomes. For a
// test that makes the window, context and editor itself (an editor played
// through an engine that must be made after the window's clock).
inline void SetUpPianoRoll(UIPhraseEditor& editor, TestWindow& window, MusicContext& context,
                           RollHarmony harmony) {
  SetMusicContext(&window, &context);
  editor.SetWindow(&window);
  editor.SetFrame(PRect(0, 0, 400, 200));
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(32);
  editor.Geometry().SetUserBottomNote(50);
  editor.Geometry().SetUserRowHeight(10);
  editor.FitNoteRange();
  if (harmony == RollHarmony::kNone) return;
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  editor.SetScale(&scale);
  Chord chord;
  chord.SetToMajor();
  editor.SetChord(&chord);
}

// The window, its context and the editor, laid out as above.
struct PianoRoll {
  explicit PianoRoll(RollHarmony harmony = RollHarmony::kCMajor) {
    SetUpPianoRoll(editor, window, context, harmony);
  }
  ~PianoRoll() { SetMusicContext(&window, nullptr); }
  PianoRoll(const PianoRoll&) = delete;
  PianoRoll& operator=(const PianoRoll&) = delete;

  // The middle of the row of a note, and the left edge of a tick.
  static float RowY(int32_t note) { return 200.0f - float(note - 49) * 10.0f + 5.0f; }
  static float TickX(int32_t tick) { return float(tick) / 8.0f; }
  // Each state held for one 40-ms poll of a modal loop (four pointer reads).
  void Script(const std::vector<TestWindow::PointerState>& states) {
    std::vector<TestWindow::PointerState> out;
    for (const TestWindow::PointerState& s : states)
      for (int i = 0; i < 4; i++) out.push_back(s);
    window.ScriptPointer(out);
  }

  TestWindow window{400, 200};
  MusicContext context;
  UIPhraseEditor editor{nullptr, 0, 2};
};
