#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelTempFolder.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/RenderedIconStore.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "platform/ReferencePython.h"
#include "tests/platform/ScopedVariable.h"

namespace fs = std::filesystem;

namespace {

const char kStar[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
    "<rect x='0' y='0' width='10' height='10' fill='#000'/></svg>";
const char kDot[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
    "<rect x='0' y='0' width='10' height='10' fill='#f00'/></svg>";

void WriteFile(const fs::path& path, const char* text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

bool WritePng(const PBitmap& bitmap, const std::string& name) {
  const fs::path dir(QUORL_ARTIFACTS_DIR);
  fs::create_directories(dir);
  std::vector<uint8_t> rgba(size_t(bitmap.width) * size_t(bitmap.height) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = bitmap.pixels[i + 2];
    rgba[i + 1] = bitmap.pixels[i + 1];
    rgba[i + 2] = bitmap.pixels[i];
    rgba[i + 3] = bitmap.pixels[i + 3];
  }
  return stbi_write_png((dir / (name + ".png")).c_str(), bitmap.width, bitmap.height, 4,
                        rgba.data(), bitmap.width * 4) != 0;
}

int32_t Inked(const PBitmap* bitmap) {
  int32_t n = 0;
  if (!bitmap || !bitmap->pixels) return 0;
  for (int64_t i = 0; i < int64_t(bitmap->width) * bitmap->height; i++)
    n += bitmap->pixels[i * 4 + 3] != 0;
  return n;
}

uint32_t PixelAt(const PBitmap* bitmap, int32_t x, int32_t y) {
  uint32_t p;
  memcpy(&p, bitmap->pixels + (size_t(y) * size_t(bitmap->width) + size_t(x)) * 4, 4);
  return p;
}

void SetIconTag(FileRecord* record, const FileIcon& icon, int32_t version = 2) {
  PBuffer buffer;
  icon.Write(buffer);
  if (version != 2) memcpy(buffer.Data() + 4, &version, 4);
  record->SetBlobTag("_Ic", 0x4000, buffer.Data(), buffer.Position());
}

class EntryIconsTest : public ::testing::Test {
 protected:
  EntryIconsTest() : store_(cache_.Path().c_str(), true) {
    SetQuorlDocumentsFolder((fs::path(docs_.Path()) / "Quorl").c_str());
    WriteFile(fs::path(docs_.Path()) / "Quorl/SVG/star.svg", kStar);
    WriteFile(fs::path(docs_.Path()) / "Quorl/SVGOverlay/dot.svg", kDot);
    folder_ = store_.OpenFolder(data_.Path().c_str());
  }
  ~EntryIconsTest() override {
    store_.ReleaseFolder(folder_);
    SetQuorlDocumentsFolder(nullptr);
  }
  FileRecord* Record(const char* name) { return folder_->AddRecord(name); }
  FileType* AddType(const char* masks, const FileIcon& icon) {
    auto* type = new FileType();
    type->SetMasks(masks);
    type->description = "Test type";
    type->icon = icon;
    PAutoLock lock(store_.Lock());
    store_.FileTypes().AddItem(type);
    return type;
  }

  ModelTempFolder cache_, docs_, data_;
  FolderStore store_;
  Folder* folder_;
};

TEST_F(EntryIconsTest, EachIconAndSizeIsRenderedOnceThenServedFromTheCache) {
  FileRecord* a = Record("a");
  FileRecord* b = Record("b");
  const int32_t before = store_.IconCacheCount();
  FileIcon used;
  PBitmap* big = store_.GetEntryIcon("a", kEntryFolder, 32, a, &used);
  PBitmap* small = store_.GetEntryIcon("a", kEntryFolder, 16, a);
  EXPECT_EQ(store_.IconCacheCount(), before + 2);
  EXPECT_EQ(used.kind, FileIcon::kBuiltIn);
  EXPECT_EQ(used.code, FrameworkTag("fold"));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 32);
  EXPECT_EQ(small->width, 16);
  EXPECT_GT(Inked(big), 0);
  EXPECT_EQ(store_.GetEntryIcon("b", kEntryFolder, 32, b), big);
  EXPECT_EQ(store_.GetEntryIcon("b", kEntryFolder, 16, b), small);
  EXPECT_EQ(store_.IconCacheCount(), before + 2);
  ASSERT_TRUE(WritePng(*big, "entry_icon_folder_32"));

  // Files are drawn by their extension: a thousand files of one kind, one rendering.
  const int32_t files_before = store_.IconCacheCount();
  PBitmap* first = nullptr;
  for (int i = 0; i < 1000; i++) {
    const std::string name = "photo" + std::to_string(i) + ".png";
    PBitmap* icon = store_.GetEntryIcon(name.c_str(), 0, 32, Record(name.c_str()));
    if (!first) first = icon;
    EXPECT_EQ(icon, first);
  }
  EXPECT_EQ(store_.IconCacheCount(), files_before + 1);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(Inked(first), 0);
  ASSERT_TRUE(WritePng(*first, "entry_icon_png_file_32"));
}

TEST_F(EntryIconsTest, DrivesAndTheCustomIconsOfRecords) {
  // A solid-state drive is drawn two pixels smaller.
  PBitmap* ssd = store_.GetEntryIcon("Disk", kEntryDrive | kEntrySolidState, 32, Record("Disk"));
  ASSERT_NE(ssd, nullptr);
  EXPECT_EQ(ssd->width, 30);

  FileIcon type_icon(FileIcon::kBuiltIn, FrameworkTag("note"), nullptr, 0xff00ff00);
  AddType("*.abc", type_icon);
  FileIcon custom(FileIcon::kSvg, 0, "star.svg", 0xff0000ff);
  struct Case {
    const char* name;
    FileIcon icon;
    int32_t version;
    bool custom_used;
  } cases[] = {
      {"good.abc", custom, 2, true},
      {"old.abc", custom, 1, true},
      {"future.abc", custom, 3, false},  // an unknown version: the type's icon
      {"escape.abc", FileIcon(FileIcon::kSvg, 0, "../../secret.svg", 0), 2, false},
      {"absolute.abc", FileIcon(FileIcon::kSvg, 0, "/etc/icons/x.svg", 0), 2, false},
      {"nested.abc", FileIcon(FileIcon::kSvg, 0, "a/star.svg", 0), 2, false},
      {"builtin.abc", FileIcon(FileIcon::kBuiltIn, FrameworkTag("fold"), nullptr, 0), 2, true},
  };
  FileRecord* good = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileRecord* record = Record(c.name);
    if (!good) good = record;
    SetIconTag(record, c.icon, c.version);
    FileIcon used;
    PBitmap* bitmap = store_.GetEntryIcon(c.name, 0, 24, record, &used);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(used.Equals(c.custom_used ? c.icon : type_icon));
    FileIcon info;
    store_.GetEntryIconInfo(c.name, 0, 24, record, &info);
    EXPECT_TRUE(info.Equals(used));
  }
  // The user's SVG is read from the documents folder and recoloured.
  FileIcon used;
  PBitmap* star = store_.GetEntryIcon("good.abc", 0, 24, good, &used);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(PixelAt(star, 12, 12), 0xff0000ffu);
}

TEST_F(EntryIconsTest, UserSvgFilesOverlaysAndShellIconNames) {
  // A relative name reads the user's SVG folder, an absolute one (a file
  // type's own icon) that path; a link there is not followed.
  const FileIcon by_name(FileIcon::kSvg, 0, "star.svg", 0xff112233);
  const FileIcon by_path(FileIcon::kSvg, 0, (fs::path(docs_.Path()) / "Quorl/SVG/star.svg").c_str(),
                         0xff112233);
  fs::create_symlink(fs::path(docs_.Path()) / "Quorl/SVG/star.svg",
                     fs::path(docs_.Path()) / "Quorl/SVG/link.svg");
  const FileIcon by_link(FileIcon::kSvg, 0, "link.svg", 0xff112233);
  const FileIcon missing(FileIcon::kSvg, 0, "none.svg", 0xff112233);
  std::unique_ptr<PBitmap> a = store_.RenderIcon(by_name, 20, 0);
  std::unique_ptr<PBitmap> b = store_.RenderIcon(by_path, 20, 0);
  std::unique_ptr<PBitmap> c = store_.RenderIcon(by_link, 20, 0);
  std::unique_ptr<PBitmap> d = store_.RenderIcon(missing, 20, 0);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(Inked(a.get()), 400);
  EXPECT_EQ(memcmp(a->pixels, b->pixels, 20 * 20 * 4), 0);
  EXPECT_EQ(Inked(c.get()), 0);
  EXPECT_EQ(Inked(d.get()), 0);

  // An overlay with zoom 0 is drawn at half the size, centred.
  FileIcon overlaid = by_name;
  overlaid.overlay = 1;
  overlaid.overlay_name = "dot.svg";
  overlaid.overlay_colour = 0xffff0000;
  overlaid.overlay_zoom = 0;
  std::unique_ptr<PBitmap> o = store_.RenderIcon(overlaid, 20, 0);
  ASSERT_TRUE(o);
  ASSERT_TRUE(WritePng(*o, "entry_icon_overlay_20"));
  // Red (within rounding) over the middle half.
  auto red = [&](int32_t x, int32_t y) {
    return (PixelAt(o.get(), x, y) & 0xfff0ffff) == 0xfff00000;
  };
  EXPECT_TRUE(red(10, 10));
  EXPECT_TRUE(red(5, 5));
  EXPECT_TRUE(red(14, 14));
  EXPECT_EQ(PixelAt(o.get(), 4, 4), 0xff112233u);
  EXPECT_EQ(PixelAt(o.get(), 15, 15), 0xff112233u);
  // From a file's own icon, an overlay outside the overlay folder is dropped.
  FileRecord* record = Record("escaping_overlay");
  FileIcon bad = overlaid;
  bad.overlay_name = "../SVG/star.svg";
  SetIconTag(record, bad);
  FileIcon used;
  PBitmap* drawn = store_.GetEntryIcon("escaping_overlay", 0, 20, record, &used);
  EXPECT_EQ(used.overlay, 0u);
  EXPECT_EQ(PixelAt(drawn, 10, 10), 0xff112233u);

  // A shell icon of a mask list asks for the first mask's name.
  const FileIcon masks(FileIcon::kShell, 0, "*.txt,*.log", 0);
  std::unique_ptr<PBitmap> from_masks = store_.RenderIcon(masks, 32, 0);
  std::unique_ptr<PBitmap> shell = ShellIcon("X.txt", 0, 32);
  ASSERT_TRUE(from_masks && shell);
  EXPECT_EQ(memcmp(from_masks->pixels, shell->pixels, 32 * 32 * 4), 0);
  // A type drawn by the shell with no name takes the first file's.
  FileType* type = AddType("*.qqq", FileIcon(FileIcon::kShell, 0, nullptr, 0));
  (void)type;
  FileIcon first;
  store_.GetEntryIcon("first.qqq", 0, 16, Record("first.qqq"), &first);
  EXPECT_EQ(first.name, "first.qqq");
  FileIcon second;
  store_.GetEntryIcon("second.qqq", 0, 16, Record("second.qqq"), &second);
  EXPECT_EQ(second.name, "first.qqq");
}

// The icon of a record's type is found through an index of the types by
// extension; it must agree with matching every type.
TEST_F(EntryIconsTest, TypeIconsAgreeWithMatchingEveryType) {
  store_.AddBuiltInFileTypes();
  AddType("readme*", FileIcon(FileIcon::kBuiltIn, FrameworkTag("note"), nullptr, 0));
  AddType("*.tar.gz", FileIcon(FileIcon::kBuiltIn, FrameworkTag("disc"), nullptr, 0));
  AddType("*.TXT;*.text", FileIcon(FileIcon::kBuiltIn, FrameworkTag("memo"), nullptr, 0));
  AddType("Makefile", FileIcon(FileIcon::kBuiltIn, FrameworkTag("hds2"), nullptr, 0));
  const char* names[] = {"a.txt",    "README.md",  "readme",      "x.tar.gz", "x.gz",
                         "Makefile", "makefile",   "photo.PNG",   "song.mp3", "noext",
                         ".bashrc",  "a.b.c.Text", "archive.zip", "x.",       "dir.txt"};
  for (const char* name : names) {
    for (uint32_t flags : {0u, uint32_t(kEntryFolder)}) {
      SCOPED_TRACE(std::string(name) + (flags ? " (folder)" : ""));
      FileIcon expected;
      const bool has = store_.GetFileTypeIcon(name, flags, &expected);
      FileIcon got;
      store_.GetEntryIconInfo(name, flags, 16, Record(name), &got);
      if (has)
        EXPECT_TRUE(got.Equals(expected));
      else
        EXPECT_TRUE(got.kind == FileIcon::kShell || got.kind == FileIcon::kBuiltIn);
    }
  }
  // A type added later is seen by the next record.
  AddType("*.zzz", FileIcon(FileIcon::kBuiltIn, FrameworkTag("usbd"), nullptr, 0));
  FileIcon got;
  store_.GetEntryIconInfo("new.zzz", 0, 16, Record("new.zzz"), &got);
  EXPECT_EQ(got.code, FrameworkTag("usbd"));
}

TEST_F(EntryIconsTest, ATextIsDrawnOverTheIcon) {
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  FileIcon plain(FileIcon::kSvg, 0, "star.svg", 0xff000000);
  FileIcon labelled = plain;
  labelled.text = "88";
  labelled.text_colour = 0xffffffff;
  labelled.text_size = 0.6f;
  std::unique_ptr<PBitmap> a = store_.RenderIcon(plain, 32, 0);
  std::unique_ptr<PBitmap> b = store_.RenderIcon(labelled, 32, 0);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(WritePng(*b, "entry_icon_text_32"));
  int32_t changed = 0;
  for (int32_t y = 0; y < 32; y++)
    for (int32_t x = 0; x < 32; x++) changed += PixelAt(a.get(), x, y) != PixelAt(b.get(), x, y);
  EXPECT_GT(changed, 10);
  // Centred: the middle row carries text, the corners do not.
  EXPECT_EQ(PixelAt(b.get(), 0, 0), PixelAt(a.get(), 0, 0));
  EXPECT_EQ(PixelAt(b.get(), 31, 31), PixelAt(a.get(), 31, 31));
}

// Two windows draw the same folder at once: each record's icons are looked up
// once and every request gets the one cached bitmap of its icon and size.
TEST_F(EntryIconsTest, WindowsDrawingAtOnceShareTheCache) {
  store_.AddBuiltInFileTypes();
  std::vector<FileRecord*> records;
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) {
    names.push_back("f" + std::to_string(i) + (i % 3 == 0 ? ".png" : i % 3 == 1 ? ".txt" : ""));
    records.push_back(Record(names.back().c_str()));
  }
  std::vector<PBitmap*> drawn[2];
  auto draw = [&](int window) {
    for (int round = 0; round < 3; round++)
      for (size_t i = 0; i < records.size(); i++)
        drawn[window].push_back(
            store_.GetEntryIcon(names[i].c_str(), i % 7 == 0 ? uint32_t(kEntryFolder) : 0, 16, records[i]));
  };
  std::thread other(draw, 1);
  draw(0);
  other.join();
  EXPECT_EQ(drawn[0], drawn[1]);
}

// Straight-alpha pictures (blue, green, red, alpha) for the icon scaler.
std::vector<uint8_t> RedDisk(int32_t size) {
  std::vector<uint8_t> bgra(size_t(size) * size_t(size) * 4, 0);
  const double centre = size / 2.0, radius = size * 0.42;
  for (int32_t y = 0; y < size; y++)
    for (int32_t x = 0; x < size; x++) {
      // Coverage of the pixel by the disk, from 4 × 4 samples.
      int32_t inside = 0;
      for (int32_t sy = 0; sy < 4; sy++)
        for (int32_t sx = 0; sx < 4; sx++) {
          const double dx = x + (sx + 0.5) / 4 - centre, dy = y + (sy + 0.5) / 4 - centre;
          inside += dx * dx + dy * dy <= radius * radius;
        }
      if (inside == 0) continue;
      uint8_t* p = &bgra[(size_t(y) * size_t(size) + size_t(x)) * 4];
      p[2] = 255;
      p[3] = uint8_t(inside * 255 / 16);
    }
  return bgra;
}

// A page-like theme icon: a white sheet ruled with one-pixel lines every 16
// rows, on a transparent ground.
std::vector<uint8_t> RuledSheet(int32_t size) {
  std::vector<uint8_t> bgra(size_t(size) * size_t(size) * 4, 0);
  for (int32_t y = 0; y < size; y++)
    for (int32_t x = 24; x < size - 24; x++) {
      uint8_t* p = &bgra[(size_t(y) * size_t(size) + size_t(x)) * 4];
      const uint8_t v = y % 16 == 0 ? 0 : 255;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return bgra;
}

TEST(ShellIconScaling, FilteredNotSampledAndNoDarkFringes) {
  for (int32_t size : {16, 24, 48}) {
    std::vector<uint8_t> sheet = RuledSheet(256);
    PBitmap nearest;
    nearest.Create(PRect(0, 0, float(size), float(size)), 4);
    BlitScaled(sheet.data(), 256 * 4, 256, 256, nearest.pixels, size * 4, size, size);
    std::unique_ptr<PBitmap> scaled = ScaleStraightIcon(sheet.data(), 256, 256, size);
    ASSERT_TRUE(scaled);
    ASSERT_EQ(scaled->width, size);
    ASSERT_TRUE(WritePng(*scaled, "shell_icon_filtered_" + std::to_string(size)));
    ASSERT_TRUE(WritePng(nearest, "shell_icon_nearest_" + std::to_string(size)));
    // The middle column of the sheet averages to 15/16 white; picking rows
    // can land on every rule or on none.
    double sum = 0;
    for (int32_t y = 2; y < size - 2; y++) sum += PixelAt(scaled.get(), size / 2, y) & 0xff;
    EXPECT_NEAR(sum / (size - 4), 255.0 * 15 / 16, 6) << size;
    // The ground stays transparent, but for faint ringing beside the sheet.
    EXPECT_LE(PixelAt(scaled.get(), 0, size / 2) >> 24, 4u) << size;

    // Transparent black around a red disk lends it no darkness: wherever
    // anything shows, it is pure red.
    std::vector<uint8_t> disk = RedDisk(64);
    std::unique_ptr<PBitmap> red = ScaleStraightIcon(disk.data(), 64, 64, size);
    ASSERT_TRUE(red);
    ASSERT_TRUE(WritePng(*red, "shell_icon_red_disk_" + std::to_string(size)));
    int32_t shown = 0, edges = 0;
    for (int32_t y = 0; y < size; y++)
      for (int32_t x = 0; x < size; x++) {
        const uint32_t p = PixelAt(red.get(), x, y);
        if ((p >> 24) == 0) continue;
        shown++;
        edges += (p >> 24) < 255;
        EXPECT_EQ(p & 0xffffff, 0xff0000u) << size << " at " << x << "," << y;
      }
    EXPECT_GT(shown, size * size / 3);
    EXPECT_GT(edges, 0);
  }
  EXPECT_EQ(ScaleStraightIcon(nullptr, 4, 4, 16), nullptr);
}

// Writes a PNG of one colour with Python's zlib at its best compression:
// (path, width, height, bit depth, colour type, fill byte of every row).
const char kPngScript[] = R"(
import struct, sys, zlib
path, w, h, depth, ctype, fill = sys.argv[1], *map(int, sys.argv[2:])
channels = {0: 1, 2: 3, 6: 4}[ctype]
row = b'\0' + bytes([fill]) * ((w * channels * depth + 7) // 8)
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(row * h, 9)) + chunk(b'IEND', b'')
open(path, 'wb').write(png)
print(len(png))
)";

// A theme icon may be any PNG of up to 4 MB, and deflate packs a billion
// pixels into that: one larger than a theme ever holds (over 1024 pixels a
// side, as a valid 1-bit 8192 x 8192 picture of 8 KB is) is refused before
// it is decoded.
TEST(ThemeIcons, HugeDecodedSizesAreRefused) {
  ModelTempFolder temp;
  const std::string home = temp.Path();
  ASSERT_FALSE(home.empty());
  ScopedVariable home_variable("HOME", home);
  const std::string folder = home + "/.icons/Adwaita/48x48/mimetypes";
  std::filesystem::create_directories(folder);
  const std::string icon = folder + "/text-plain.png";
  const auto write = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {icon};
    all.insert(all.end(), args.begin(), args.end());
    const reference_python::Run run = reference_python::RunScript(kPngScript, all);
    return run.ok;
  };
  const auto all_black = [](const PBitmap* b) {
    if (!b) return false;
    for (int32_t i = 0; i < b->width * b->height; i++)
      if (PixelAt(b, i % b->width, i / b->width) != 0xff000000u) return false;
    return true;
  };
  // A small black icon is found and drawn: the folders are this test's,
  // whatever looked for icons before it.
  ASSERT_TRUE(write({"48", "48", "8", "0", "0"}));
  EXPECT_TRUE(all_black(ShellIcon("a.txt", 0, 48).get())) << "the icon under HOME was not used";
  for (const char* side : {"9000", "8192", "1025"}) {
    SCOPED_TRACE(side);
    ASSERT_TRUE(write({side, side, "1", "0", "0"}));
    ASSERT_LT(std::filesystem::file_size(icon), 4u << 20);
    std::unique_ptr<PBitmap> huge = ShellIcon("a.txt", 0, 48);
    EXPECT_FALSE(all_black(huge.get())) << "the huge icon was decoded";
  }
  // The largest a theme holds is still read.
  ASSERT_TRUE(write({"1024", "1024", "1", "0", "0"}));
  EXPECT_TRUE(all_black(ShellIcon("a.txt", 0, 48).get()));
}

