/*
 * Loads the chord, scale, instrument, phrase, script and chord progression libraries into
 * process-wide handles, on the caller's thread or on one background thread, and releases them
 * again. A background load is first prepared, which marks it pending, and its thread is made
 * later, by an explicit begin or by the first thread that waits. Waiters sleep on a condition
 * variable until the loader clears the pending flag under the mutex. The phrase library is reached
 * only through installed hooks, so those must be set before a load and stay set until the release.
 */
#include "music/library/database/MusicLibraries.h"

#include <cinttypes>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "music/library/chords/Chord.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/database/ScriptDatabase.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/library/scales/ScaleDatabase.h"

LibraryHandle<void> GlobalPhraseDatabase;
LibraryHandle<PList> BuiltinGeneratorList;
// True from preparing until the load ends or is dropped. Atomic, so that a waiter can test it
// without taking the mutex.
std::atomic<bool> gMusicLibrariesPending{false};

namespace {

// A load on a thread of its own is prepared (gMusicLibrariesPending set, the
// folder kept), then begun (its thread made), then ended (pending cleared).
// gLoadMutex guards the folder, the thread and the end.
std::mutex gLoadMutex;
std::condition_variable gLoadEnded;
std::string gPreparedFolder;
// Stays true after a load has ended; preparing the next load resets it.
bool gBegun = false;
std::thread gLoader;
// True on the loader thread while it loads. Its own waits then return at once; otherwise the
// loader would wait for itself to end.
thread_local bool tLoading = false;

void EndLoad() {
  {
    // Cleared under the mutex so that a waiter cannot test the flag, miss the notification and
    // then sleep for good.
    std::lock_guard<std::mutex> lock(gLoadMutex);
    gMusicLibrariesPending.store(false, std::memory_order_release);
  }
  gLoadEnded.notify_all();
}

// gLoadMutex held, a load prepared.
void BeginLocked() {
  // Several threads may ask for the same load; the first makes the thread and the others find it
  // begun.
  if (gBegun) return;
  gBegun = true;
  // The folder is copied into the thread, which therefore never reads gPreparedFolder. gLoader
  // must hold no joinable thread here, as assigning over one ends the program;
  // PrepareMusicLibraries sees to that by calling FinishLoad first.
  gLoader = std::thread([folder = gPreparedFolder] {
    tLoading = true;
    LoadMusicLibraries(folder.c_str(), nullptr);
    tLoading = false;
    EndLoad();
  });
}

// Lets a load under way (or prepared) end, then joins its thread.
void FinishLoad() {
  WaitForMusicLibraries();
  std::thread loader;
  {
    // Swapping under the mutex hands the thread to one caller only; a second caller gets an empty
    // one and skips the join.
    std::lock_guard<std::mutex> lock(gLoadMutex);
    loader.swap(gLoader);
  }
  if (loader.joinable()) loader.join();
}

PhraseLibraryHooks gPhraseHooks;
const char* gChordText = nullptr;
const char* gScaleText = nullptr;

// A chord as semitones above its root: {0, 4, 7} is the major triad. Only the first count notes
// are used, so the fourth value of a three-note chord is padding.
struct ChordRow {
  const char* name;
  const char* aliases;
  int16_t notes[4];
  int32_t count;
};

// Chords and scales the music code relies on: added when no library has them.
const ChordRow kChords[] = {
    {"Major", ",M,Maj", {0, 4, 7, 0}, 3},
    {"Minor", "m,min", {0, 3, 7, 0}, 3},
    {"Diminished Major 7th", "dimmaj7", {0, 3, 6, 11}, 4},
};

// A scale as seven semitone steps above its root, without the octave.
struct ScaleRow {
  const char* name;
  int16_t notes[7];
};

const ScaleRow kScales[] = {
    {"Major", {0, 2, 4, 5, 7, 9, 11}},
    {"Minor", {0, 2, 3, 5, 7, 8, 10}},
};

void Status(const char* text) {
  if (gApplication != nullptr) gApplication->ReportProgress(PString("-"), PString(text));
}

// The attribute lets the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not accept it behind the parameters of a definition.
void Progress(MusicLibraryProgress progress, uint32_t done, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void Progress(MusicLibraryProgress progress, uint32_t done, const char* format, ...) {
  if (progress == nullptr) return;
  // Longer messages are cut to fit. The buffer is on the stack, so a callback that keeps the text
  // must copy it.
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  progress(text, done);
}

// Adds a slash only where one is needed: "/data" and "/data/" both give "/data/DB". An empty or
// null folder gives the bare name, a relative path.
PString Join(const char* folder, const char* name) {
  PString path(folder != nullptr ? folder : "");
  if (path.Length() > 0 && path.LastChar() != '/') path.AppendChar('/');
  path += name;
  return path;
}

void AddMissingChords() {
  for (const ChordRow& row : kChords) {
    // The lookup returns 0 when the chord exists, so a library's own chord of that name is kept.
    if (GlobalChordDatabase->GetChordByName(row.name, nullptr) == 0) continue;
    Chord* chord = new Chord();
    // The temporary name only gets the chord constructed; the fields are overwritten from the row
    // below.
    chord->ConstructFromName("tmp");
    snprintf(chord->name, sizeof chord->name, "%s", row.name);
    snprintf(chord->shortname, sizeof chord->shortname, "%s", row.aliases);
    chord->note_count = row.count;
    for (int32_t i = 0; i < row.count; i++) chord->notes[i] = row.notes[i];
    chord->kind = 0;
    chord->bass = -1;
    GlobalChordDatabase->AddChord(chord, nullptr, true);
  }
}

void AddMissingScales() {
  // Receives the lookup's result, which is not used further; only the return value counts.
  Scale found;
  for (const ScaleRow& row : kScales) {
    if (GlobalScaleDatabase->GetScaleByName(row.name, found) == 0) continue;
    Scale* scale = new Scale();
    scale->ConstructWithNotes(row.name, 7, row.notes);
    GlobalScaleDatabase->AddScale(scale, nullptr, false);
  }
}

}  // namespace

void SetPhraseLibraryHooks(const PhraseLibraryHooks& hooks) {
  // The hooks are copied, but without a lock, so this must not run beside a load.
  gPhraseHooks = hooks;
}

// Keeps the pointers, not copies, so the texts must outlive every load that uses them. Each null
// falls back to the built-in text independently of the other.
void SetBuiltinLibraryTexts(const char* chords, const char* scales) {
  gChordText = chords;
  gScaleText = scales;
}

void WaitForMusicLibraries() {
  // The quick way out when nothing is pending, without touching the mutex.
  if (tLoading || !gMusicLibrariesPending.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(gLoadMutex);
  // Tested again because the load may have ended before the mutex was gained.
  if (!gMusicLibrariesPending.load(std::memory_order_acquire)) return;
  BeginLocked();
  // Waiting releases the mutex, which the loader needs in EndLoad.
  gLoadEnded.wait(lock, [] { return !gMusicLibrariesPending.load(std::memory_order_acquire); });
}

void PrepareMusicLibraries(const char* data_folder) {
  // Ends an earlier load and joins its thread before the state is reused. It must come before the
  // lock, since it takes the same non-recursive mutex.
  FinishLoad();
  std::lock_guard<std::mutex> lock(gLoadMutex);
  gPreparedFolder = data_folder != nullptr ? data_folder : "";
  gBegun = false;
  gMusicLibrariesPending.store(true, std::memory_order_release);
}

void BeginLoadingMusicLibraries() {
  std::lock_guard<std::mutex> lock(gLoadMutex);
  // Does nothing when no load is prepared or the load has already ended.
  if (gMusicLibrariesPending.load(std::memory_order_acquire)) BeginLocked();
}

void StartLoadingMusicLibraries(const char* data_folder) {
  PrepareMusicLibraries(data_folder);
  BeginLoadingMusicLibraries();
}

void LoadMusicLibraries(const char* data_folder, MusicLibraryProgress progress) {
  // Lets a background load finish before its handles are replaced. The loader thread itself must
  // skip this, or it would try to join itself.
  if (!tLoading) FinishLoad();
  GlobalChordDatabase = nullptr;
  GlobalScaleDatabase = nullptr;
  GlobalInstrumentDatabase = nullptr;
  GlobalPhraseDatabase = nullptr;
  GlobalScriptDatabase = nullptr;
  GlobalChordProgressionDatabase = nullptr;
  BuiltinGeneratorList = nullptr;
  const PString db = Join(data_folder, "DB");

  Status("Chords");
  Progress(progress, 0, "Loading chords from '%s'", db.Text());
  GlobalChordDatabase = new ChordDatabase(db.Text());
  GlobalChordDatabase->LoadText(gChordText != nullptr ? gChordText : BuiltinChordLibrary(), nullptr,
                                Database2::kGroupsFromTagsOnly);
  AddMissingChords();
  Progress(progress, 1, "%d chords loaded", GlobalChordDatabase->CountRecords());

  Status("Scales");
  Progress(progress, 0, "Loading scales from '%s'", db.Text());
  GlobalScaleDatabase = new ScaleDatabase(db.Text());
  GlobalScaleDatabase->LoadText(gScaleText != nullptr ? gScaleText : BuiltinScaleLibrary(), nullptr,
                                Database2::kGroupsFromTagsOnly);
  // Added before the count, as the chords are, so the count includes them.
  AddMissingScales();
  Progress(progress, 1, "%d scales loaded", GlobalScaleDatabase->CountRecords());

  Status("Instruments");
  Progress(progress, 0, "Loading instruments from '%s'", db.Text());
  int64_t start = SystemTimeMicroseconds();
  GlobalInstrumentDatabase = new InstrumentDatabase(db.Text());
  // The clock may step back; a negative difference is reported as 0, not as a huge unsigned
  // number.
  int64_t elapsed = SystemTimeMicroseconds() - start;
  Progress(progress, 1, "%d instruments loaded, took %" PRIu64 " usec",
           GlobalInstrumentDatabase->CountRecords(), uint64_t(elapsed < 0 ? 0 : elapsed));

  const PString factory = Join(data_folder, "FactoryPhrases");
  // Made before the phrase hook runs, because that hook fills it.
  BuiltinGeneratorList = new PList();
  Status("Phrases");
  Progress(progress, 0, "Loading factory phrases from '%s'", factory.Text());
  int32_t phrases = 0;
  // Without the hook the database stays null and the count reported is 0. The custom folder's
  // string is a temporary that ends with this statement, so a hook that needs the path later must
  // copy it.
  if (gPhraseHooks.build != nullptr)
    GlobalPhraseDatabase =
        gPhraseHooks.build(factory.Text(), Join(data_folder, "CustomPhrases").Text(), &phrases);
  Progress(progress, 1, "%d factory phrases loaded", phrases);

  GlobalScriptDatabase = new ScriptDatabase(data_folder);

  Status("Chord Progressions");
  Progress(progress, 0, "Loading chord progressions from '%s'", db.Text());
  GlobalChordProgressionDatabase = new ChordProgressionDatabase(db.Text());
  Progress(progress, 1, "%d chord progressions loaded",
           GlobalChordProgressionDatabase->CountRecords());
}

void ReleaseMusicLibraries() {
  // A prepared load that never began is dropped: it has made nothing.
  {
    // Must come before FinishLoad, which would otherwise begin the prepared load and read every
    // library just to delete it.
    std::lock_guard<std::mutex> lock(gLoadMutex);
    if (!gBegun && gMusicLibrariesPending.load(std::memory_order_acquire)) {
      gMusicLibrariesPending.store(false, std::memory_order_release);
      gLoadEnded.notify_all();
    }
  }
  FinishLoad();
  delete GlobalScaleDatabase;
  GlobalScaleDatabase = nullptr;
  delete GlobalInstrumentDatabase;
  GlobalInstrumentDatabase = nullptr;
  delete GlobalChordDatabase;
  GlobalChordDatabase = nullptr;
  delete GlobalChordProgressionDatabase;
  GlobalChordProgressionDatabase = nullptr;
  // The handle is untyped, so only the phrase code's hook can destroy the object behind it.
  if (GlobalPhraseDatabase != nullptr && gPhraseHooks.release != nullptr)
    gPhraseHooks.release(GlobalPhraseDatabase);
  GlobalPhraseDatabase = nullptr;
  delete GlobalScriptDatabase;
  GlobalScriptDatabase = nullptr;
  if (BuiltinGeneratorList != nullptr) {
    for (int32_t i = 0; i < BuiltinGeneratorList->CountItems(); i++)
      if (gPhraseHooks.free_entry != nullptr)
        gPhraseHooks.free_entry(BuiltinGeneratorList->ItemAt(i));
    delete BuiltinGeneratorList;
    BuiltinGeneratorList = nullptr;
  }
}

void* FindProcessorEntry(const char* name) {
  if (BuiltinGeneratorList == nullptr || name == nullptr || gPhraseHooks.entry_name == nullptr)
    return nullptr;
  for (int32_t i = 0; i < BuiltinGeneratorList->CountItems(); i++) {
    void* entry = BuiltinGeneratorList->ItemAt(i);
    const char* entry_name = gPhraseHooks.entry_name(entry);
    // Entries without a name are passed over, and the first match in list order wins.
    if (entry_name != nullptr && CompareNoCase(entry_name, name) == 0) return entry;
  }
  return nullptr;
}

void* FindPhraseProcessor(const char* name) {
  void* entry = FindProcessorEntry(name);
  if (entry == nullptr || gPhraseHooks.entry_processor == nullptr) return nullptr;
  return gPhraseHooks.entry_processor(entry);
}
