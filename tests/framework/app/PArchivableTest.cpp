/*
 * Pins down how PArchivable stores bound members, both as bytes and as settings. A class declares
 * a member and next to it a binding that ties it to a name. Archive and Unarchive carry values
 * through a PBuffer, while the settings, export and import calls carry them through a PMessage;
 * the set of kinds that travel differs between these ways. A buffer is read from its position, so
 * a test sets that back to 0 after writing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PArchivable.h"
#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"

namespace {

// The position stands behind the last byte written, so it marks the end of the content.
std::vector<uint8_t> Bytes(const PBuffer& b, int32_t from = 0) {
  return std::vector<uint8_t>(b.data + from, b.data + b.position);
}

// A small nested object.
class Inner : public PArchivable {
 public:
  int32_t count = 0;
  PBinding count_binding = BindInt32(&count, sizeof count, "count", 0);
};

// Every bindable kind, in declaration order.
class Sample : public PArchivable {
 public:
  // Members are initialised in the order they are declared, so a binding standing after its member
  // registers once that member has its starting value.
  int8_t small = 0;
  PBinding small_binding = BindInt8(&small, sizeof small, "small", 4);
  int16_t medium = 0;
  PBinding medium_binding = BindInt16(&medium, sizeof medium, "medium", 5);
  int32_t width = 0;
  // The callback uses changes, which is declared last and so is built last: it must not run while
  // the object is under construction.
  PBinding width_binding = BindInt32WithCallback(&width, sizeof width, "width", 640,
                                                 [this](int32_t v) { changes.push_back(v); });
  int64_t big = 0;
  PBinding big_binding = BindInt64(&big, sizeof big, "big", 1LL << 40);
  float zoom = 0;
  PBinding zoom_binding = BindFloat(&zoom, sizeof zoom, "zoom", 1.5f);
  double ratio = 0;
  PBinding ratio_binding = BindDouble(&ratio, sizeof ratio, "ratio", 0);
  // Holds allocated text. A further load replaces the pointer, so the tests free the old text
  // first.
  char* title = nullptr;
  PBinding title_binding = BindCString(&title, sizeof title, "title", "untitled");
  char code[8] = {};
  PBinding code_binding = BindCharArray(code, sizeof code, "code", "abc");
  PString label;
  PBinding label_binding = BindString(&label, sizeof label, "label", "none");
  PRect frames[3];
  // The size covers the whole array, which is how one binding serves three rectangles; in the
  // settings they become frame_0 to frame_2.
  PBinding frames_binding = BindRect(frames, sizeof frames, "frame", PRect(1, 2, 3, 4));
  uint8_t flags[4] = {9, 9, 9, 9};
  PBinding flags_binding = BindInt8(reinterpret_cast<int8_t*>(flags), sizeof flags, "flags", 0);
  Inner inner;
  PBinding inner_binding = BindObject(&inner, sizeof inner, "inner");
  PBuffer blob;
  PBinding blob_binding = BindBuffer(&blob, sizeof blob, "blob");
  PBinding free_title = AutoFree(reinterpret_cast<void**>(&title));

  std::vector<int32_t> changes;
};

}  // namespace

TEST(NameHash, SumsBytesIntoThreeLanes) {
  EXPECT_EQ(NameHash(""), 0);
  // The bytes go in turn to the low, middle and high lane: 0x61, 0x62 and 0x63 give 0x636261. The
  // fourth byte starts again at the low lane, so "abcd" adds 0x64 and gives 0x6362C5.
  EXPECT_EQ(NameHash("abc"), 0x636261);
  EXPECT_EQ(NameHash("abcd"), 0x636261 + 'd');
  // The sum is cut to 24 bits: 0xFFFFFF + 0xFF is 0x10000FE, which leaves 0xFE. The bytes must be
  // added as unsigned values.
  EXPECT_EQ(NameHash("\xff\xff\xff\xff"), (0xFFFFFF + 0xFF) & 0xFFFFFF);
}

TEST(PArchivable, EmptyAndUnarchivedObjectsArchiveAsTheFormSays) {
  PArchivable nothing;
  PBuffer out;
  nothing.Archive(out);
  EXPECT_EQ(out.position, 0);

  class OnlyBytes : public PArchivable {
   public:
    int8_t b = 0;
    PBinding bb = BindInt8(&b, 1, "b", 0);
  } only;
  only.Archive(out);
  // An 8-bit member is not archived, but having a binding is enough for the frame: a nested count,
  // an entry count and an end word, four zero bytes apiece.
  EXPECT_EQ(Bytes(out), std::vector<uint8_t>(12, 0));
}

TEST(PArchivable, Int32KeyWordReadsTagFirst) {
  class Abc : public PArchivable {
   public:
    int32_t v = 0x01020304;
    PBinding vb = BindInt32(&v, 4, "abc", 0);
  } abc;
  PBuffer out;
  abc.Archive(out);
  // After the nested count 0 and the entry count 1 comes the key word, the hash 0x636261 shifted
  // up by 8 with the tag 5 below it. That is 0x63626105, stored low byte first as 05 61 62 63. The
  // value 0x01020304 follows in the same order, then the end word.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0,    0,    0, 0, 1, 0, 0, 0, 0x05, 0x61,
                                              0x62, 0x63, 4, 3, 2, 1, 0, 0, 0,    0}));
}

TEST(PArchivable, RoundTripRestoresArchivedKindsOnly) {
  Sample a;
  a.small = 1;
  a.medium = 2;
  a.width = 800;
  a.big = 3;
  a.zoom = 2.25f;
  strcpy(a.code, "xy");
  a.label = "hello";
  a.inner.count = 17;
  a.blob.WriteInt32(0x55AA);
  a.AddNestedItem(new PDataItem(int32_t(99)), "nested", 0);
  PBuffer out;
  a.Archive(out);

  Sample b;
  int32_t end = out.position;
  out.position = 0;
  EXPECT_EQ(b.Unarchive(out), kOk);
  // The reader must stop exactly where the writer did, or data behind this object would be read
  // out of step.
  EXPECT_EQ(out.position, end);
  EXPECT_EQ(b.width, 800);
  // Unarchiving a bound value calls its callback, once here.
  EXPECT_EQ(b.changes, std::vector<int32_t>{800});
  EXPECT_EQ(b.zoom, 2.25f);
  EXPECT_STREQ(b.code, "xy");
  EXPECT_STREQ(b.label.Text(), "hello");
  EXPECT_EQ(b.inner.count, 17);
  EXPECT_EQ(b.blob.position, 4);
  ASSERT_NE(b.FindNested("nested"), nullptr);
  EXPECT_EQ(b.FindNested("nested")->Int32(), 99);
  // Not archived: these keep what they had.
  EXPECT_EQ(b.small, 0);
  EXPECT_EQ(b.medium, 0);
  EXPECT_EQ(b.big, 0);
}

namespace {

// An archive of one nested count 0, the given entries and the end word.
PBuffer ArchiveOf(const std::vector<std::vector<uint8_t>>& entries) {
  PBuffer b;
  b.WriteInt32(0);
  b.WriteInt32(int32_t(entries.size()));
  for (const auto& e : entries) b.WriteBytes(e.data(), int32_t(e.size()));
  b.WriteInt32(0);
  // Back to the start, so that the buffer can be handed straight to Unarchive.
  b.position = 0;
  return b;
}

std::vector<uint8_t> Key(const char* name, uint8_t tag) {
  // The hash fills the upper 24 bits and the tag the low 8; the bytes are then listed low byte
  // first, as in the archive.
  uint32_t key = (uint32_t(NameHash(name)) << 8) | tag;
  return {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<uint8_t> kFour = {1, 0, 0, 0};
const std::vector<uint8_t> kText = {'h', 'i', 0};
// 0x02BC is 700.
const std::vector<uint8_t> kWidth700 = Cat(Key("width", 5), {0xBC, 0x02, 0, 0});

}  // namespace

TEST(PArchivable, UnknownEntriesAreSkippedOrRefusedByTag) {
  struct Case {
    uint8_t tag;
    std::vector<uint8_t> payload;
    status_t result;
  };
  // The reader can skip an unknown name if the tag tells how long its value is: four bytes for 3
  // and 5, up to the closing zero for 0x13 and 0x19. The other tags are refused, since the next
  // entry could not be found. The 18 is decimal, 0x12, and so not the same case as 0x18.
  const Case cases[] = {
      {3, kFour, kOk},       {5, kFour, kOk},       {0x13, kText, kOk},  {0x19, kText, kOk},
      {0x18, kFour, kError}, {0x1A, kFour, kError}, {18, kText, kError}, {0x42, kFour, kError},
  };
  for (const Case& c : cases) {
    Sample s;
    PBuffer in = ArchiveOf({Cat(Key("unknown_name", c.tag), c.payload), kWidth700});
    EXPECT_EQ(s.Unarchive(in), c.result) << int(c.tag);
    // The width stands behind the unknown entry, so 700 shows that the right number of bytes was
    // skipped. After a refusal it keeps its 0.
    EXPECT_EQ(s.width, c.result == kOk ? 700 : 0) << int(c.tag);
  }
}

TEST(PArchivable, EntryWhoseTagDoesNotFitItsMemberIsSkipped) {
  // "label" archived as a number, "width" as a text: neither is read into
  // its member, and the entry behind them is still found.
  Sample s;
  s.label = "kept";
  // Tag 5 marks a 32-bit integer and 0x19 a text. The bytes 0, 0, 0x40, 0x40 are 0x40400000, which
  // is 3.0 as a float.
  PBuffer in = ArchiveOf({Cat(Key("label", 5), kFour), Cat(Key("width", 0x19), kText),
                          Cat(Key("zoom", 3), {0, 0, 0x40, 0x40})});
  EXPECT_EQ(s.Unarchive(in), kOk);
  EXPECT_STREQ(s.label.Text(), "kept");
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.zoom, 3.0f);
}

TEST(PArchivable, CharArrayCutShortKeepsTheStreamAligned) {
  Sample s;
  std::vector<uint8_t> long_text(20, 'q');
  for (int i = 0; i < 20; i++) long_text[size_t(i)] = uint8_t('a' + i);
  long_text.push_back(0);
  PBuffer in = ArchiveOf({Cat(Key("code", 0x13), long_text), kWidth700});
  EXPECT_EQ(s.Unarchive(in), kOk);
  // The array has eight places, so seven letters and the closing zero fit. The remaining letters
  // must still be read past, or the width behind them would be lost.
  EXPECT_STREQ(s.code, "abcdefg");
  EXPECT_EQ(s.width, 700);
}

TEST(PArchivable, ValuesWithoutItemsListAreRefused) {
  PArchivable empty;
  PBuffer in = ArchiveOf({kWidth700});
  // An object without bindings has nowhere to put values and refuses them, while a buffer with no
  // content is accepted.
  EXPECT_EQ(empty.Unarchive(in), kError);
  PBuffer nothing;
  EXPECT_EQ(empty.Unarchive(nothing), kOk);
}

TEST(PArchivable, OlderNestedFormIsReadUnderItsName) {
  PBuffer b;
  b.WriteInt32(1);
  // In this form a nested item is its type word, its name as text and then its value.
  b.WriteUInt32(kInt32Type);
  b.WriteText("legacy");
  b.WriteInt32(31);
  b.WriteInt32(0);
  b.position = 0;
  PArchivable a;
  EXPECT_EQ(a.Unarchive(b), kOk);
  ASSERT_NE(a.FindNested("legacy"), nullptr);
  EXPECT_EQ(a.FindNested("legacy")->Int32(), 31);
}

// Each reader of the older form gets its own item names, also when several
// threads (one per context looper) read at once.
TEST(PArchivable, OlderFormNamesDoNotCrossBetweenThreads) {
  // Reports through its result, and the many rounds make it likely that both threads read at the
  // same time. The two names differ in length and text, so a shared name would show.
  auto read = [](const std::string& name, int32_t value) {
    for (int i = 0; i < 300; i++) {
      PBuffer b;
      b.WriteInt32(1);
      b.WriteUInt32(kInt32Type);
      b.WriteText(name.c_str());
      b.WriteInt32(value);
      b.WriteInt32(0);
      b.position = 0;
      PArchivable a;
      if (a.Unarchive(b) != kOk || !a.FindNested(name.c_str()) ||
          a.FindNested(name.c_str())->Int32() != value)
        return false;
    }
    return true;
  };
  bool first = false, second = false;
  std::thread one([&] { first = read("left_name_of_some_length", 1); });
  std::thread two([&] { second = read("right_name_that_is_longer_still", 2); });
  one.join();
  two.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(PArchivable, LoadingFromEmptySettingsWritesDefaultsBack) {
  Sample s;
  PMessage settings;
  // Where the settings lack a value, the default goes into the member and is also written to the
  // settings.
  s.ReadSettingsFrom(settings);
  EXPECT_EQ(s.small, 4);
  EXPECT_EQ(s.medium, 5);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.big, 1LL << 40);
  EXPECT_EQ(s.zoom, 1.5f);
  EXPECT_STREQ(s.title, "untitled");
  EXPECT_STREQ(s.code, "abc");
  EXPECT_STREQ(s.label.Text(), "none");
  EXPECT_EQ(s.frames[2].right, 3);
  EXPECT_EQ(s.flags[0], 9);  // arrays stay
  EXPECT_EQ(s.changes, std::vector<int32_t>{640});

  EXPECT_EQ(settings.GetInt32("width"), 640);
  EXPECT_EQ(settings.GetInt64("big"), 1LL << 40);
  EXPECT_EQ(settings.GetFloat("zoom"), 1.5f);
  EXPECT_STREQ(settings.GetString("title"), "untitled");
  EXPECT_STREQ(settings.GetString("code"), "abc");
  EXPECT_STREQ(settings.GetString("label"), "none");
  for (const char* name : {"frame_0", "frame_1", "frame_2"})
    EXPECT_EQ(settings.GetRect(name).bottom, 4) << name;
  // These kinds get no default in the settings: the byte array, the nested object and the double.
  EXPECT_EQ(settings.CountName("flags"), 0);
  EXPECT_EQ(settings.CountName("inner"), 0);
  EXPECT_EQ(settings.CountName("ratio"), 0);

  // A second load reads what the first wrote and changes nothing.
  free(s.title);  // each load hands the owner a new copy
  PMessage before(settings);
  s.ReadSettingsFrom(settings);
  EXPECT_EQ(settings.CountItems(), before.CountItems());
  // The callback runs on each load, even when the value is the same as before.
  EXPECT_EQ(s.changes, (std::vector<int32_t>{640, 640}));
}

TEST(PArchivable, SettingsRoundTripWithArraysAndObjects) {
  Sample a;
  PMessage settings;
  a.ReadSettingsFrom(settings);
  a.width = 1024;
  a.label = "changed";
  a.frames[1] = PRect(10, 20, 30, 40);
  a.flags[2] = 42;
  a.inner.count = 5;
  a.FindOrAddInt32("saved_item", 8, 1);
  a.WriteSettingsTo(settings);
  // The value was already there from the load above, so writing must replace it and not add a
  // second one.
  EXPECT_EQ(settings.CountName("width"), 1);

  PBuffer flags;
  ASSERT_EQ(settings.FindBuffer("flags", &flags), kOk);
  EXPECT_EQ(flags.position, 4);
  ASSERT_EQ(settings.FindBuffer("saved_item", &flags), kOk);
  EXPECT_EQ(flags.position, 12);

  Sample b;
  b.ReadSettingsFrom(settings);
  EXPECT_EQ(b.width, 1024);
  EXPECT_STREQ(b.label.Text(), "changed");
  EXPECT_EQ(b.frames[1].bottom, 40);
  EXPECT_EQ(b.flags[2], 42);
  EXPECT_EQ(b.inner.count, 5);

  // A stored blob longer than the array fills the array only.
  free(b.title);
  PBuffer longer;
  // Ten bytes for an array of four: flags[3] becomes 3 and the rest is dropped. inner is declared
  // right behind the array, so its count would show a write past the end.
  for (int i = 0; i < 10; i++) longer.WriteInt8(int8_t(i));
  settings.SetBuffer("flags", longer);
  b.ReadSettingsFrom(settings);
  EXPECT_EQ(b.flags[3], 3);
  EXPECT_EQ(b.inner.count, 5);
}

TEST(PArchivable, ExportAndImportThroughAMessage) {
  Sample a;
  PMessage settings;
  a.ReadSettingsFrom(settings);
  a.width = 12;
  a.zoom = 0.5f;
  a.label = "moved";
  PMessage message;
  // Put there beforehand to show that an export also clears an item it does not write itself.
  message.AddInt64("big", 1);
  a.ExportToMessage(message);
  EXPECT_EQ(message.GetInt32("width"), 12);
  EXPECT_EQ(message.CountName("big"), 0);  // not exported, old item removed

  Sample b;
  b.ImportFromMessage(message);
  EXPECT_EQ(b.width, 12);
  EXPECT_EQ(b.zoom, 0.5f);
  EXPECT_STREQ(b.label.Text(), "moved");
  EXPECT_TRUE(b.changes.empty());  // a value from the message calls nothing
  PMessage empty;
  free(b.title);
  b.ImportFromMessage(empty);
  EXPECT_EQ(b.width, 640);
  // A value missing from the message falls back to its default, and that does call the callback.
  EXPECT_EQ(b.changes, std::vector<int32_t>{640});
}

TEST(PArchivable, NestedItemsAreReplacedFoundAndRemoved) {
  PArchivable a;
  PDataItem* first = a.FindOrAddInt32("n", 1, 0);
  // The name exists, so the same item comes back instead of a second one.
  EXPECT_EQ(a.FindOrAddInt32("n", 2, 0), first);
  // Null stands for no particular name and finds an item as long as one is left; after "n" is
  // removed below, that is "s".
  EXPECT_EQ(a.FindNested(nullptr), first);
  // Adding under a name in use replaces the old item, so first is not used from here on.
  a.AddNestedItem(new PDataItem(int32_t(5)), "n", 0);
  EXPECT_EQ(a.FindNested("n")->Int32(), 5);
  EXPECT_EQ(a.FindOrAddString("s", PString("t"), 0)->StringObject(), "t");
  a.RemoveNested("n");
  EXPECT_EQ(a.FindNested("n"), nullptr);
  EXPECT_NE(a.FindNested(nullptr), nullptr);
}

TEST(PArchivable, FailingChecksAreReportedByName) {
  PArchivable a;
  a.AddCheck("good", [] { return true; });
  a.AddCheck("bad_width", [] { return false; });
  // The capture must begin before the checks run, as their report goes to stderr. The check that
  // passes leaves no trace in it.
  testing::internal::CaptureStderr();
  a.CheckValues();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad value for data bad_width:\n");
}
