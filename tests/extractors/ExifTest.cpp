/*
 * Builds EXIF payloads in memory and checks what ParseExifSegment reads from them into an
 * ExifInfo, and which metadata items ExifToItems makes of that record. ExifBuilder takes lists of
 * fields for up to three directories and Build turns them into bytes with matching offsets, so a
 * test can make a sound block and then damage chosen bytes of it. Camera supplies the block shared
 * by the byte-order and damage tests. The last test instead reads a JPEG file tagged by exiftool,
 * and is skipped where that tool is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ExtractorFixtures.h"
#include "extractors/Exif.h"
#include "extractors/ImageExtractors.h"

namespace {

// Builds an EXIF payload: IFD0, then an EXIF and a GPS directory, then the
// out-of-line values, in either byte order.
class ExifBuilder {
 public:
  explicit ExifBuilder(bool little) : little_(little) {}

  // One directory entry. format is the TIFF type number (2 text, 3 short, 4 long, 5 rational) and
  // count is the number of values, not bytes. Build does not compare count with the size of data,
  // which lets a test write an entry whose four bytes are read as an offset.
  struct Field {
    uint16_t tag, format;
    uint32_t count;
    std::vector<uint8_t> data;  // in the block's byte order
  };

  std::vector<uint8_t> Short(uint16_t v) const { return Bytes(v, 2); }
  std::vector<uint8_t> Long(uint32_t v) const { return Bytes(v, 4); }
  // Each pair is a numerator and a denominator of four bytes each, so {28, 10} stands for 2.8 and
  // takes 8 bytes.
  std::vector<uint8_t> Rationals(
      std::initializer_list<std::pair<uint32_t, uint32_t>> values) const {
    std::vector<uint8_t> out;
    for (auto [n, d] : values) {
      auto a = Bytes(n, 4), b = Bytes(d, 4);
      out.insert(out.end(), a.begin(), a.end());
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  static std::vector<uint8_t> Ascii(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
  }
  // The closing NUL is part of the count: "Canon" has count 6, which is more than four bytes and
  // so goes out of line.
  Field Text(uint16_t tag, const std::string& s) const {
    auto d = Ascii(s);
    return {tag, 2, uint32_t(d.size()), d};
  }

  std::vector<Field> ifd0, exif, gps;

  std::vector<uint8_t> Build() const {
    // Layout after the TIFF header (offset 8 from it): IFD0, EXIF, GPS, data.
    auto dir_size = [](const std::vector<Field>& f) { return 2 + 12 * f.size() + 4; };
    const bool has_exif = !exif.empty(), has_gps = !gps.empty();
    std::vector<Field> first = ifd0;
    // The pointer entries must be added before IFD0 is measured, since they make it longer. Their
    // data stays empty until write_dir fills in the offsets, which are not known yet.
    if (has_exif) first.push_back({0x8769, 4, 1, {}});
    if (has_gps) first.push_back({0x8825, 4, 1, {}});
    uint32_t at = 8;
    const uint32_t ifd0_at = at;
    at += uint32_t(dir_size(first));
    const uint32_t exif_at = at;
    if (has_exif) at += uint32_t(dir_size(exif));
    const uint32_t gps_at = at;
    if (has_gps) at += uint32_t(dir_size(gps));
    // The data area starts right behind the directories. For Camera each directory has six entries
    // and takes 2 + 72 + 4 = 78 bytes, so EXIF is at 86, GPS at 164 and the data at 242.
    uint32_t data_at = at;
    // Zero filling also writes the four bytes that end each directory: a next-directory offset of
    // 0 means that none follows.
    std::vector<uint8_t> tiff(at, 0);
    std::vector<uint8_t> data;
    tiff[0] = tiff[1] = little_ ? 'I' : 'M';
    Put(tiff, 2, 42, 2);
    Put(tiff, 4, ifd0_at, 4);
    auto write_dir = [&](std::vector<Field> fields, uint32_t pos) {
      Put(tiff, pos, uint32_t(fields.size()), 2);
      for (size_t i = 0; i < fields.size(); i++) {
        Field f = fields[i];
        if (f.tag == 0x8769) f.data = Long(exif_at);
        if (f.tag == 0x8825) f.data = Long(gps_at);
        const uint32_t e = pos + 2 + uint32_t(12 * i);
        Put(tiff, e, f.tag, 2);
        Put(tiff, e + 2, f.format, 2);
        Put(tiff, e + 4, f.count, 4);
        // A value of up to four bytes sits in the entry itself, at its left end in both byte
        // orders: the short 6 is 06 00 00 00 or 00 06 00 00. A longer one goes to the data area
        // and the entry holds its offset.
        if (f.data.size() <= 4) {
          memcpy(&tiff[e + 8], f.data.data(), f.data.size());
        } else {
          Put(tiff, e + 8, data_at + uint32_t(data.size()), 4);
          data.insert(data.end(), f.data.begin(), f.data.end());
        }
      }
    };
    write_dir(first, ifd0_at);
    if (has_exif) write_dir(exif, exif_at);
    if (has_gps) write_dir(gps, gps_at);
    // The six-byte prefix goes on last because offsets count from the TIFF header. A byte at TIFF
    // offset n is therefore at n + 6 in the payload, which the damage test relies on.
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  std::vector<uint8_t> Bytes(uint32_t v, int n) const {
    std::vector<uint8_t> out(static_cast<size_t>(n), 0);
    // The lowest byte goes first for little-endian and last for big-endian: 0x0112 in two bytes
    // becomes 12 01 or 01 12.
    for (int i = 0; i < n; i++) out[size_t(little_ ? i : n - 1 - i)] = uint8_t(v >> (8 * i));
    return out;
  }
  // Overwrites in place and does not grow the vector, so b must already reach pos + n.
  void Put(std::vector<uint8_t>& b, uint32_t pos, uint32_t v, int n) const {
    auto bytes = Bytes(v, n);
    memcpy(&b[pos], bytes.data(), size_t(n));
  }
  bool little_;
};

ExifBuilder Camera(bool little, char lat_ref = 'N') {
  ExifBuilder b(little);
  b.ifd0 = {b.Text(0x010F, "Canon"),
            b.Text(0x0110, "EOS 5D"),
            {0x0112, 3, 1, b.Short(6)},
            {0x0102, 3, 3, [&] {
               // Three shorts make 6 bytes, which forces this value out of line. w is a separate
               // vector because insert must not take its range from the vector it is growing.
               auto v = b.Short(8);
               auto w = b.Short(8);
               v.insert(v.end(), w.begin(), w.end());
               v.insert(v.end(), w.begin(), w.end());
               return v;
             }()}};
  // Shutter speed and aperture are stored as APEX powers of two: 7 means 2^-7 = 0.0078125 seconds,
  // and 4 means an f-number of 2^(4/2) = 4.
  b.exif = {{0x829D, 5, 1, b.Rationals({{28, 10}})},
            {0x9201, 10, 1, b.Rationals({{7, 1}})},
            {0x9202, 5, 1, b.Rationals({{4, 1}})},
            {0x9209, 3, 1, b.Short(0x19)},
            {0xA002, 4, 1, b.Long(4000)},
            {0xA003, 3, 1, b.Short(3000)}};
  // Positions are degrees, minutes and seconds: 48 and 30/60 give 48.5, 2 and 15/60 give 2.25.
  // Reference S makes the latitude negative, and altitude reference 1, below sea level, turns 100
  // into -100.
  b.gps = {{0x01, 2, 2, {uint8_t(lat_ref), 0}},
           {0x02, 5, 3, b.Rationals({{48, 1}, {30, 1}, {0, 1}})},
           {0x03, 2, 2, {'E', 0}},
           {0x04, 5, 3, b.Rationals({{2, 1}, {15, 1}, {0, 1}})},
           {0x05, 1, 1, {1}},
           {0x06, 5, 1, b.Rationals({{100, 1}})}};
  return b;
}

TEST(ExifParser, BothByteOrdersGiveTheSameRecord) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    const auto payload = Camera(little).Build();
    ExifInfo info;
    ASSERT_EQ(ParseExifSegment(info, payload.data(), payload.size()), kExifOk);
    EXPECT_EQ(info.make, "Canon");
    EXPECT_EQ(info.model, "EOS 5D");
    EXPECT_EQ(info.orientation, 6);
    EXPECT_EQ(info.bits_per_sample, 8);  // count 3: read from the data offset
    EXPECT_DOUBLE_EQ(info.f_number, 2.8);
    EXPECT_DOUBLE_EQ(info.shutter_speed, 0.0078125);
    EXPECT_DOUBLE_EQ(info.aperture, 4.0);
    EXPECT_EQ(info.image_width, 4000u);
    EXPECT_EQ(info.image_height, 3000u);
    EXPECT_DOUBLE_EQ(info.latitude, 48.5);
    EXPECT_DOUBLE_EQ(info.longitude, 2.25);
    EXPECT_DOUBLE_EQ(info.altitude, -100);

    MetadataItemArray items;
    ASSERT_TRUE(ExifToItems(info, items));
    MetadataItem* block;
    int32_t count;
    ASSERT_EQ(items.Detach(&block, &count), 0);
    ItemList list{block, count};
    EXPECT_EQ(list.Text("Camera Model"), "Canon - EOS 5D");
    EXPECT_EQ(list.Text("Orientation"), "Upper Right");
    EXPECT_EQ(list.Text("AltitudeRef"), "Below Sea Level");
    EXPECT_EQ(list.Find("Altitude")->kind, 147);
    // 0x19 is 11001 in binary. Bits 1-2 are 0, bits 3-4 are 3 and bits 5 and 6 are 0, which give
    // the four phrases in this order.
    EXPECT_EQ(list.Text("Flash"),
              "No strobe return detection, Auto mode, Flash function present, No red-eye "
              "reduction mode");
    // Width is in the upper 32 bits and height in the lower; the cast must come before the shift,
    // which would not fit an int.
    EXPECT_EQ(list.Int("Image Resolution"), (int64_t(4000) << 32) | 3000);
  }
  const auto south = Camera(true, 'S').Build();
  ExifInfo info;
  ASSERT_EQ(ParseExifSegment(info, south.data(), south.size()), kExifOk);
  EXPECT_DOUBLE_EQ(info.latitude, -48.5);
}

TEST(ExifParser, DamagedBlocksGiveTheirStatus) {
  const auto good = Camera(true).Build();
  std::vector<uint8_t> bad_nul = good;
  bad_nul[5] = 'x';
  // Six bytes of prefix and seven of the eight-byte TIFF header: one byte too few to hold the IFD0
  // offset.
  std::vector<uint8_t> thirteen(good.begin(), good.begin() + 13);
  std::vector<uint8_t> im = good;
  im[7] = 'M';
  // This is even shorter than the 13-byte case yet gives kExifNoData, so a missing prefix counts
  // before a short length.
  std::vector<uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
  // An IFD0 count that runs past the payload.
  std::vector<uint8_t> long_ifd = good;
  // IFD0 starts at 6 + 8 = 14, so these are the two bytes of its entry count, low byte first.
  // 0x0FFF is 4095 entries, or 49140 bytes.
  long_ifd[14] = 0xFF;
  long_ifd[15] = 0x0F;
  // IFD0 offset past the end.
  std::vector<uint8_t> far = good;
  // The IFD0 offset fills bytes 10 to 13; with the last left at 0 it becomes 0x00F0F0F0.
  far[10] = far[11] = far[12] = 0xF0;
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
    int32_t status;
  } cases[] = {
      {"sixth byte not NUL", bad_nul, kExifNoData}, {"13 bytes", thirteen, kExifCorrupt},
      {"IM order", im, kExifBadByteOrder},          {"XMP packet", xmp, kExifNoData},
      {"IFD0 past end", long_ifd, kExifCorrupt},    {"IFD0 offset far", far, kExifCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExifInfo info;
    EXPECT_EQ(ParseExifSegment(info, c.bytes.data(), c.bytes.size()), c.status);
    EXPECT_TRUE(info.make.empty());
  }
  ExifInfo info;
  EXPECT_EQ(ParseExifSegment(info, nullptr, 100), kExifNoData);
}

TEST(ExifParser, StringsAndOutOfRangeValues) {
  ExifBuilder b(true);
  b.ifd0 = {{0x010F, 2, 3, {'A', 'B', 0}},
            // A description of 10 bytes whose offset lies past the payload.
            {0x010E, 2, 10, b.Long(0x7FFFFFF0)},
            {0x011A, 5, 1, b.Long(0x7FFFFFF0)},
            b.Text(0x0131, "Editor   ")};
  const auto payload = b.Build();
  ExifInfo info;
  // A value that lies out of range costs only its own field: the parse still succeeds, and
  // description and x_resolution keep their empty and zero values.
  ASSERT_EQ(ParseExifSegment(info, payload.data(), payload.size()), kExifOk);
  EXPECT_EQ(info.make, "AB");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.x_resolution, 0);
  EXPECT_EQ(info.software, "Editor");
  // kUnset tells a missing position from a real 0, and lets ExifToItems leave the Latitude item
  // out.
  EXPECT_EQ(info.latitude, ExifInfo::kUnset);

  MetadataItemArray items;
  ExifToItems(info, items);
  MetadataItem* block;
  int32_t count;
  items.Detach(&block, &count);
  ItemList list{block, count};
  EXPECT_EQ(list.Text("Camera Model"), "AB - ");
  EXPECT_EQ(list.Find("Latitude"), nullptr);
  EXPECT_EQ(list.Text("Flash"), "No Flash");
}

TEST(ExifParser, TextThatIsNotUtf8IsReadAsLatin1) {
  const struct {
    std::string make, model, shown;
  } cases[] = {
      {"Caf\xE9", "S\xFC\xDF", "Café - Süß"},
      {"Café", "Süß", "Café - Süß"},                      // already UTF-8: kept
      {"\xC3", "\xED\xA0\x80", "Ã - í\xC2\xA0\xC2\x80"},  // cut, surrogate
  };
  // In the last case C3 opens a two-byte sequence that never ends, and ED A0 80 would encode a
  // surrogate, which UTF-8 forbids. Each byte is then taken as one Latin-1 character, so A0
  // becomes C2 A0.
  for (const auto& c : cases) {
    ExifBuilder b(false);
    b.ifd0 = {b.Text(0x010F, c.make), b.Text(0x0110, c.model)};
    const auto payload = b.Build();
    ExifInfo info;
    ASSERT_EQ(ParseExifSegment(info, payload.data(), payload.size()), kExifOk);
    MetadataItemArray items;
    ASSERT_TRUE(ExifToItems(info, items));
    MetadataItem* block;
    int32_t count;
    items.Detach(&block, &count);
    ItemList list{block, count};
    EXPECT_EQ(list.Text("Camera Model"), c.shown);
  }
}

TEST(ExifParser, MakerNoteOfTheDroneMakerOnly) {
  for (const char* make : {"dji", "DJI", "DJI2"}) {
    SCOPED_TRACE(make);
    ExifBuilder b(true);
    // The maker note: a directory of "DJI" and three attitude floats.
    std::vector<uint8_t> note;
    // These helpers write little-endian whatever the builder does, so the note agrees only with
    // the ExifBuilder b(true) above.
    auto put16 = [&](uint16_t v) { note.push_back(uint8_t(v)), note.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; i++) note.push_back(uint8_t(v >> (8 * i)));
    };
    auto put_float = [&](uint16_t tag, float f) {
      uint32_t bits;
      memcpy(&bits, &f, 4);
      put16(tag), put16(11), put32(1), put32(bits);
    };
    // Four entries follow. Each value fits the four bytes of its entry, so the note needs no
    // offsets of its own.
    put16(4);
    put16(1), put16(2), put32(4), note.insert(note.end(), {'D', 'J', 'I', 0});
    put_float(9, 1.5f);
    put_float(10, -90.0f);
    put_float(11, 3.0f);
    b.ifd0 = {b.Text(0x010F, make)};
    b.exif = {{0x927C, 7, uint32_t(note.size()), note}};
    const auto payload = b.Build();
    ExifInfo info;
    ASSERT_EQ(ParseExifSegment(info, payload.data(), payload.size()), kExifOk);
    // Case does not matter but the whole name must match, so "DJI2" leaves the three angles unset
    // although its note is the same.
    const bool matched = strcmp(make, "DJI2") != 0;
    EXPECT_EQ(info.pitch, matched ? 1.5 : ExifInfo::kUnset);
    EXPECT_EQ(info.yaw, matched ? -90.0 : ExifInfo::kUnset);
    EXPECT_EQ(info.roll, matched ? 3.0 : ExifInfo::kUnset);
  }
}

// A JPEG given its EXIF by a standard tool, in both byte orders.
TEST(ImageMetadata, JpegWithToolWrittenExif) {
  FixtureFolder folder;
  for (const char* order : {"II", "MM"}) {
    SCOPED_TRACE(order);
    const std::string path = folder.Sub(std::string("photo-") + order + ".jpg");
    ASSERT_TRUE(WriteImage(
        path, 64, 48, 3, [](int x, int y) { return uint32_t(x * 4 << 24 | y * 5 << 16 | 0xFF); }));
    const int rc =
        RunTool("exiftool", {"-q", "-overwrite_original", std::string("-ExifByteOrder=") + order,
                             "-Make=TestCam", "-Model=Model 1", "-FNumber=2.8", "-XResolution=300",
                             "-YResolution=300", "-ResolutionUnit=inches", "-GPSLatitude=48.5",
                             "-GPSLatitudeRef=N", "-GPSLongitude=2.25", "-GPSLongitudeRef=E",
                             "-GPSAltitude=100", "-GPSAltitudeRef#=1", path});
    // -1 means that the tool could not be run, which skips the test; another nonzero code is a
    // failure of the tool and fails it.
    if (rc == -1) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_EQ(rc, 0);
    ItemList list;
    ASSERT_EQ(ExtractImageMetadata(path.c_str(), &list.items, &list.count), 0);
    EXPECT_EQ(list.Int("Width"), 64);
    EXPECT_EQ(list.Int("Height"), 48);
    EXPECT_EQ(list.Int("Channels"), 3);
    EXPECT_EQ(list.Int("Resolution"), (int64_t(64) << 32) | 48);
    EXPECT_EQ(list.Text("Format"), "JPEG");
    EXPECT_EQ(list.Text("Camera Model"), "TestCam - Model 1");
    EXPECT_DOUBLE_EQ(list.Real("F Number"), 2.8);
    EXPECT_DOUBLE_EQ(list.Real("XResolution"), 300);
    EXPECT_DOUBLE_EQ(list.Real("Latitude"), 48.5);
    EXPECT_DOUBLE_EQ(list.Real("Longitude"), 2.25);
    EXPECT_DOUBLE_EQ(list.Real("Altitude"), -100);
    EXPECT_EQ(list.Text("AltitudeRef"), "Below Sea Level");
  }
}

}  // namespace
