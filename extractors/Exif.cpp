/*
 * Pulls camera metadata out of a JPEG header and turns it into a list of named metadata items. A
 * walk over the JPEG markers, fed from memory or from a file, finds the APP1 segment that holds
 * EXIF data and passes its bytes to the segment parser. The parser reads the main TIFF directory
 * first, then the Exif and GPS directories it points to, decoding each 12-byte entry through a
 * bounds-checked view of the block into an ExifInfo. A separate step formats a filled ExifInfo as
 * items. The segment parser does not clear the ExifInfo, so a direct caller must pass a cleared
 * one; the JPEG walk does this itself.
 */
#include "extractors/Exif.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The block's bytes with its byte order. Positions are payload offsets;
// offsets stored in the block count from the TIFF header at 6.
struct Block {
  // Borrowed bytes: the buffer must outlive the block and each entry made from it.
  const uint8_t* p;
  uint64_t n;
  bool little;

  // Subtracts instead of adding pos and size, so that no large value can wrap round and pass. A
  // size of 0 fits even at pos == n.
  bool Fits(uint64_t pos, uint64_t size) const { return pos <= n && size <= n - pos; }
  uint16_t U16(uint64_t pos) const {
    // Reading past the end gives 0 rather than an error. Callers that must tell a real 0 from a
    // missing value test Fits first.
    if (!Fits(pos, 2)) return 0;
    return little ? uint16_t(p[pos] | p[pos + 1] << 8) : uint16_t(p[pos] << 8 | p[pos + 1]);
  }
  uint32_t U32(uint64_t pos) const {
    if (!Fits(pos, 4)) return 0;
    // Each byte is widened to uint32_t before its shift, because a byte of 0x80 or more shifted
    // left by 24 would not fit a signed int.
    return little ? uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8 | uint32_t(p[pos + 2]) << 16 |
                        uint32_t(p[pos + 3]) << 24
                  : uint32_t(p[pos]) << 24 | uint32_t(p[pos + 1]) << 16 |
                        uint32_t(p[pos + 2]) << 8 | uint32_t(p[pos + 3]);
  }
};

constexpr uint64_t kTiff = 6;

