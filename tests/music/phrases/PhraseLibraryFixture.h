/*
 * Gives each test its own phrase library on disk, with small helpers to write, read and look for
 * files below its root. The library is reached through the global pointer as well as through db,
 * so the two are set and cleared together. Setting up loads no folder; a test can write its files
 * first and then call Reopen to have them read.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PFile.h"
#include "music/library/database/MusicLibraries.h"
#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/processors/BuiltinGenerators.h"

// A phrase library built on a fresh temporary folder ("factory" below it),
// installed as the program's library for the test and released after it,
// with the built-in generator list.
class PhraseLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process, and the process id separates processes
    // running at the same time.
    static int serial = 0;
    root = std::string(testing::TempDir()) + "/phrases_" + std::to_string(getpid()) + "_" +
           std::to_string(serial++);
    factory = root + "/factory";
    CreateDirectoryPath(factory.c_str());
    ReleaseBuiltinGeneratorList();
    db = std::make_unique<PhraseDatabase>(factory.c_str(), PhraseDatabase::kPattern);
    GlobalPhraseDatabase = db.get();
  }
  void TearDown() override {
    GlobalPhraseDatabase = nullptr;
    db.reset();
    ReleaseBuiltinGeneratorList();
    PFile folder(root.c_str(), kFileRead);
    // rmdir removes empty folders only, so the contents have to go first.
    folder.RemoveContents();
    rmdir(root.c_str());
  }
  // A fresh library on the same folders, as after a restart.
  void Reopen(const std::string& custom) {
    // The old library is gone before the new one is built. An empty custom path skips the custom
    // folder.
    GlobalPhraseDatabase = nullptr;
    db.reset();
    ReleaseBuiltinGeneratorList();
    db = std::make_unique<PhraseDatabase>(factory.c_str(), PhraseDatabase::kPattern);
    GlobalPhraseDatabase = db.get();
    db->LoadFolder(factory.c_str());
    if (!custom.empty()) db->LoadCustomFolder(custom.c_str());
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::string full = root + "/" + relative;
    CreateDirectoryPath(full.substr(0, full.rfind('/')).c_str());
    std::ofstream out(full, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const {
    return access((root + "/" + relative).c_str(), F_OK) == 0;
  }

  std::string root;
  std::string factory;
  std::unique_ptr<PhraseDatabase> db;
};
