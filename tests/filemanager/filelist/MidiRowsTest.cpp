// MIDI files in a file list: each row's Content cell is a piano roll with
// its PLAY, LOOP and track buttons.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/UIContentPreviews.h"
#include "extractors/previews/UIMidiPreview.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "graphics/raster/ColorRoles.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"

namespace {

// Format 0, 480 ticks a quarter: a rising line on channel 1 and, when
// `drums`, a beat on channel 10.
std::vector<uint8_t> Smf(int32_t first_key, int32_t notes, bool drums) {
  // Events are gathered first because the track chunk's header needs their total size. Each one is
  // a delta time, a status byte and its data bytes.
  std::vector<uint8_t> body;
  for (int32_t i = 0; i < notes; i++) {
    // The offset wraps at 14, so keys stay between first_key and first_key + 13: from 60 they run
    // 60, 63, 66, 69, 72, 61, 64, 67. Above 114, first_key could push a key past the 7 bits of a
    // data byte.
    const uint8_t key = uint8_t(first_key + (i * 3) % 14);
    body.insert(body.end(), {0x00, 0x90, key, 100});
    if (drums) body.insert(body.end(), {0x00, 0x99, uint8_t(i % 2 ? 38 : 36), 100});
    // The delta is a variable-length number: 0x83 0x60 is 3 * 128 + 96 = 480. Only this event
    // moves time on, so the drum's note-off follows with delta 0 and ends on the same tick.
    body.insert(body.end(), {0x83, 0x60, 0x80, key, 0});  // 480 ticks later
    if (drums) body.insert(body.end(), {0x00, 0x89, uint8_t(i % 2 ? 38 : 36), 0});
  }
  body.insert(body.end(), {0x00, 0xff, 0x2f, 0x00});
  // Header chunk with a 6-byte payload: format 0, one track, division 0x01e0 = 480.
  std::vector<uint8_t> smf = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                              0,   0,   1,   0x01, 0xe0, 'M', 'T', 'r', 'k'};
  // Chunk lengths are big-endian. Eight notes without drums make 8 * 9 + 4 = 76 bytes, written as
  // 00 00 00 4c.
  const uint32_t n = uint32_t(body.size());
  smf.insert(smf.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  smf.insert(smf.end(), body.begin(), body.end());
  return smf;
}

// The entry points at the record and the row points at the entry, so both must stay at one
// address; the test holds each ListedFile by unique_ptr so that a growing vector doesn't move
// them.
struct ListedFile {
  FileEntry entry;
  std::unique_ptr<FileRecord> record;
};

}  // namespace

// Each file goes through the real extractor into its record's Content tag, and the preview is then
// made from the entry, so the tag has to be set before the preview is asked for.
TEST(MidiRows, EachRowShowsItsPianoRoll) {
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path() / ("quorl-midirows-" + std::to_string(getpid()));
  std::filesystem::create_directories(temp);
  Folder folder(temp.c_str(), nullptr);
  // Declared before kit, so the entries are destroyed after the window whose rows point at them.
  std::vector<std::unique_ptr<ListedFile>> files;
  ControlKit kit(480, 200);
  // The channel roles the application registers.
  for (uint32_t c = 0; c < 16; c++)
    ColorManager::Instance()->SetRoleName(MidiTrackRole(c), c == 9 ? 0xffffa500 : 0xff30c0ff,
                                          FormatString("MIDI Track %u notes", c + 1).Text());
  FolderSettings settings;
  const uint8_t kinds[] = {kHeaderName, kHeaderContent};
  const int16_t widths[] = {120, 360};
  for (int i = 0; i < 2; i++) {
    FileHeader* h = settings.headers.AddHeader(kinds[i], nullptr, 0, false);
    h->width = widths[i];
  }
  auto* header = kit.Add(new UIListHeader(&settings), PRect(0, 0, 480, 20));
  for (int32_t i = 0; i < settings.headers.CountItems(); i++)
    header->AddColumn(settings.headers.ItemAt(i)->GetTitle(), settings.headers.ItemAt(i), -1);

  struct Fixture {
    const char* name;
    std::vector<uint8_t> smf;
  };
  // Only the groove uses a second channel, and the upper-case suffix must still lead to a MIDI
  // preview.
  const Fixture fixtures[] = {
      {"scale.mid", Smf(60, 8, false)},
      {"groove.mid", Smf(48, 16, true)},
      {"short.MID", Smf(72, 3, false)},
  };
  std::vector<UIMidiPreview*> previews;
  float top = 20;
  for (const Fixture& f : fixtures) {
    const std::string path = (temp / f.name).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(f.smf.data(), 1, f.smf.size(), out);
    std::fclose(out);
    auto file = std::make_unique<ListedFile>();
    file->entry = FileEntry{};
    file->entry.SetName(f.name);
    file->entry.owner = &folder;
    file->record = std::make_unique<FileRecord>(&folder, f.name);
    file->entry.record = file->record.get();
    void* blob = nullptr;
    int32_t size = 0;
    ASSERT_EQ(ExtractMidiContent(path.c_str(), &blob, &size, nullptr), 0) << f.name;
    file->record->SetBlobTag("Content", 0, blob, size);
    std::free(blob);

    auto* row = new UIEditorPanel(nullptr, &file->entry, &settings.headers, nullptr);
    // The file joins the vector at the end of the loop, so size() is still this row's index: 0, 1,
    // 2, which stripes the middle row.
    row->SetStriped(files.size() % 2 == 1);
    row->AddEntry(-1, f.name, settings.headers.ItemAt(0), kEntryRowColor, 0);
    auto* preview = dynamic_cast<UIMidiPreview*>(MakeContentPreview(&file->entry));
    ASSERT_NE(preview, nullptr) << f.name;
    row->AddEditor(-1, preview, settings.headers.ItemAt(1));
    previews.push_back(preview);
    kit.Add(row, PRect(0, top, 480, top + 56));
    top += 56;
    files.push_back(std::move(file));
  }
  // The first pass may post work to the looper; Posted lets it run, and the second pass draws the
  // result that is saved and checked.
  kit.window.InvalidateAll();
  kit.window.Render();
  kit.Posted();
  kit.window.InvalidateAll();
  kit.window.Render();
  kit.SavePng("filelist_midi");

  // All the files hold a single track chunk, so the groove's 2 comes from its two channels.
  const int32_t tracks[] = {1, 2, 1};
  for (size_t i = 0; i < previews.size(); i++) {
    UIMidiPreview* p = previews[i];
    ASSERT_NE(p->Editor(), nullptr) << i;
    EXPECT_EQ(p->Editor()->Frame(), p->Frame()) << i;
    EXPECT_GT(p->Frame().Width(), 100) << i;
    EXPECT_EQ(p->CountTrackButtons(), tracks[i]) << i;
    EXPECT_TRUE(p->Frame().Contains(p->PlayButton()->Frame().LeftTop())) << i;
  }
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
}