// Bytes per value for a TIFF format number. Unknown formats give 0, which makes ValuesAt choose
// the value field; the getters then refuse them by their own format test.
int32_t FormatSize(uint16_t format) {
  switch (format) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// One 12-byte directory entry.
struct Entry {
  // Held by reference, so an entry must not outlive its block. The constructor reads through the
  // checked accessors, but GetString reads the value field directly and relies on the whole 12
  // bytes lying inside the block.
  const Block& b;
  uint64_t at;
  uint16_t tag, format;
  uint32_t count;

  Entry(const Block& block, uint64_t pos)
      : b(block),
        at(pos),
        tag(block.U16(pos)),
        format(block.U16(pos + 2)),
        count(block.U32(pos + 4)) {}

  // The value field taken as an offset from the TIFF header: a stored 8 gives payload position 14.
  // The sum is 64-bit, so it cannot wrap; callers still have to check that it lies in the block.
  uint64_t DataOffset() const { return kTiff + b.U32(at + 8); }
  // Where the values lie: in the value field when they fit there.
  uint64_t ValuesAt() const {
    // Two SHORTs take 4 bytes and sit in the value field at at + 8; three take 6 bytes, so the
    // field holds their offset instead. The 64-bit product keeps a huge count from wrapping to a
    // small size.
    return uint64_t(count) * uint64_t(FormatSize(format)) <= 4 ? at + 8 : DataOffset();
  }
  // Like the other numeric getters, returns false and leaves v untouched when the format, count or
  // position is wrong. That lets the tag switches ignore the result and keep the field's earlier
  // value.
  bool GetByte(uint8_t& v) const {
    if ((format != 1 && format != 2 && format != 6) || count < 1) return false;
    const uint64_t pos = ValuesAt();
    if (!b.Fits(pos, 1)) return false;
    v = b.p[pos];
    return true;
  }
  bool GetShort(uint16_t& v) const {
    if (format != 3 || count < 1) return false;
    const uint64_t pos = ValuesAt();
    if (!b.Fits(pos, 2)) return false;
    v = b.U16(pos);
    return true;
  }
  bool GetLong(uint32_t& v) const {
    if (format != 4 || count < 1) return false;
    const uint64_t pos = ValuesAt();
    if (!b.Fits(pos, 4)) return false;
    v = b.U32(pos);
    return true;
  }
  bool GetRationalAt(uint32_t index, double& v) const {
    if ((format != 5 && format != 10) || index >= count) return false;
    // A rational takes 8 bytes and so cannot fit in the 4-byte value field; the offset is used
    // without asking ValuesAt.
    const uint64_t pos = DataOffset() + uint64_t(index) * 8;
    if (!b.Fits(pos, 8)) return false;
    const uint32_t num = b.U32(pos), den = b.U32(pos + 4);
    // A zero denominator counts as a successful read of 0, which keeps infinities and NaN out of
    // the record. For format 10 both halves are reinterpreted as signed: 0xFFFFFFFF over 3 gives
    // -1/3, not about 1.4 billion.
    if (den == 0)
      v = 0;
    else if (format == 10)
      v = double(int32_t(num)) / double(int32_t(den));
    else
      v = double(num) / double(den);
    return true;
  }
  bool GetRational(double& v) const { return GetRationalAt(0, v); }
  bool GetFloat(double& v) const {
    if (format != 11 || count < 1) return false;
    const uint64_t pos = ValuesAt();
    if (!b.Fits(pos, 4)) return false;
    const uint32_t bits = b.U32(pos);
    float f;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0. U32 has
    // already put the bytes in host order.
    memcpy(&f, &bits, 4);
    v = f;
    return true;
  }
  // Unlike the numeric getters, this empties s as soon as the format and count are accepted, so an
  // unreadable text replaces an earlier value with an empty one.
  bool GetString(std::string& s) const {
    if (format != 2 || count < 1) return false;
    s.clear();
    if (count <= 4) {
      uint32_t k = count;
      // The count normally includes the closing NUL: a count of 2 holding "N" and NUL gives the
      // one-character text "N". The direct access is in range because the directory checks cover
      // the full entry.
      if (b.p[at + 8 + k - 1] == 0) k--;
      s.assign(reinterpret_cast<const char*>(b.p + at + 8), k);
      // Inline texts may hold a NUL before the last byte: keep the C text.
      s.resize(strnlen(s.c_str(), s.size()));
      return true;
    }
    const uint64_t pos = DataOffset();
    // A text whose range leaves the block is reported as read, but empty.
    if (!b.Fits(pos, count)) return true;
    const char* text = reinterpret_cast<const char*>(b.p + pos);
    // The text ends at the first NUL or after count bytes, whichever comes first, so a missing
    // terminator cannot run past the range just checked. The loop below then drops the trailing
    // spaces that pad fixed-width fields; texts stored in the value field keep theirs.
    size_t k = strnlen(text, count);
    while (k > 0 && text[k - 1] == ' ') k--;
    s.assign(text, k);
    return true;
  }
  // A LONG, else a SHORT.
  bool GetDimension(uint32_t& v) const {
    if (GetLong(v)) return true;
    uint16_t s;
    if (!GetShort(s)) return false;
    v = s;
    return true;
  }
};

// Checks a whole directory once, so that loops over it need no test per entry. The 6 is the 2-byte
// entry count plus the 4-byte link to the next directory that follows the entries: a directory
// with one entry needs 18 bytes from pos.
bool DirectoryFits(const Block& b, uint64_t pos) {
  if (!b.Fits(pos, 2)) return false;
  return pos + 6 + 12 * uint64_t(b.U16(pos)) <= b.n;
}

// Reads flight speed and attitude from a DJI maker note, which is laid out as a further directory
// in the same block. It depends on info.make being set already, so the make entry has to be parsed
// before this one.
void ParseMakerNote(ExifInfo& info, const Entry& e) {
  if (strcasecmp(info.make.c_str(), "DJI") != 0) return;
  const Block& b = e.b;
  const uint64_t d = e.DataOffset();
  if (!b.Fits(d, 2)) return;
  const uint64_t c = b.U16(d);
  // The table must fit both the note's declared length and the block: 10 entries need 122 bytes.
  // An empty table is refused because the first entry is read next as a signature.
  if (12 * c + 2 > e.count || !b.Fits(d + 2, 12 * c) || c == 0) return;
  Entry first(b, d + 2);
  std::string id;
  // Entry 0 must be tag 1 holding the text "DJI"; otherwise the tag numbers below could mean
  // something else. The loop therefore starts at entry 1.
  if (first.tag != 1 || !first.GetString(id) || strcasecmp(id.c_str(), "DJI") != 0) return;
  for (uint64_t i = 1; i < c; i++) {
    Entry m(b, d + 2 + 12 * i);
    double v;
    // Only single floats are taken, so an entry with a known tag but another format is passed
    // over.
    if (!m.GetFloat(v)) continue;
    switch (m.tag) {
      case 3:
        info.speed_x = v;
        break;
      case 4:
        info.speed_y = v;
        break;
      case 5:
        info.speed_z = v;
        break;
      case 9:
        info.pitch = v;
        break;
      case 10:
        info.yaw = v;
        break;
      case 11:
        info.roll = v;
        break;
      default:
        break;
    }
  }
}

// Stores one entry by its tag. It serves both the Exif directory and main-directory tags that the
// segment parser does not handle itself, and a tag that occurs twice overwrites the earlier value.
void ParseExifEntry(ExifInfo& info, const Entry& e) {
  switch (e.tag) {
    case 0x829A:
      e.GetRational(info.exposure_time);
      break;
    case 0x829D:
      e.GetRational(info.f_number);
      break;
    case 0x9203:
      e.GetRational(info.brightness);
      break;
    case 0x9204:
      e.GetRational(info.exposure_bias);
      break;
    case 0x9206:
      e.GetRational(info.subject_distance);
      break;
    case 0x920A:
      e.GetRational(info.focal_length);
      break;
    case 0xA20E:
      e.GetRational(info.focal_plane_x);
      break;
    case 0xA20F:
      e.GetRational(info.focal_plane_y);
      break;
    case 0xA404:
      e.GetRational(info.digital_zoom);
      break;
    case 0x8822:
      e.GetShort(info.exposure_program);
      break;
    case 0x8827:
      e.GetShort(info.iso_speed);
      break;
    case 0x9207:
      e.GetShort(info.metering_mode);
      break;
    case 0x9208:
      e.GetShort(info.light_source);
      break;
    case 0x9209:
      e.GetShort(info.flash);
      break;
    case 0xA210:
      e.GetShort(info.focal_plane_unit);
      break;
    case 0x9003:
      e.GetString(info.date_time_original);
      break;
    case 0x9004:
      e.GetString(info.date_time_digitized);
      break;
    case 0x9291:
      e.GetString(info.subsecond_original);
      break;
    case 0xA431:
      e.GetString(info.serial_number);
      break;
    case 0xA433:
      e.GetString(info.lens_make);
      break;
    case 0xA434:
      e.GetString(info.lens_model);
      break;
    case 0x9201:
      e.GetRational(info.shutter_speed);
      // The tag stores the APEX time value Tv, and the exposure time is 2^-Tv; the constant is ln
      // 2. A stored 5 becomes 1/32 s.
      info.shutter_speed = 1.0 / exp(info.shutter_speed * 0.6931471805599453);
      break;
    case 0x9202:
      e.GetRational(info.aperture);
      // The APEX aperture value Av gives the f-number sqrt(2)^Av; the constant is half of ln 2. A
      // stored 4 becomes f/4.
      info.aperture = exp(info.aperture * 0.34657359027997264);
      break;
    case 0xA002:
      e.GetDimension(info.image_width);
      break;
    case 0xA003:
      e.GetDimension(info.image_height);
      break;
    case 0xA215: {
      double v;
      // The exposure index stands in for the ISO speed only while none has been read; a later ISO
      // entry still overwrites it. The range test matters because converting a double outside
      // uint16_t is undefined.
      if (info.iso_speed == 0 && e.GetRational(v) && v >= 0 && v < 65536)
        info.iso_speed = uint16_t(v);
      break;
    }
    case 0xA405: {
      uint16_t s;
      // Accepts a rational first, then a SHORT. The formats exclude each other, so at most one of
      // the two reads succeeds.
      if (!e.GetRational(info.focal_35mm) && e.GetShort(s)) info.focal_35mm = s;
      break;
    }
    case 0xA432:
      // Four rationals in fixed order: shortest and longest focal length, then the smallest
      // f-number at each. Reading stops at the first failure, and values stored before it stay.
      if (e.GetRationalAt(0, info.focal_min) && e.GetRationalAt(1, info.focal_max) &&
          e.GetRationalAt(2, info.fstop_min))
        e.GetRationalAt(3, info.fstop_max);
      break;
    case 0x927C:
      ParseMakerNote(info, e);
      break;
    default:
      break;
  }
}

// Stores the raw GPS parts only. Sign and degree conversion wait for FinishGps, since a reference
// letter may come after the value it applies to.
void ParseGpsEntry(ExifInfo& info, const Entry& e) {
  const bool rational = e.format == 5 || e.format == 10;
  uint8_t byte;
  switch (e.tag) {
    case 0x01:
      if (e.GetByte(byte)) info.lat_ref = char(byte);
      break;
    case 0x03:
      if (e.GetByte(byte)) info.lon_ref = char(byte);
      break;
    case 0x02:
      // Coordinates and time need exactly three rationals; with another count the fields stay as
      // they were.
      if (rational && e.count == 3) {
        e.GetRationalAt(0, info.lat_degrees);
        e.GetRationalAt(1, info.lat_minutes);
        e.GetRationalAt(2, info.lat_seconds);
      }
      break;
    case 0x04:
      if (rational && e.count == 3) {
        e.GetRationalAt(0, info.lon_degrees);
        e.GetRationalAt(1, info.lon_minutes);
        e.GetRationalAt(2, info.lon_seconds);
      }
      break;
    case 0x05:
      if (e.GetByte(byte)) info.altitude_ref = int8_t(byte);
      break;
    case 0x06:
      e.GetRational(info.altitude);
      break;
    case 0x07:
      if (rational && e.count == 3) {
        double h = 0, m = 0, s = 0;
        e.GetRationalAt(0, h);
        e.GetRationalAt(1, m);
        e.GetRationalAt(2, s);
        char text[256];
        // %g drops needless zeros, so 13/1, 5/1 and 30/1 give "13 5 30", without padding.
        snprintf(text, sizeof text, "%g %g %g", h, m, s);
        info.gps_time_stamp = text;
      }
      break;
    case 0x0B:
      e.GetRational(info.gps_dop);
      break;
    case 0x12:
      e.GetString(info.gps_map_datum);
      break;
    case 0x1D:
      e.GetString(info.gps_date_stamp);
      break;
    case 0x1E:
      e.GetShort(info.gps_differential);
      break;
    default:
      break;
  }
}

// Turns the collected parts into signed decimal values. Run it once per record, after the whole
// GPS directory: it negates the altitude in place, so a second run would flip the sign back.
void FinishGps(ExifInfo& info) {
  auto combine = [](double deg, double min, double sec, char ref, char negative, double& out) {
    // With no degrees and nothing in minutes or seconds, out keeps its value, so an absent
    // position is not turned into 0. If only the degrees are absent, they count as 0.
    if (deg == ExifInfo::kUnset && min == 0 && sec == 0) return;
    const double d = deg == ExifInfo::kUnset ? 0 : deg;
    // The factors are 1/60 and 1/3600: 48 degrees, 30 minutes, 36 seconds gives 48 + 0.5 + 0.01 =
    // 48.51, and -48.51 when the reference is 'S'.
    out = d + min * 0.016666666666666666 + sec * 0.0002777777777777778;
    if (ref == negative) out = -out;
  };
  combine(info.lat_degrees, info.lat_minutes, info.lat_seconds, info.lat_ref, 'S', info.latitude);
  combine(info.lon_degrees, info.lon_minutes, info.lon_seconds, info.lon_ref, 'W', info.longitude);
  if (info.altitude != ExifInfo::kUnset && info.altitude_ref == 1) info.altitude = -info.altitude;
}

}  // namespace

