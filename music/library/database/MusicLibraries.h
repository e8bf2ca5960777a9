#pragma once

#include <cstdint>

#include "music/library/database/LibraryHandle.h"

class PList;

// Progress of the loader: text valid during the call; done 0 before a
// library loads, 1 with its count after.
using MusicLibraryProgress = void (*)(const char* text, uint32_t done);

// What the phrase code provides: it installs these before the loader runs.
// Until then there is no phrase database and no built-in generator.
struct PhraseLibraryHooks {
  // Builds the phrase database on the factory folder (filling the built-in
  // generator list), loads that folder and gives it the custom folder;
  // the database and its record count.
  void* (*build)(const char* factory_folder, const char* custom_folder, int32_t* count) = nullptr;
  void (*release)(void* database) = nullptr;
  // Entries of the built-in generator list.
  const char* (*entry_name)(const void* entry) = nullptr;
  void* (*entry_processor)(void* entry) = nullptr;
  void (*free_entry)(void* entry) = nullptr;
};
void SetPhraseLibraryHooks(const PhraseLibraryHooks& hooks);

// Builds every process-wide library handle from the music data folder.
void LoadMusicLibraries(const char* data_folder, MusicLibraryProgress progress);
// The same, without progress, on a thread of its own. Preparing returns at
// once, and from then on every handle waits for the load (LibraryHandle);
// the load begins with BeginLoadingMusicLibraries or with the first thread
// that waits for it. The phrase library's hooks and whatever the loader
// reads are set before preparing. Any thread.
void PrepareMusicLibraries(const char* data_folder);
void BeginLoadingMusicLibraries();
// Both at once.
void StartLoadingMusicLibraries(const char* data_folder);
// Deletes them all and sets every handle to null, after a load under way;
// a prepared load that has not begun is dropped.
void ReleaseMusicLibraries();

// The phrase database (owned by the phrase code's type) and the built-in
// generator entries, null when not loaded.
extern LibraryHandle<void> GlobalPhraseDatabase;
extern LibraryHandle<PList> BuiltinGeneratorList;

// The first built-in generator entry of that name (ASCII case ignored), and
// its processor; null when none.
void* FindProcessorEntry(const char* name);
void* FindPhraseProcessor(const char* name);

// Replaces the built-in chord and scale texts (null: the program's own), so
// tests can load libraries that lack the chords and scales the loader adds.
void SetBuiltinLibraryTexts(const char* chords, const char* scales);
