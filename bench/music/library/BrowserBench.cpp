/*
 * Times a refresh of the database browser over 10,000 generated records. The text is parsed
 * through TagDatabase, a view is created on the database and given its template, filter and sort
 * order, and the loop then repeats the refresh alone.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "graphics/text/PFontManager.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/ui/DatabaseBrowserView.h"
#include "ui/view/UIFontTextHooks.h"

namespace {

class TagDatabase : public Database2 {
 public:
  // Emptied here, while the object is still a TagDatabase and its overrides are in force.
  ~TagDatabase() override { MakeEmpty(); }
  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override {
    // The base class reads first; if it fails, or the record has no name, the result is -2.
    if (Database2::ParseRecord(record, reader) != 0) return -2;
    char name[256];
    if (reader->GetString("name", name, sizeof name) != 0) return -2;
    record->SetName(name);
    return 0;
  }
};

void StartFonts() {
  static const bool started = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    PFontManager::AddFontFile("system", "Roboto");
    InstallFontTextHooks();
    return true;
  }();
  (void)started;
}

// 10,000 records in 100 groups of two levels, each with a size tag: a
// refresh re-derives the groups, filters by a condition, sorts and rebuilds
// every row.
void RefreshTenThousand(benchmark::State& state) {
  StartFonts();
  std::string text;
  for (int32_t i = 0; i < 10000; i++) {
    // Record 123 gets group "Style 3\\Set 23" and size 4. The set number fixes the style number,
    // so there are 100 groups and not 1000.
    text += "name=\"Record " + std::to_string(i) + "th\"; group=\"Style " + std::to_string(i % 10) +
            "\\\\Set " + std::to_string(i % 100) + "\"; size=" + std::to_string(i % 7) + ";\r\n";
  }
  TagDatabase db;
  db.LoadText(text.c_str(), nullptr, 0);
  auto* view = static_cast<DatabaseBrowserView*>(CreateDatabaseBrowser(&db, 0, 0, nullptr));
  db.SetGroupDisplayState(Database2::kGroupsOpen);
  view->SetItemTemplate("{name}|{size}", false);
  // Drops the records of size 0, 1,429 of them, which leaves 8,571.
  view->Filter(nullptr, "({size}>0)", false);
  view->Resort("{group}/{name}", false);
  for (auto _ : state) {
    view->Refresh("{group}", true);
    benchmark::DoNotOptimize(view->CountVisible());
  }
  state.counters["records"] = double(db.CountRecords());
  state.counters["shown"] = double(view->CountVisible());
}
BENCHMARK(RefreshTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace
