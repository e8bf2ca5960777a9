#pragma once

#include <cstdlib>
#include <vector>

#include "PrintPString.h"
#include "filemanager/model/FileRecord.h"

// A stand-in for the folder store's Folder: hands out tag cells, counts
// changes and offers one metadata writer.
class FakeFolder final : public RecordFolder {
 public:
  explicit FakeFolder(const char* path = "/data/music") : path_(path) {}
  ~FakeFolder() {
    for (void* cell : cells_) free(cell);
  }

  void* AllocateTagCell() override {
    cells_.push_back(malloc(32));
    return cells_.back();
  }
  void RecordChanged() override {
    change_count++;
    dirty = true;
  }
  PString FolderPath() const override { return path_; }
  TagWriterFunction FindTagWriter(const char*) override { return writer; }

  int32_t change_count = 0;
  bool dirty = false;
  TagWriterFunction writer = nullptr;

 private:
  PString path_;
  std::vector<void*> cells_;
};
