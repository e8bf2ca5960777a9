// The preview's piano roll in a real window on the tests' private X server.

#include <SDL.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/PhraseEditorPreview.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

class PhraseEditorWindow : public XvfbWindowFixture {};

// The one drawing pass and the read-back have to come after the frame is set and the window
// invalidated, since the test compares what that pass put on the screen with a second, off-screen
// drawing of the same view.
TEST_F(PhraseEditorWindow, ShowsThreeTracksOfAnImportedFile) {
  InChild([] {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    Composition composition;
    ImportInto(composition, MakeSmf({{{0, 960, 60}, {960, 960, 64}},
                                     {{240, 960, 60}, {1200, 480, 67}},
                                     {{480, 960, 60}, {960, 960, 64}}}));
    // The rectangle gives left, top, right and bottom, so 330 - 10 by 250 - 10 is the 320 by 240
    // that SetInitialSize repeats.
    auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "roll", "Piano roll", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(320, 240);
    auto* root = new UIColorFill(0xff303030);
    window->SetRootView(root, false, true, false);
    auto editor = NewPreviewPhraseEditor(nullptr, &composition, root);
    // release() ends the smart pointer's hold on the view, so leaving this scope does not delete
    // what root now has as a child.
    UIPhraseEditor* roll = editor.release();
    root->AddChild(roll);
    roll->SetFrameDirect(PRect(40, 40, 280, 200));
    window->InvalidateAll();
    MainLoopState state;
    MainLoopPass(nullptr, state, false);
    PBitmap pixels = ReadBackWindow(window);
    // Written before the checks, so the picture is there to look at whichever of them fails.
    WritePng(pixels, ArtifactPath("PhraseEditorWindow.png"));
    ASSERT_GT(pixels.width, 0);
    // The same editor drawn off screen at its frame gives the same picture.
    PBitmap expected;
    // As large as the window, so the same x and y address the same spot in both pictures.
    expected.Create(PRect(0, 0, float(pixels.width), float(pixels.height)), 4);
    roll->InvalidateLayout();
    roll->Draw(expected);
    std::set<uint32_t> colours;
    int32_t differing = 0;
    for (int32_t y = 40; y < 200; y++)
      for (int32_t x = 40; x < 280; x++) {
        // The mask drops the top byte, so only the lower 24 bits of each pixel are compared.
        const uint32_t drawn = expected.PixelAt(x, y) & 0xffffff;
        colours.insert(drawn);
        if ((pixels.PixelAt(x, y) & 0xffffff) != drawn) differing++;
      }
    // Two blank pictures would also match pixel for pixel; asking for more than four colours rules
    // that out.
    EXPECT_GT(colours.size(), 4u);  // rows, three tracks' notes, borders
    EXPECT_EQ(differing, 0);
  });
}

extern "C" char** environ;

// Runs xdotool with the arguments while the main loop goes on; true when it
// ended well.
bool RunXdotool(const std::vector<std::string>& args, MainLoopState& state) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, so they are taken only once it has stopped
  // growing, and `all` must outlive the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // With WNOHANG waitpid returns 0 at once while xdotool still runs, and each such turn gives the
  // main loop one pass. A blocking wait would leave the window's events unhandled meanwhile.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) MainLoopPass(nullptr, state, false);
  // An end by a signal counts as failure, like a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes each note as start+length:rendered/index, with a star when selected and a space between
// notes, so one string comparison covers them all. An empty list gives an empty string.
std::string NoteText(const PhraseNoteList& list) {
  std::ostringstream out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    out << e.start << "+" << e.length << ":" << e.note_rendered << "/" << int(e.note_index)
        << (e.IsSelected() ? "*" : "") << (i + 1 < list.CountEvents() ? " " : "");
  }
  return out.str();
}