// Parses one APP1 payload, starting at its "Exif" signature. Fields are stored as they are met, so
// a kExifCorrupt result from a later directory leaves those already read in info.
int32_t ParseExifSegment(ExifInfo& info, const uint8_t* payload, size_t length) {
  if (!payload || length < 6 || memcmp(payload, "Exif\0\0", 6) != 0) return kExifNoData;
  // The signature takes 6 bytes and the TIFF header 8: byte order at 6, the number 42 at 8 and the
  // main directory's offset at 10. Fewer than 14 bytes cannot hold them.
  if (length <= 13) return kExifCorrupt;
  Block b{payload, length, true};
  if (payload[6] == 'I' && payload[7] == 'I')
    b.little = true;
  else if (payload[6] == 'M' && payload[7] == 'M')
    b.little = false;
  else
    return kExifBadByteOrder;
  if (b.U16(8) != 42) return kExifCorrupt;
  const uint64_t ifd0 = kTiff + b.U32(10);
  if (!DirectoryFits(b, ifd0)) return kExifCorrupt;
  // The end of the block stands for "no such directory", because Fits(b.n, 4) is false.
  uint64_t exif_at = b.n, gps_at = b.n;
  const uint16_t c0 = b.U16(ifd0);
  for (uint32_t i = 0; i < c0; i++) {
    Entry e(b, ifd0 + 2 + 12 * uint64_t(i));
    switch (e.tag) {
      case 0x0102:
        e.GetShort(info.bits_per_sample);
        break;
      case 0x010E:
        e.GetString(info.description);
        break;
      case 0x010F:
        e.GetString(info.make);
        break;
      case 0x0110:
        e.GetString(info.model);
        break;
      case 0x0131:
        e.GetString(info.software);
        break;
      case 0x0132:
        e.GetString(info.date_time);
        break;
      case 0x8298:
        e.GetString(info.copyright);
        break;
      case 0x0112:
        e.GetShort(info.orientation);
        break;
      case 0x011A:
        e.GetRational(info.x_resolution);
        break;
      case 0x011B:
        e.GetRational(info.y_resolution);
        break;
      case 0x0128:
        e.GetShort(info.resolution_unit);
        break;
      case 0x1001:
        e.GetDimension(info.related_width);
        break;
      case 0x1002:
        e.GetDimension(info.related_height);
        break;
      case 0x8769:
        // The pointers are only noted here and followed after the loop. By then the make is known,
        // which the maker note in the Exif directory depends on, whatever the order of the
        // entries.
        exif_at = e.DataOffset();
        break;
      case 0x8825:
        gps_at = e.DataOffset();
        break;
      default:
        ParseExifEntry(info, e);
        break;
    }
  }
  // A pointer outside the block is treated like an absent directory and skipped. One that lands
  // inside but whose table overruns the block makes the segment corrupt.
  if (b.Fits(exif_at, 4)) {
    if (!DirectoryFits(b, exif_at)) return kExifCorrupt;
    const uint16_t c = b.U16(exif_at);
    for (uint32_t i = 0; i < c; i++) ParseExifEntry(info, Entry(b, exif_at + 2 + 12 * uint64_t(i)));
  }
  if (!b.Fits(gps_at, 4)) return kExifOk;
  if (!DirectoryFits(b, gps_at)) return kExifCorrupt;
  const uint16_t cg = b.U16(gps_at);
  for (uint32_t i = 0; i < cg; i++) ParseGpsEntry(info, Entry(b, gps_at + 2 + 12 * uint64_t(i)));
  FinishGps(info);
  return kExifOk;
}