// A theme picture once scaled comes from the rendered icon store, pixel for
// pixel, at each size; a rewritten PNG is scaled afresh, never answered with
// the picture of the file it replaced.
TEST(ThemeIcons, ScaledPicturesComeFromTheStoreUntilTheFileChanges) {
  ModelTempFolder temp;
  const std::string home = temp.Path();
  ASSERT_FALSE(home.empty());
  ScopedVariable home_variable("HOME", home);
  const std::string icon = home + "/.icons/Adwaita/48x48/mimetypes/text-plain.png";
  std::filesystem::create_directories(std::filesystem::path(icon).parent_path());
  const auto write = [&](const char* fill) {
    return reference_python::RunScript(kPngScript, {icon, "48", "48", "8", "0", fill}).ok;
  };
  // Every pixel opaque and within a step of the grey (a flat picture stays
  // flat through the filters but for rounding).
  const auto grey = [](const PBitmap* b, int level) {
    if (!b || b->width <= 0) return false;
    for (int32_t i = 0; i < b->width * b->height; i++) {
      const uint32_t p = PixelAt(b, i % b->width, i / b->width);
      if (p >> 24 != 0xff) return false;
      for (int shift : {0, 8, 16})
        if (std::abs(int((p >> shift) & 0xff) - level) > 1) return false;
    }
    return true;
  };
  const auto same = [](const PBitmap* a, const PBitmap* b) {
    return a && b && a->width == b->width && a->height == b->height &&
           std::memcmp(a->pixels, b->pixels, size_t(a->ByteSize())) == 0;
  };
  ASSERT_TRUE(write("0"));
  // What the scaler makes with the store off, at two sizes.
  EnableRenderedIconStore("", false);
  std::unique_ptr<PBitmap> scaled20 = ShellIcon("a.txt", 0, 20);
  std::unique_ptr<PBitmap> scaled32 = ShellIcon("a.txt", 0, 32);
  ASSERT_TRUE(grey(scaled20.get(), 0));
  ASSERT_TRUE(grey(scaled32.get(), 0));
  EnableRenderedIconStore(home + "/cache", false);
  const int64_t hits = RenderedIconStoreHits();
  EXPECT_TRUE(same(ShellIcon("a.txt", 0, 20).get(), scaled20.get()));
  EXPECT_EQ(RenderedIconStoreHits(), hits) << "a picture was found before one was kept";
  EXPECT_TRUE(same(ShellIcon("a.txt", 0, 20).get(), scaled20.get()));
  EXPECT_TRUE(same(ShellIcon("a.txt", 0, 32).get(), scaled32.get()));
  EXPECT_TRUE(same(ShellIcon("a.txt", 0, 32).get(), scaled32.get()));
  EXPECT_EQ(RenderedIconStoreHits(), hits + 2);
  // Rewritten in place with another grey, then replaced by another file.
  ASSERT_TRUE(write("128"));
  EXPECT_TRUE(grey(ShellIcon("a.txt", 0, 20).get(), 128));
  const std::string other = icon + ".new";
  ASSERT_TRUE(reference_python::RunScript(kPngScript, {other, "48", "48", "8", "0", "255"}).ok);
  std::filesystem::rename(other, icon);
  EXPECT_TRUE(grey(ShellIcon("a.txt", 0, 20).get(), 255));
  EXPECT_EQ(RenderedIconStoreHits(), hits + 2);
  EnableRenderedIconStore("", false);
}

}  // namespace
