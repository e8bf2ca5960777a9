// Editing in the piano roll: one 40-ms cycle of moving 1,000 selected notes
// on a 20,000-note track (the drag driven through the headless window),
// beside its floor, a copy of the track's event list; and one rubber-band
// update over 20,000 notes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "EditorFixtures.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/TestWindow.h"

namespace {

constexpr int32_t kNotes = 20000;
constexpr int32_t kSelectedEvery = 20;  // 1,000 of them
constexpr int32_t kCycles = 8;

// Notes lie end to end, 64 ticks each, on pitches 40 to 87. Stepping by 7 through 48 pitches
// visits them all before one repeats, so equal pitches are 48 notes apart.
std::vector<FixtureNote> ManyNotes() {
  std::vector<FixtureNote> notes;
  for (int32_t i = 0; i < kNotes; i++) notes.push_back({i * 64, 64, 40 + (i * 7) % 48});
  return notes;
}

// One track with a single long phrase, shown in an editor on a headless window. The editor is
// declared last and is therefore destroyed first, while the window, the composition and the track
// it was given still exist.
struct Scene {
  Scene() {
    // The context is attached before the editor is given the window, so it is there for whatever
    // the editor looks up through it.
    SetMusicContext(&window, &context);
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    phrases.push_back(MakePhrase(0, kNotes * 64, ManyNotes()));
    track = AddTrackWith(composition, std::move(phrases));
    PhraseNoteList& list = track->PhraseAt(0)->edited_notes;
    for (int32_t i = 0; i < list.CountEvents(); i += kSelectedEvery)
      list.EventAt(i).flags |= PhraseNoteEvent::kSelected;
    editor.SetWindow(&window);
    editor.AddTrack(track);
    editor.SetFrame(PRect(0, 0, 1920, 1080));
    editor.SetVisibleTickRange(0, kNotes * 64);
    editor.SetHorizontalZoom(32);
    editor.Geometry().SetUserBottomNote(30);
    editor.Geometry().SetUserRowHeight(10);
    editor.FitNoteRange();
  }
  // The context is a member and is about to go, so the window must stop referring to it first.
  ~Scene() { SetMusicContext(&window, nullptr); }
  TestWindow window{1920, 1080};
  MusicContext context;
  Composition composition;
  Track* track = nullptr;
  UIPhraseEditor editor{nullptr, 0, 2};
};

// Plays a scripted drag through the editor's own modal loop and reports the time of one cycle.
// Only the call to DriveModal is timed; writing the script is not.
void BM_MoveThousandSelectedNotes(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    // The pointer moves every poll: each poll is a full cycle.
    std::vector<TestWindow::PointerState> script;
    const PPoint press(100, 500);
    // Nine positions alternate between x 100 and x 108, each entered four times. The first is the
    // press point itself, which leaves eight moves for the eight cycles. The last is the press
    // point again, so the drag ends where it began.
    for (int32_t c = 0; c <= kCycles; c++)
      for (int32_t r = 0; r < 4; r++)
        script.push_back({PPoint(press.x + float(c % 2) * 8, press.y), 1});
    // An entry with no button down ends the drag; without it the modal loop would have no release
    // to finish on.
    script.push_back({press, 0});
    scene.window.ScriptPointer(script);
    const auto start = std::chrono::steady_clock::now();
    DriveModal(scene.window, 10000, [&] { scene.editor.DragMoveSelectedNotes(press, true); });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The whole drag is divided by its eight cycles: 40 ms in all is reported as 5 ms.
    state.SetIterationTime(took.count() / kCycles);
  }
}
BENCHMARK(BM_MoveThousandSelectedNotes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyEventListFloor(benchmark::State& state) {
  auto phrase = MakePhrase(0, kNotes * 64, ManyNotes());
  // The bytes only: what a plain copy of the list costs.
  std::vector<unsigned char> bytes(sizeof(PhraseNoteEvent) * size_t(kNotes));
  for (auto _ : state) {
    // Reads all the events starting from the address of the first, which relies on the list
    // storing them contiguously and holding exactly kNotes of them.
    std::memcpy(bytes.data(), static_cast<const void*>(&phrase->edited_notes.EventAt(0)),
                bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_CopyEventListFloor)->Unit(benchmark::kMillisecond);

// Times selecting the notes inside a rectangle, with the phrase handed to the editor directly
// instead of through a track.
void BM_RubberBandUpdate(benchmark::State& state) {
  TestWindow window(1920, 1080);
  MusicContext context;
  SetMusicContext(&window, &context);
  auto phrase = MakePhrase(0, kNotes * 64, ManyNotes());
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.SetWindow(&window);
  editor.AddPhraseInstance(phrase.get());
  editor.SetFrame(PRect(0, 0, 1920, 1080));
  editor.SetVisibleTickRange(0, kNotes * 64);
  editor.SetHorizontalZoom(1);
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  editor.SetScale(&scale);
  Chord chord;
  chord.SetToMajor();
  editor.SetChord(&chord);
  editor.FitNoteRange();
  float x1 = 600;
  for (auto _ : state) {
    editor.SelectNotesInRect(1, 10, 100, x1, 900);
    // The right edge switches between 600 and 900, so each pass grows or shrinks the band and some
    // notes change state. A fixed rectangle would leave the selection the same after the first
    // pass.
    x1 = x1 == 600 ? 900 : 600;
  }
  // The context is a local variable, so it is detached before it goes out of scope.
  SetMusicContext(&window, nullptr);
}
BENCHMARK(BM_RubberBandUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