namespace {

// Gives one of four text pieces for the EXIF flash bits, to be joined in order 0 to 3. For 0x19
// they read "No strobe return detection, Auto mode, Flash function present, No red-eye reduction
// mode". Bit 0, whether the flash fired, has no piece of its own.
const char* FlashPart(uint16_t v, int which) {
  switch (which) {
    case 0:
      switch (v & 6) {
        case 0:
          return "No strobe return detection";
        case 4:
          return "Strobe return light not detected";
        case 6:
          return "Strobe return light detected";
        default:
          return "";
      }
    case 1:
      switch (v & 0x18) {
        case 8:
          return ", Compulsory flash firing";
        case 0x10:
          return ", Compulsory flash suppression";
        case 0x18:
          return ", Auto mode";
        default:
          return "";
      }
    case 2:
      return (v & 0x20) ? ", No flash function" : ", Flash function present";
    default:
      return (v & 0x40) ? ", Red-eye reduction supported" : ", No red-eye reduction mode";
  }
}

const char* MeteringText(uint16_t v) {
  static const char* const kTexts[] = {
      "Unknown", "Average", "Center weighted average", "Spot", "Multi-spot", "Pattern", "Partial"};
  // The bound keeps values outside the table, such as EXIF's 255 for "other", from indexing past
  // its seven texts.
  return v < 7 ? kTexts[v] : "Unknown";
}

const char* LightText(uint16_t v) {
  switch (v) {
    case 1:
      return "Daylight";
    case 2:
      return "Fluorescent";
    case 3:
      return "Tungsten (incandescent light)";
    case 4:
      return "Flash";
    case 9:
      return "Fine weather";
    case 10:
      return "Cloudy weather";
    case 11:
      return "Shade";
    case 12:
      return "Daylight fluorescent (D 5700 - 7100K)";
    case 13:
      return "Day white fluorescent (N 4600 - 5400K)";
    case 14:
      return "Cool white fluorescent (W 3900 - 4500K)";
    case 15:
      return "White fluorescent (WW 3200 - 3700K)";
    case 17:
      return "Standard light A";
    case 18:
      return "Standard light B";
    case 19:
      return "Standard light C";
    case 20:
      return "D55";
    case 21:
      return "D65";
    case 22:
      return "D75";
    case 23:
      return "D50";
    case 24:
      return "ISO studio tungsten";
    default:
      return "Unknown";
  }
}

// Names the corner for the four unmirrored orientations; the mirrored ones (2, 4, 5 and 7) come
// out as "Undefined".
const char* OrientationText(uint16_t v) {
  switch (v) {
    case 1:
      return "Upper Left";
    case 3:
      return "Lower Right";
    case 6:
      return "Upper Right";
    case 8:
      return "Lower Left";
    default:
      return "Undefined";
  }
}

const char* PlaneUnitText(uint16_t v) {
  switch (v) {
    case 1:
      return "No absolute unit";
    case 2:
      return "Inch";
    case 3:
      return "Centimeter";
    default:
      return "Unspecified";
  }
}

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    const uint8_t c = *p++;
    if (c < 0x80) continue;
    // The lead byte tells how many continuation bytes follow. 0x80 to 0xC1 cannot start a
    // character and give -1; 0xF5 and above would match the two-byte case, so the next line
    // refuses them separately.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (c >= 0xF5 || extra < 0 || end - p < extra) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // continuation bytes. For C3 A9 the code starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
    uint32_t code = c & (0x3F >> extra);
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) return false;
      code = code << 6 | (*p & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code < 0xE000))
      return false;
  }
  return true;
}

