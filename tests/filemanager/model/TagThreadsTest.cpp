/*
 * Drives one FileRecord from two threads: the worker replaces, removes and marks tags stale, while
 * the main thread finds, formats, writes and parses the same ones. The final check allows for
 * either thread having written the title last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FakeFolder.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"

// A worker sets and replaces tags while a window thread formats and edits
// them; run under ThreadSanitizer (make tsan) this shows every access is
// under the tag lock.
namespace {

TEST(TagThreads, SettingWhileFormatting) {
  FakeFolder folder;
  FileRecord record(&folder, "song.mp3");
  record.SetStringTag("Title", 0, "start");
  record.SetIntTag("Year", 0, 1990);
  FileHeader year_column(kHeaderTag, 0, 80, "Year", 0, 0, 0x2);
  year_column.format = "%05d";

  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3000; i++) {
      record.SetStringTag("Title", 0x0800, ("title number " + std::to_string(i)).c_str());
      record.SetIntTag("Year", 0, 2000 + i % 20);
      record.SetDoubleTag("Gain", 0, i * 0.5);
      // The other loop may hold the pointer FindTag gave it for "Gain" when this removes the tag,
      // so formatting through that pointer must still work.
      if (i % 10 == 0) record.RemoveTag("Gain");
      record.MarkExtractedTagsStale(true, false);
    }
    done = true;
  });

  int64_t formatted = 0;
  // At least 200 rounds run even if the worker finishes first, so the reading side does its work
  // in every run.
  for (int n = 0; !done || n < 200; n++) {
    if (FileTag* title = record.FindTag("Title"))
      formatted += title->FormatValue(nullptr, 8).Length();
    if (FileTag* year = record.FindTag("Year")) {
      formatted += year->FormatValue(&year_column, 0).Length();
      record.WriteTagInt(year, 1999);
    }
    if (FileTag* gain = record.FindTag("Gain")) formatted += gain->FormatValue(nullptr, 0).Length();
    FileTag* added = record.GetOrAddTag(year_column);
    formatted += record.CountVisibleTags() + (added != nullptr);
    PString message;
    if (FileTag* title = record.FindTag("Title")) title->ParseValue("edited", message);
  }
  worker.join();
  EXPECT_GT(formatted, 0);
  // After the join the title is the worker's last one (i = 2999), or "edited" if this thread's
  // last ParseValue came later.
  PString title = record.FindTag("Title")->FormatValue(nullptr, 0);
  EXPECT_TRUE(title == "title number 2999" || title == "edited") << title.Text();
}

}  // namespace