TEST_F(PhraseEditorWindow, SelectsAndAddsNotesWithTheRealPointer) {
  InChild([] {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "edit", "Edit", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(320, 240);
    // Static, like the phrase below, so its address stays valid after this lambda's scope ends.
    static MusicContext context;
    SetMusicContext(window, &context);
    auto* root = new UIColorFill(0xff303030);
    window->SetRootView(root, false, true, false);
    static auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 64}});
    auto* roll = new UIPhraseEditor(nullptr, 0, 2);
    roll->AddPhraseInstance(phrase.get());
    root->AddChild(roll);
    roll->SetFrameDirect(PRect(0, 0, 320, 240));
    roll->SetVisibleTickRange(0, 2048);
    roll->SetHorizontalZoom(32);  // 8 ticks a pixel
    roll->SetFixedHeight(240);
    roll->Geometry().SetUserBottomNote(54);  // rows of 10 px: note n from y = 240 - (n - 53) * 10
    roll->Geometry().SetUserRowHeight(10);
    roll->FitNoteRange();
    Scale scale;
    scale.SetToMajor();
    scale.SetBase(0);
    roll->SetScale(&scale);
    Chord chord;
    chord.SetToMajor();
    roll->SetChord(&chord);
    window->Run();
    window->InvalidateAll();
    MainLoopState state;
    for (int i = 0; i < 5; i++) MainLoopPass(nullptr, state, false);
    WritePng(ReadBackWindow(window), ArtifactPath("PhraseEditorEditBefore.png"));
    int wx = 0, wy = 0;
    // xdotool moves the pointer in screen coordinates, so at() adds the window's position: for a
    // window at 10, 10 the point 12, 175 becomes 22, 185.
    SDL_GetWindowPosition(window->NativeWindow(), &wx, &wy);
    const auto at = [&](int x, int y) {
      return std::vector<std::string>{std::to_string(wx + x), std::to_string(wy + y)};
    };
    const auto notes = [&] {
      // The text is built under the window's lock, which must be released before returning because
      // PumpUntil calls this repeatedly.
      window->Lock();
      std::string text = NoteText(phrase->edited_notes);
      window->Unlock();
      return text;
    };
    // A click on note 60 (ticks 0..256) selects it. (A drag is not driven
    // here: under Xvfb SDL's global pointer state does not follow the
    // synthetic motion while the button is held; the scripted-pointer tests
    // drive the drags.)
    std::vector<std::string> click = {"mousemove", "--sync"};
    // x 12 is tick 12 * 8 = 96, inside the first note; row 60 begins at 240 - (60 - 53) * 10 =
    // 170, so y 175 is its middle.
    for (const std::string& a : at(12, 175)) click.push_back(a);
    click.insert(click.end(), {"click", "1"});
    ASSERT_TRUE(RunXdotool(click, state));
    const std::string selected = "0+256:60/60* 512+256:64/64";
    // xdotool's exit shows that the events were sent, not that the editor has handled them, hence
    // the pumping before the check.
    PumpUntil([&] { return notes() == selected; });
    EXPECT_EQ(notes(), selected);
    // A double click on empty space at tick 1024, row 66: a new note there.
    std::vector<std::string> twice = {"mousemove", "--sync"};
    for (const std::string& a : at(128, 115)) twice.push_back(a);
    twice.insert(twice.end(), {"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(RunXdotool(twice, state));
    // The new note is 64 ticks long, 8 pixels here, and its index 2 differs from its rendered 66,
    // while the phrase's own notes have both equal. Note 60 has lost its star, so the new note
    // alone is selected.
    const std::string added = "0+256:60/60 512+256:64/64 1024+64:66/2*";
    PumpUntil([&] { return notes() == added; });
    EXPECT_EQ(notes(), added);
    window->InvalidateAll();
    for (int i = 0; i < 5; i++) MainLoopPass(nullptr, state, false);
    WritePng(ReadBackWindow(window), ArtifactPath("PhraseEditorEditAfter.png"));
  });
}

}  // namespace