// EXIF text is ASCII by the format, yet cameras write their own code page:
// text that is not UTF-8 is read as Latin-1.
std::string AsUtf8(const std::string& text) {
  if (IsValidUtf8(text)) return text;
  std::string out;
  // The worst case is two output bytes for each input byte.
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      // Latin-1 values equal the code points, so bytes from 0x80 up become a two-byte sequence:
      // 0xE9 turns into C3 A9.
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

struct ItemSink {
  MetadataItemArray& items;
  // Drops to false when an item cannot be added and is not set back. Later calls still try to add
  // theirs, so the list may have gaps when this is false.
  bool ok = true;
  void Int(const char* name, int64_t v, int16_t code) {
    MetadataItem* item = items.Add();
    if (!item) {
      ok = false;
      return;
    }
    item->SetInteger(name, v, code);
  }
  void Real(const char* name, double v, int16_t code) {
    MetadataItem* item = items.Add();
    if (!item) {
      ok = false;
      return;
    }
    item->SetDouble(name, v, code);
  }
  void Text(const char* name, const std::string& v) {
    MetadataItem* item = items.Add();
    if (!item) {
      ok = false;
      return;
    }
    item->SetString(name, AsUtf8(v).c_str(), 1);
  }
  void TextIf(const char* name, const std::string& v) {
    if (!v.empty()) Text(name, v);
  }
};

std::string Joined(const std::string& a, const std::string& b) {
  return a + " - " + b;
}

}  // namespace

