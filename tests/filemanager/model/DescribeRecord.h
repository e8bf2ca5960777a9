#pragma once

#include <string>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"

// One line per record: name, recorded size and date, every tag's name, kind
// and value; equal lines, equal records. Shared by the folder-data tests and
// fuzz target, which compare records read back with the ones written.
inline std::string DescribeRecord(const FileRecord& record) {
  FileTagLocker lock;
  std::string line = std::string(record.name.Text()) + "|" + std::to_string(record.recorded_size) +
                     "|" + std::to_string(record.recorded_modified);
  for (int32_t i = 0; i < record.CountItems(); i++) {
    const FileTag* tag = record.ItemAt(i);
    line += std::string("|") + tag->name + ":" + std::to_string(tag->kind & 0xCFFF) + "=";
    if (tag->Type() == kTagText)
      line += tag->value.text;
    else if (tag->Type() == kTagBlob)
      line += std::string(reinterpret_cast<const char*>(tag->value.blob + 4),
                          size_t(tag->BlobLength()));
    else
      line += std::to_string(tag->value.integer);
  }
  return line;
}