// Appends the items to the list in a fixed order and returns false if one could not be added. Some
// groups appear only when their fields hold something; the others are written whatever their
// value.
bool ExifToItems(const ExifInfo& x, MetadataItemArray& items) {
  constexpr double kUnset = ExifInfo::kUnset;
  ItemSink s{items};
  if (x.image_width || x.image_height) {
    s.Int("Image Width", x.image_width, 114);
    s.Int("Image Height", x.image_height, 114);
    // Packs both sizes into one integer, width in the high 32 bits: 4000 by 3000 becomes 4000 *
    // 2^32 + 3000. The cast comes before the shift because shifting a 32-bit value by 32 is
    // undefined.
    s.Int("Image Resolution", int64_t(uint64_t(x.image_width) << 32 | x.image_height), 130);
  }
  if (x.related_width || x.related_height) {
    s.Int("Related Image Width", x.related_width, 114);
    s.Int("Related Image Height", x.related_height, 114);
    s.Int("Related Image Resolution", int64_t(uint64_t(x.related_width) << 32 | x.related_height),
          130);
  }
  s.TextIf("Description", x.description);
  if (!x.make.empty() || !x.model.empty()) s.Text("Camera Model", Joined(x.make, x.model));
  s.TextIf("Serial Number", x.serial_number);
  if (x.orientation) {
    s.Int("Orientation#", x.orientation, 2);
    s.Text("Orientation", OrientationText(x.orientation));
  }
  if (x.x_resolution != 0 || x.y_resolution != 0 || x.resolution_unit) {
    s.Real("XResolution", x.x_resolution, 3);
    s.Real("YResolution", x.y_resolution, 3);
    char text[128];
    snprintf(text, sizeof text, "%.4fx%.4f (%d)", x.x_resolution, x.y_resolution,
             int(x.resolution_unit));
    s.Text("XYResolution", text);
  }
  if (x.bits_per_sample) s.Int("Bits Per Sample", x.bits_per_sample, 2);
  s.TextIf("Software", x.software);
  s.TextIf("Date Time", x.date_time);
  s.TextIf("Date Time Original", x.date_time_original);
  s.TextIf("Date Time Digitized", x.date_time_digitized);
  s.TextIf("Sub-second Time Original", x.subsecond_original);
  s.TextIf("Copyright", x.copyright);
  s.Real("Exposure Time", x.exposure_time, 3);
  s.Real("F Number", x.f_number, 3);
  s.Int("Exposure Program", x.exposure_program, 2);
  s.Int("ISO Speed", x.iso_speed, 2);
  s.Real("Shutter Speed Value", x.shutter_speed, 3);
  s.Real("Aperture Value", x.aperture, 3);
  s.Real("Brightness Value", x.brightness, 3);
  s.Real("Exposure Bias Value", x.exposure_bias, 3);
  s.Real("Subject Distance", x.subject_distance, 147);
  // EXIF gives focal lengths in millimetres; the factor makes them metres, so 50 becomes 0.05. The
  // minimum and maximum below are converted the same way.
  s.Real("Focal Length", x.focal_length * 0.001, 147);
  s.Int("Flash#", x.flash, 2);
  if (x.flash == 0) {
    s.Text("Flash", "No Flash");
  } else {
    std::string text;
    for (int i = 0; i < 4; i++) text += FlashPart(x.flash, i);
    s.Text("Flash", text);
  }
  s.Int("MeteringMode#", x.metering_mode, 2);
  s.Text("MeteringMode", MeteringText(x.metering_mode));
  s.Int("LightSource#", x.light_source, 2);
  s.Text("LightSource", LightText(x.light_source));
  s.Int("ProjectionType#", x.projection_type, 2);
  s.Text("ProjectionType", "Unknown");
  s.Real("Min Aperture", x.fstop_min, 3);
  s.Real("Max Aperture", x.fstop_max, 3);
  s.Real("Min Focal Length", x.focal_min * 0.001, 147);
  s.Real("Max Focal Length", x.focal_max * 0.001, 147);
  s.Real("Digital Zoom Ratio", x.digital_zoom, 3);
  s.Real("Focal Length In 35mm", x.focal_35mm, 3);
  s.Real("Focal Plane X Resolution", x.focal_plane_x, 3);
  s.Real("Focal Plane Y Resolution", x.focal_plane_y, 3);
  s.Text("Focal Plane Resolution Unit", PlaneUnitText(x.focal_plane_unit));
  if (!x.lens_make.empty() || !x.lens_model.empty())
    s.Text("Lens Model", Joined(x.lens_make, x.lens_model));
  // Compared with the unset marker rather than 0, since 0 is a real latitude and longitude. Both
  // must be present, as half a position is of no use.
  if (x.latitude != kUnset && x.longitude != kUnset) {
    s.Real("Latitude", x.latitude, 3);
    s.Real("Longitude", x.longitude, 3);
  }
  if (x.altitude != kUnset) {
    // FinishGps has already made an altitude below sea level negative, so the value and the
    // reference text agree.
    s.Real("Altitude", x.altitude, 147);
    s.Int("AltitudeRef#", x.altitude_ref, 2);
    s.Text("AltitudeRef", x.altitude_ref == 0   ? "Above Sea Level"
                          : x.altitude_ref == 1 ? "Below Sea Level"
                                                : "Unknown");
  }
  if (x.roll != kUnset && x.pitch != kUnset && x.yaw != kUnset) {
    s.Real("Flight roll in degrees", x.roll, 3);
    s.Real("Flight pitch in degrees", x.pitch, 3);
    s.Real("Flight yaw in degrees", x.yaw, 3);
  }
  if (x.speed_x != kUnset && x.speed_y != kUnset && x.speed_z != kUnset) {
    s.Real("Speed X", x.speed_x, 163);
    s.Real("Speed Y", x.speed_y, 163);
    s.Real("Speed Z", x.speed_z, 163);
    // The length of the speed vector: components 3, 4 and 12 give 13.
    s.Real("Speed Calc'ed",
           sqrt(x.speed_x * x.speed_x + x.speed_y * x.speed_y + x.speed_z * x.speed_z), 163);
  }
  s.Real("GPS DOP", x.gps_dop, 3);
  s.Int("GPS Differential", x.gps_differential, 2);
  s.TextIf("GPS Map Datum", x.gps_map_datum);
  s.TextIf("GPS Time Stamp", x.gps_time_stamp);
  s.TextIf("GPS Date Stamp", x.gps_date_stamp);
  return s.ok;
}

namespace {

// The marker walk over any byte source: take(n) hands n bytes or null.
template <typename Source>
bool WalkJpeg(Source& src, ExifInfo& info) {
  // Cleared before the first read, so info holds no old data whatever the outcome. The result is
  // false only when the start-of-image marker is missing; a JPEG that is cut short or has no EXIF
  // data still gives true, and info.filled tells whether a block was found.
  info.Clear();
  const uint8_t* start = src.Take(2);
  if (!start || start[0] != 0xFF || start[1] != 0xD8) return false;
  std::vector<uint8_t> payload;
  for (;;) {
    const uint8_t* m = src.Take(1);
    if (!m || *m != 0xFF) return true;
    uint8_t marker;
    // A marker may be preceded by any number of 0xFF fill bytes, so they are read until another
    // value comes.
    do {
      m = src.Take(1);
      if (!m) return true;
      marker = *m;
    } while (marker == 0xFF);
    // These codes stand alone without a length field, so reading one would take the following
    // bytes for a size.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    // End of image, start of scan or a frame header: the header is over.
    if (marker == 0xD9 || marker == 0xDA) return true;
    // C4, C8 and CC lie in the frame-header range but are not frame headers, so they are passed
    // over by their length like other segments.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return true;
    const uint8_t* len = src.Take(2);
    if (!len) return true;
    const uint32_t l = uint32_t(len[0]) << 8 | len[1];
    // The length counts its own two bytes: 16 means 14 bytes of payload. A value of 2 or less
    // leaves nothing to read or skip, and the walk ends.
    if (l <= 2) return true;
    if (marker == 0xE1 && l - 2 >= 5) {
      payload.resize(l - 2);
      if (!src.Read(payload.data(), l - 2)) return true;
      // APP1 also carries other data, such as XMP, so the signature decides. A segment without it
      // has been consumed by the read, and the walk goes on.
      if (payload.size() >= 6 && memcmp(payload.data(), "Exif\0\0", 6) == 0) {
        // Cleared again for each EXIF segment, so the last one wins and fields of two blocks do
        // not mix. The parser's result is not used: filled means a block was found, even if only
        // part of it could be read.
        info.Clear();
        ParseExifSegment(info, payload.data(), payload.size());
        info.filled = 1;
      }
    } else if (!src.Skip(l - 2)) {
      return true;
    }
  }
}

struct MemorySource {
  const uint8_t* p;
  size_t n, at = 0;
  const uint8_t* Take(size_t k) {
    // at never exceeds n, so the subtraction cannot wrap. A failed take leaves the position
    // unchanged.
    if (k > n - at) return nullptr;
    const uint8_t* r = p + at;
    at += k;
    return r;
  }
  bool Read(uint8_t* out, size_t k) {
    const uint8_t* r = Take(k);
    if (r) memcpy(out, r, k);
    return r != nullptr;
  }
  bool Skip(size_t k) { return Take(k) != nullptr; }
};

struct FileSource {
  FILE* f;
  uint8_t small[4];
  // Takes at most 4 bytes, the size of the buffer. Each call reuses it, so the walk must finish
  // with one result before asking for the next.
  const uint8_t* Take(size_t k) { return k <= 4 && fread(small, 1, k, f) == k ? small : nullptr; }
  bool Read(uint8_t* out, size_t k) { return fread(out, 1, k, f) == k; }
  // Seeking past the end of a file can succeed; the next Take then fails and ends the walk, with
  // the same result as a failed skip in memory.
  bool Skip(size_t k) { return fseek(f, long(k), SEEK_CUR) == 0; }
};

}  // namespace

bool ReadJpegExifFromMemory(const uint8_t* data, size_t length, ExifInfo& info) {
  // Null data counts as empty, so the walk fails on its first take without touching the pointer.
  MemorySource src{data, data ? length : 0};
  return WalkJpeg(src, info);
}

bool ReadJpegExif(const char* path, ExifInfo& info) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    // The walk would have cleared info; doing it here gives a file that cannot be opened the same
    // empty record.
    info.Clear();
    return false;
  }
  FileSource src{f, {}};
  const bool ok = WalkJpeg(src, info);
  fclose(f);
  return ok;
}
