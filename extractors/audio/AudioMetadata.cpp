/*
 * Turns the tags and stream facts of audio files into a list of named, typed items.
 * ExtractAudioMetadata ranks the formats by file name and first bytes, then runs one reader after
 * another, each with a fresh Items, until one returns true; that reader's array goes to the
 * caller. The WAV and AIFF readers walk chunks, the MP3 reader works on the handle opened by the
 * entry point, and the FLAC and Ogg readers call libraries loaded on demand. The Add helpers each
 * decode one kind of block and append to the same Items.
 */
#include <FLAC/metadata.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/AudioDecoders.h"
#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Id3Tag.h"
#include "extractors/audio/WavFile.h"
#include "filemanager/model/ProgramLog.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "platform/FileAccess.h"
#include "platform/LazyLibrary.h"

namespace lazy {
// Opened with the first file read: the tag readers' library stacks are not
// needed before.
constexpr const char kFlac[] = "libFLAC.so.12";
constexpr const char kVorbisFile[] = "libvorbisfile.so.3";
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_object_delete);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_delete);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_get_block);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_get_block_type);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_init);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_new);
QUORL_LAZY_FUNCTION(kFlac, FLAC__metadata_simple_iterator_next);
QUORL_LAZY_FUNCTION(kVorbisFile, ov_clear);
QUORL_LAZY_FUNCTION(kVorbisFile, ov_comment);
QUORL_LAZY_FUNCTION(kVorbisFile, ov_fopen);
QUORL_LAZY_FUNCTION(kVorbisFile, ov_info);
QUORL_LAZY_FUNCTION(kVorbisFile, ov_pcm_total);
}  // namespace lazy

namespace {

// Value type codes of the items.
constexpr int16_t kText = 1;
constexpr int16_t kInteger = 2;
constexpr int16_t kReal = 3;
constexpr int16_t kCount = 18;
constexpr int16_t kDuration = 67;
constexpr int16_t kMidiNote = 178;
constexpr int16_t kSampleRate = 194;
constexpr int16_t kBitRate = 210;
// The code of kText with the high bit set, which makes the int16_t negative. Id3Items uses this
// code and the next for the ID3 fields it marks.
constexpr int16_t kEditableText = int16_t(0x8001);
constexpr int16_t kEditableInteger = int16_t(0x8002);

// Chunks beyond this size hold no metadata worth loading whole.
constexpr int64_t kMaxMetadataChunk = 1 << 20;
// A file of thousands of tag chunks gives the items of its first ones: the
// items are tags to show, not a copy of the file.
constexpr int32_t kMaxChunkItems = 1024;

// Builds items and puts them in the array. An index of -1, the default, is used for adding at the
// end; the MP3 and FLAC readers pass fixed indexes to put the stream facts in front.
struct Items {
  MetadataItemArray array;
  // SetString leaves the item with text on the heap. The array takes it over when the insertion
  // succeeds; otherwise it is freed here, or it would leak.
  bool Text(const char* name, const char* text, int16_t code = kText, int32_t at = -1) {
    MetadataItem item;
    item.SetString(name, text, code);
    if (array.InsertAt(item, at)) return true;
    free(const_cast<char*>(item.value.text));
    return false;
  }
  bool Text(const char* name, const std::string& text, int16_t code = kText, int32_t at = -1) {
    return Text(name, text.c_str(), code, at);
  }
  // A number has no heap text, so a failed insertion needs no cleanup.
  void Integer(const char* name, int64_t v, int16_t code, int32_t at = -1) {
    MetadataItem item;
    item.SetInteger(name, v, code);
    array.InsertAt(item, at);
  }
  void Real(const char* name, double v, int16_t code, int32_t at = -1) {
    MetadataItem item;
    item.SetDouble(name, v, code);
    array.InsertAt(item, at);
  }
};

// The leading decimal number of a text: "09" is nine, "7/12" seven.
int64_t DecimalValue(const char* text) {
  // Parsing stops at the first character that is not a digit, so the date "2004-05-01" gives the
  // year 2004. Null, or text without a leading number, gives 0.
  return text ? strtoll(text, nullptr, 10) : 0;
}

// Assembled from single bytes, so the result does not depend on the machine's byte order or on the
// alignment of p.
uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened to uint32_t first: shifting a byte of 0x80 or more left by 24 as an int
  // would run into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float LeFloat(const uint8_t* p) {
  const uint32_t bits = Le32(p);
  float v;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  memcpy(&v, &bits, 4);
  return v;
}
// A fixed-width text field, up to its first NUL.
std::string Field(const uint8_t* p, size_t width) {
  // The width bounds the scan, because a field that fills its whole width has no NUL.
  size_t n = 0;
  while (n < width && p[n]) n++;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void AddDuration(Items& items, int64_t frames, int32_t rate) {
  // In seconds. Unknown lengths and rates give no item, which also keeps the division from a zero
  // rate: 88200 frames at 44100 Hz give 2.0.
  if (frames > 0 && rate > 0) items.Real("Duration", double(frames) / rate, kDuration);
}

void AddSampler(Items& items, const std::vector<uint8_t>& d) {
  // The fields read below lie within the first 36 bytes, the fixed part of a "smpl" chunk; the
  // loops that follow it are only counted.
  if (d.size() < 36) return;
  items.Integer("Sample Period nsec", Le32(&d[8]), kInteger);
  items.Integer("MIDI Root Note", Le32(&d[12]), kMidiNote);
  items.Integer("Loop Count", Le32(&d[28]), kCount);
  // The fraction of a semitone is stored as a share of the full 32-bit range: 0x80000000 comes out
  // as about 0.5.
  items.Real("MIDI Pitch Fraction", Le32(&d[16]) / 4294967295.0, kReal);
}

void AddInstrument(Items& items, const std::vector<uint8_t>& d) {
  if (d.size() < 7) return;
  const char* names[] = {"MIDI Root Note", "Fine Tune",    "Gain",         "Low Note",
                         "High Note",      "Low Velocity", "High Velocity"};
  const int16_t codes[] = {kMidiNote, kInteger, kInteger, kMidiNote, kMidiNote, kInteger, kInteger};
  // The seven fields are one signed byte each, in the order of the names, so a fine tune byte of
  // 0xFF is -1.
  for (int i = 0; i < 7; i++) items.Integer(names[i], int8_t(d[size_t(i)]), codes[i]);
}

void AddAcid(Items& items, const std::vector<uint8_t>& d) {
  // The last field read is the 4-byte tempo at offset 20, so 24 bytes are the least that will do.
  if (d.size() < 24) return;
  items.Integer("MIDI Root Note", Le16(&d[4]), kMidiNote);
  items.Integer("Beats", Le32(&d[12]), kInteger);
  items.Real("Tempo", LeFloat(&d[20]), kReal);
  char signature[32];
  // The upper number of the signature is stored after the lower one: 4 at offset 16 and 3 at
  // offset 18 give "3/4".
  snprintf(signature, sizeof signature, "%d/%d", Le16(&d[18]), Le16(&d[16]));
  items.Text("Time Signature", signature);
}

void AddBroadcastWave(Items& items, const std::vector<uint8_t>& d) {
  constexpr size_t kFixed = 602;  // everything before the coding history
  // One check covers the fixed offsets below. A shorter chunk gives no items at all rather than a
  // part of them.
  if (d.size() < kFixed) return;
  const std::string description = Field(&d[0], 256);
  items.Text("Description", description);
  // Some programs write "key=value" lines into the description. They become items of their own,
  // beside the full text.
  AddKeyValueItems(description.c_str(), &items.array);
  items.Text("Originator", Field(&d[256], 32));
  items.Text("Reference", Field(&d[288], 32));
  items.Text("Date", Field(&d[320], 10));
  items.Text("Time", Field(&d[330], 8));
  const uint16_t version = Le16(&d[346]);
  items.Integer("BWF Version", version, kInteger);
  const std::string history = Field(&d[kFixed], d.size() - kFixed);
  if (!history.empty()) items.Text("Coding History", history);
  // The bytes after the version number have a meaning only from a certain version on: the UMID
  // from 1, the loudness values from 2.
  if (version >= 1) {
    std::string umid;
    char hex[3];
    for (size_t i = 0; i < 64; i++) {
      // Two digits per byte, so the 64 bytes always give 128 characters, even when they are all
      // zero.
      snprintf(hex, sizeof hex, "%02X", d[348 + i]);
      umid += hex;
    }
    items.Text("UMID", umid);
  }
  if (version >= 2) {
    const struct {
      const char* name;
      const char* format;
    } levels[] = {{"Loudness", "%.3f LUFS"},
                  {"Loudness Range", "%.3f LU"},
                  {"Maximum True Peak Level", "%.3f dBTP"},
                  {"Momentary Loudness Level", "%.3f LUFS"},
                  {"Short-Term Loudness Level", "%.3f LUFS"}};
    for (size_t i = 0; i < 5; i++) {
      char text[48];
      // Levels are signed 16-bit hundredths. The cast to int16_t restores the sign: a stored
      // 0xF704 is -2300 and prints as "-23.000 LUFS".
      snprintf(text, sizeof text, levels[i].format, int16_t(Le16(&d[412 + 2 * i])) * 0.01);
      items.Text(levels[i].name, text);
    }
  }
}

bool ReadChunk(WavFile& wav, int32_t index, std::vector<uint8_t>* data) {
  const AudioChunk* c = wav.ChunkAt(index);
  // Refusing empty chunks means that data holds at least one byte on success; callers still check
  // the length they need. The upper limit keeps a damaged size field from causing a huge
  // allocation.
  if (!c || c->size <= 0 || c->size > kMaxMetadataChunk) return false;
  data->assign(size_t(c->size), 0);
  return wav.ReadChunkData(index, data->data()) == 0;
}

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;

// The frame count of the RIFF's fact chunk; 0 without one.
int64_t FactFrames(WavFile& wav) {
  const int32_t index = wav.FindChunk("fact");
  std::vector<uint8_t> fact;
  // A missing, unreadable or short chunk gives 0, which the caller takes as no count.
  if (index < 0 || !ReadChunk(wav, index, &fact) || fact.size() < 4) return 0;
  return int64_t(Le32(fact.data()));
}

// Combines two views of the file: WavFile for the chunks and text, and the WAV decoder for the
// frame count. False means that the file is not taken as WAV and the next format is tried.
bool WavItems(const char* path, Items& items) {
  WavFile wav(path, 0);
  // -3 is a sound file in a sample format the chunk reader does not decode.
  const AudioFormat* format = wav.Status() == 0 || wav.Status() == -3 ? wav.GetFormat() : nullptr;
  if (!format) return false;
  std::unique_ptr<AudioDecoder> decoder = OpenAudioDecoder(kDecoderWav, path);
  if (!decoder) return false;
  // The format tag as written, or the sub-format of an extensible file.
  uint16_t tag = 0;
  // Kept as raw bytes because the tag and bit depth below are reported as written. It stays empty
  // when the chunk cannot be read, and then the tag remains 0.
  std::vector<uint8_t> fmt;
  const int32_t fmt_index = wav.FindChunk("fmt ");
  if (fmt_index >= 0 && ReadChunk(wav, fmt_index, &fmt) && fmt.size() >= 16) {
    tag = Le16(&fmt[0]);
    // 0xFFFE marks an extensible format. Its sub-format GUID begins at offset 24, and the first
    // two bytes of it are the real format tag.
    if (tag == 0xFFFE && fmt.size() >= 26) tag = Le16(&fmt[24]);
  }
  // The decoder may refuse a file whose data comes before its format; the
  // chunks still tell how many frames it holds.
  int64_t frames = decoder->Frames();
  if (frames <= 0) frames = wav.FrameCount();
  // A compressed format's data ends in a whole block, padded past the last
  // sound: its fact chunk counts the frames that are sound.
  if (tag != kWaveFormatPcm && tag != kWaveFormatFloat) {
    // Samples no decoder here reads have no other count.
    const int64_t fact = FactFrames(wav);
    // The fact count may only lower a known count. If whole blocks add up to 5050 frames and the
    // chunk says 5000, 5000 is used; a value of 9000 would be ignored. Without a known count it is
    // taken as it is.
    if (fact > 0 && (frames <= 0 || fact <= frames)) frames = fact;
  }
  if (frames > 0) items.Integer("Frames", frames, kCount);
  if (format->sample_rate > 0) items.Integer("Sampling Rate", format->sample_rate, kSampleRate);
  if (format->channels != 0) items.Integer("Channels", format->channels, kCount);
  // Offset 14 of the format chunk is the bit depth as written; the parsed format fills in when the
  // chunk was not loaded.
  const int32_t bits = fmt.size() >= 16 ? Le16(&fmt[14]) : format->bits_per_sample;
  if (bits != 0) items.Integer("Bits Per Sample", bits, kInteger);
  AddDuration(items, frames, format->sample_rate);
  items.Text("Format", WaveFormatName(tag));

  std::vector<uint8_t> data;
  // The limit is tested between chunks, so the one that reaches it still adds all its items.
  for (int32_t i = 0; i < wav.CountChunks() && items.array.Count() < kMaxChunkItems; i++) {
    const AudioChunk* c = wav.ChunkAt(i);
    const AudioChunk* p = c->parent;
    // Only chunks directly inside the outer RIFF, RF64 or BW64 chunk count. The same IDs nested
    // deeper are skipped.
    if (!p || !(p->IdIs("RIFF") || p->IdIs("RF64") || p->IdIs("BW64"))) continue;
    if (c->IdIs("smpl") && ReadChunk(wav, i, &data)) AddSampler(items, data);
    if (c->IdIs("inst") && ReadChunk(wav, i, &data)) AddInstrument(items, data);
    if (c->IdIs("acid") && ReadChunk(wav, i, &data)) AddAcid(items, data);
    if (c->IdIs("bext") && ReadChunk(wav, i, &data)) AddBroadcastWave(items, data);
  }
  const struct {
    uint32_t id;
    const char* name;
  } info[] = {{FrameworkTag("ISFT"), "Software"}, {FrameworkTag("ICOP"), "Copyright"},
              {FrameworkTag("INAM"), "Title"},    {FrameworkTag("IART"), "Artist"},
              {FrameworkTag("ICMT"), "Comment"},  {FrameworkTag("ICRD"), "Date"},
              {FrameworkTag("IGNR"), "Genre"},    {FrameworkTag("IPRD"), "Album"}};
  uint32_t id = 0;
  // The loop ends at the first null text. IDs that the table does not know add nothing but still
  // advance the index.
  for (int32_t i = 0; items.array.Count() < kMaxChunkItems; i++) {
    const char* text = wav.GetTextList(i, &id);
    if (!text) break;
    if (id == FrameworkTag("ITRK")) {
      // The number alone is kept: "7/12" becomes 7.
      items.Integer("Track", atoll(text), kInteger);
      continue;
    }
    for (const auto& row : info)
      if (row.id == id) items.Text(row.name, text);
  }
  return true;
}

// Everything comes from the AiffFile, without a decoder. Unlike the WAV reader, it accepts no
// status but 0.
bool AiffItems(const char* path, Items& items) {
  AiffFile aiff(path, 0);
  const AudioFormat* format = aiff.Status() == 0 ? aiff.GetFormat() : nullptr;
  if (!format) return false;
  const int64_t frames = aiff.FrameCount();
  if (frames != 0) items.Integer("Frames", frames, kCount);
  if (format->sample_rate > 0) items.Integer("Sampling Rate", format->sample_rate, kSampleRate);
  if (format->channels > 0) items.Integer("Channels", format->channels, kCount);
  if (format->bits_per_sample > 0)
    items.Integer("Bits Per Sample", format->bits_per_sample, kInteger);
  AddDuration(items, frames, format->sample_rate);
  items.Text("Format", AudioFormatWord(format->format_type));
  uint32_t id = 0;
  int32_t size = 0;
  for (int32_t i = 0; items.array.Count() < kMaxChunkItems; i++) {
    const char* text = aiff.GetTextList(i, &id, &size);
    if (!text) break;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    if (id == FrameworkTag("COMT")) {
      // A COMT chunk starts with a 2-byte comment count, then the first comment's 4-byte time,
      // 2-byte marker and 2-byte length. Its text therefore begins at byte 10.
      if (size < 10) continue;
      // AIFF numbers are big-endian, so the high byte comes first: 0x01 0x02 is a length of 258.
      const int32_t length = bytes[8] << 8 | bytes[9];
      // A length that runs past the chunk is not believed, and the comment is left out. Only the
      // first comment of a chunk is read.
      if (10 + length > size) continue;
      items.Text("Comment", std::string(text + 10, size_t(length)));
      continue;
    }
    const char* name = id == FrameworkTag("(c) ")   ? "Copyright"
                       : id == FrameworkTag("ANNO") ? "Annotation"
                       : id == FrameworkTag("AUTH") ? "Author"
                       : id == FrameworkTag("NAME") ? "Name"
                                                    : nullptr;
    // These texts are bounded by the chunk size and cut at a NUL if one comes earlier.
    if (name) items.Text(name, Field(bytes, size_t(std::max(size, 0))));
  }
  return true;
}

// The values of a text frame: one before version 4; in version 4 each
// value ends at its encoding's terminator, and a terminator at the very end
// closes the last rather than starting an empty one.
std::vector<std::string> FrameValues(const Id3Frame* frame) {
  std::vector<std::string> values;
  auto view = Id3Tag::ParseTextContent(frame);
  // No view of the text means an empty list, while an empty text still gives one empty value.
  if (!view) return values;
  const uint8_t* bytes = view->text.data();
  const int64_t length = view->length;
  if (frame->version != 4) {
    values.push_back(Id3Tag::TextToUtf8(view->encoding, bytes, length));
    return values;
  }
  const bool wide = view->encoding == kId3Utf16 || view->encoding == kId3Utf16BigEndian;
  // Two-byte encodings are scanned in whole units. A single zero byte is half of an ordinary
  // character there, such as the high byte of "A", and must not end a value.
  const int64_t step = wide ? 2 : 1;
  int64_t start = 0;
  for (int64_t i = 0; i + step <= length; i += step) {
    if (bytes[i] != 0 || (wide && bytes[i + 1] != 0)) continue;
    values.push_back(Id3Tag::TextToUtf8(view->encoding, bytes + start, i - start));
    start = i + step;
  }
  // Adds the text after the last terminator. "Rock", NUL, "Pop", NUL is 9 bytes: the loop adds
  // both values and leaves start at 9, so nothing is added here. Without the last NUL, "Pop" would
  // be added by this line.
  if (start < length || values.empty())
    values.push_back(Id3Tag::TextToUtf8(view->encoding, bytes + start, length - start));
  return values;
}

std::string JoinValues(const std::vector<std::string>& values) {
  std::string joined;
  for (const std::string& value : values) {
    // The separator depends on the text so far, not on the index, so empty values at the front
    // leave no leading " / ".
    if (!joined.empty()) joined += " / ";
    joined += value;
  }
  return joined;
}

std::string FrameText(const Id3Frame* frame) {
  return JoinValues(FrameValues(frame));
}

// A frame whose bytes are compressed or encrypted: its text cannot be had,
// and an empty item in its place would read as a field cleared.
bool TextIsHidden(const Id3Frame* frame) {
  std::vector<uint8_t> payload;
  // FramePayload fails for such a frame. The bytes themselves are not needed, only the result.
  return !Id3Tag::FramePayload(frame, &payload);
}

void Id3Items(platform::FileHandle file, Items& items) {
  // The frames the items below come from; pictures and the like are not
  // read at all.
  static const char* const kReported[] = {"TIT2", "TALB", "TPE2", "TPE1", "COMM", "TCOM", "TPOS",
                                          "TCON", "TRCK", "TDRC", "TDOR", "TORY", "TYER"};
  // Only frames with the listed IDs are loaded. An item added below needs its frame ID in the list
  // too, or its getter has nothing to find.
  std::unique_ptr<Id3Tag> tag =
      Id3Tag::LoadFrames(file, kReported, int32_t(sizeof kReported / sizeof kReported[0]));
  if (!tag) return;
  const Id3Tag* t = tag.get();
  // A missing frame gives no item, but one that is present and empty gives an empty item.
  const auto text = [&](const char* name, const Id3Frame* frame) {
    if (frame && !TextIsHidden(frame)) items.Text(name, FrameText(frame), kEditableText);
  };
  text("Title", Id3Tag::GetTitle(t));
  text("Album", Id3Tag::GetAlbum(t));
  text("Album artist", Id3Tag::GetAlbumArtist(t));
  text("Artist", Id3Tag::GetArtist(t));
  // The body holds a description, its terminator and then the comment itself. The code below moves
  // end past the description so that only the comment is shown.
  if (auto comment = Id3Tag::ParseCommentContent(Id3Tag::GetComment(t))) {
    const std::vector<uint8_t>& body = comment->body;
    const size_t n = body.size() - 3;  // without the three zero bytes of the view
    const bool wide = comment->encoding == kId3Utf16 || comment->encoding == kId3Utf16BigEndian;
    size_t end = 0;
    // After the scan, end is the first byte of the comment. In the one-byte case a NUL followed by
    // "Nice" has n = 5: the scan stops at 0, and end becomes 1. With no terminator end becomes n,
    // the value is empty and no Comment item is added.
    if (wide) {
      while (end + 1 < n && (body[end] || body[end + 1])) end += 2;
      end = end + 1 < n ? end + 2 : n;
    } else {
      while (end < n && body[end]) end++;
      end = end < n ? end + 1 : n;
    }
    uint8_t encoding = comment->encoding;
    // The BOM of the description may be the only one in the frame.
    if (encoding == kId3Utf16 && n >= 2 && Id3Tag::HasByteOrderMark(body.data()) &&
        !(end + 1 < n && Id3Tag::HasByteOrderMark(&body[end])) && body[0] == 0xFE)
      encoding = kId3Utf16BigEndian;
    const std::string value =
        Id3Tag::TextToUtf8(encoding, body.data() + end, int64_t(n) - int64_t(end));
    if (!value.empty()) items.Text("Comment", value);
    // The language code is a fixed three bytes without a guaranteed NUL, hence the bounded read.
    // It is added even when the comment was empty.
    const std::string language = Field(reinterpret_cast<const uint8_t*>(comment->language), 3);
    if (!language.empty()) items.Text("Language", language);
  }
  text("Composer", Id3Tag::GetComposer(t));
  text("Disc number", Id3Tag::GetDiscNumber(t));
  if (const Id3Frame* genre = Id3Tag::GetGenre(t); genre && !TextIsHidden(genre)) {
    // Each value of a version 4 genre may be a number of its own, written
    // bare rather than in parentheses.
    std::vector<std::string> names;
    for (const std::string& value : FrameValues(genre)) {
      names.emplace_back();
      // At most three digits, so atoi cannot overflow. "17" is looked up as genre 17, while "(17)"
      // and plain names go to GenreText.
      const bool bare_number = genre->version == 4 && !value.empty() && value.size() <= 3 &&
                               value.find_first_not_of("0123456789") == std::string::npos;
      const char* name = bare_number ? Id3GenreName(atoi(value.c_str())) : nullptr;
      // A number without a name in the table falls through to GenreText as well, so the value
      // still gives an entry.
      if (name)
        names.back() = name;
      else
        Id3Tag::GenreText(&names.back(), value.c_str());
    }
    items.Text("Genre", JoinValues(names), kEditableText);
  }
  // Only the leading number is kept, as the item is an integer: "7/12" gives track 7.
  if (const Id3Frame* track = Id3Tag::GetTrack(t); track && !TextIsHidden(track))
    items.Integer("Track", DecimalValue(FrameText(track).c_str()), kEditableInteger);
  if (const Id3Frame* year = Id3Tag::GetYear(t); year && !TextIsHidden(year))
    items.Integer("Year", DecimalValue(FrameText(year).c_str()), kEditableInteger);
}

// The handle is borrowed from the caller, which closes it. A file with a readable stream but no
// ID3 tag still succeeds.
bool Mp3Items(platform::FileHandle file, Items& items) {
  Mp3StreamInfo info;
  if (file == platform::kInvalidFile || !ReadMp3StreamInfo(file, &info)) return false;
  // The indexes fix the display order. With every value present it is Frames, Sampling Rate,
  // Channels, Bit Rate, Layer, Format, Duration: Format is appended early and pushed back by the
  // two insertions after it.
  if (info.frames > 0) items.Integer("Frames", info.frames, kCount, 0);
  if (info.sample_rate > 0) items.Integer("Sampling Rate", info.sample_rate, kSampleRate, 1);
  if (info.channels > 0) items.Integer("Channels", info.channels, kCount, 2);
  items.Text("Format", "MP3");
  // The average describes the whole file and goes first. The other rate is in kbps and is scaled
  // to bits per second: 128 becomes 128000.
  if (info.average_bit_rate > 0)
    items.Integer("Bit Rate", info.average_bit_rate, kBitRate, 3);
  else if (info.bit_rate_kbps > 0)
    items.Integer("Bit Rate", int64_t(info.bit_rate_kbps) * 1000, kBitRate, 3);
  if (info.layer > 0) items.Integer("Layer", info.layer, kInteger, 4);
  AddDuration(items, info.frames, info.sample_rate);
  Id3Items(file, items);
  return true;
}

// A comment's key and value: the text before and after the first '=', the
// whole comment for both without one.
void SplitComment(const char* text, size_t length, std::string* key, std::string* value) {
  const std::string all(text, length);
  // Only the first '=' splits, so a value may contain more of them: "URL=a?b=c" gives the value
  // "a?b=c".
  const size_t eq = all.find('=');
  *key = eq == std::string::npos ? all : all.substr(0, eq);
  *value = eq == std::string::npos ? all : all.substr(eq + 1);
}

// Comment names are case-insensitive ASCII: they are compared in capitals.
std::string UpperAscii(std::string key) {
  // Only the letters a to z change. Bytes of a UTF-8 sequence are outside that range and pass
  // through, whatever the locale.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

void AddFlacComments(Items& items, const FLAC__StreamMetadata_VorbisComment& vc) {
  // The entries come with a length, which is used here and for the comments below instead of
  // searching for a NUL.
  items.Text("Vendor", std::string(reinterpret_cast<const char*>(vc.vendor_string.entry),
                                   vc.vendor_string.length));
  std::string artists;
  for (FLAC__uint32 i = 0; i < vc.num_comments; i++) {
    std::string key, value;
    SplitComment(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length, &key,
                 &value);
    key = UpperAscii(key);
    if (key == "ARTISTS") {
      artists = value;
      continue;
    }
    // These comments carry pictures encoded as text, or the type of one, which would be useless as
    // a shown item. The test must come before the underscores are replaced, as the last name
    // contains some.
    if (key == "COVERART" || key == "COVERARTMIME" || key == "METADATA_BLOCK_PICTURE") continue;
    for (char& c : key)
      if (c == '_') c = ' ';
    // From here on the name is the one shown: "TRACKNUMBER" becomes "Tracknumber" and then
    // "Track". The renames give the same item names as the ID3 reader.
    std::string name = PString(key.c_str()).Capitalize().Text();
    if (name == "Tracknumber") name = "Track";
    if (name == "Albumartist") name = "Album artist";
    // A date gives two items: the text as written and its leading number as the year.
    if (name == "Date") {
      items.Text("Date", value);
      items.Integer("Year", DecimalValue(value.c_str()), kInteger);
    } else if (name == "Track") {
      items.Integer("Track", DecimalValue(value.c_str()), kInteger);
    } else {
      items.Text(name.c_str(), value);
    }
    if (name == "Artist") artists.clear();
  }
  if (!artists.empty()) items.Text("Artist", artists);
}

// Handles the comment and cue sheet blocks; any other type is ignored. The block stays the
// caller's, and the items copy what they need from it.
void ReadFlacMetadata(Items& items, const FLAC__StreamMetadata* block) {
  if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    AddFlacComments(items, block->data.vorbis_comment);
  } else if (block->type == FLAC__METADATA_TYPE_CUESHEET) {
    const FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
    // The catalogue number is a fixed-size array, so its size bounds the read.
    items.Text("Catalog", Field(reinterpret_cast<const uint8_t*>(cue.media_catalog_number),
                                sizeof cue.media_catalog_number));
    items.Integer("IsCD", cue.is_cd ? 1 : 0, kInteger);
    items.Integer("Tracks", cue.num_tracks, kInteger);
  }
}

// Walks the metadata blocks once, adding tags as they come and keeping the stream facts aside.
// Without a STREAMINFO block the file is refused, even if tags were found.
bool FlacItems(const char* path, Items& items) {
  // Must come before the first lazy call, which needs the library. Without it the format counts as
  // not readable.
  if (!platform::LibraryAvailable(lazy::kFlac)) return false;
  FLAC__Metadata_SimpleIterator* it = lazy::FLAC__metadata_simple_iterator_new();
  if (!it) return false;
  // Opened read-only, so the file cannot be changed through the iterator.
  bool opened = lazy::FLAC__metadata_simple_iterator_init(it, path, true, false);
  FLAC__StreamMetadata_StreamInfo stream{};
  bool have_stream = false;
  if (opened) {
    do {
      const FLAC__MetadataType type = lazy::FLAC__metadata_simple_iterator_get_block_type(it);
      // The type is known without loading the block, so pictures and padding are never read into
      // memory. In a do-while loop, continue jumps to the condition, which moves the iterator on.
      if (type != FLAC__METADATA_TYPE_STREAMINFO && type != FLAC__METADATA_TYPE_VORBIS_COMMENT &&
          type != FLAC__METADATA_TYPE_CUESHEET)
        continue;
      FLAC__StreamMetadata* block = lazy::FLAC__metadata_simple_iterator_get_block(it);
      if (!block) continue;
      if (type == FLAC__METADATA_TYPE_STREAMINFO) {
        // Copied by value, because the block is deleted at the end of this pass.
        stream = block->data.stream_info;
        have_stream = true;
      } else {
        ReadFlacMetadata(items, block);
      }
      // get_block returns an object that belongs to the caller, so each one must be deleted here.
      lazy::FLAC__metadata_object_delete(block);
    } while (lazy::FLAC__metadata_simple_iterator_next(it));
  }
  // Needed even when init failed, as the iterator itself was allocated.
  lazy::FLAC__metadata_simple_iterator_delete(it);
  if (!opened || !have_stream) return false;
  const int64_t frames = int64_t(stream.total_samples);
  // The tags are already in the array, so the stream facts are inserted at fixed indexes in front
  // of them. Format and Duration follow after the tags.
  if (frames > 0) items.Integer("Frames", frames, kCount, 0);
  if (stream.sample_rate > 0) items.Integer("Sampling Rate", stream.sample_rate, kSampleRate, 1);
  if (stream.channels != 0) items.Integer("Channels", stream.channels, kCount, 2);
  if (stream.bits_per_sample != 0)
    items.Integer("Bits Per Sample", stream.bits_per_sample, kInteger, 3);
  items.Text("Format", "FLAC");
  AddDuration(items, frames, int32_t(stream.sample_rate));
  return true;
}

bool OggItems(const char* path, Items& items) {
  if (!platform::LibraryAvailable(lazy::kVorbisFile)) return false;
  OggVorbis_File vf;
  // A failed open leaves nothing to clear. After a successful one, every way out must call
  // ov_clear, which also closes the file.
  if (lazy::ov_fopen(path, &vf) != 0) return false;
  const vorbis_info* info = lazy::ov_info(&vf, -1);
  if (!info) {
    lazy::ov_clear(&vf);
    return false;
  }
  // The total over all logical streams, for the index -1. It is negative when the length cannot be
  // found, and the checks for above 0 then drop both Frames and Duration.
  const int64_t frames = lazy::ov_pcm_total(&vf, -1);
  const int32_t rate = int32_t(info->rate);
  if (frames > 0) items.Integer("Frames", frames, kCount);
  if (rate > 0) items.Integer("Sampling Rate", rate, kSampleRate);
  if (info->channels > 0) items.Integer("Channels", info->channels, kCount);
  AddDuration(items, frames, rate);
  items.Text("Format", "OGG");
  if (const vorbis_comment* vc = lazy::ov_comment(&vf, -1)) {
    if (vc->vendor) items.Text("Vendor", vc->vendor);
    for (int i = 0; i < vc->comments; i++) {
      // Skips entries without text or with a negative length, which would turn into a huge size_t.
      if (!vc->user_comments[i] || vc->comment_lengths[i] < 0) continue;
      std::string key, value;
      SplitComment(vc->user_comments[i], size_t(vc->comment_lengths[i]), &key, &value);
      key = UpperAscii(key);
      if (key == "TRACKNUMBER") key = "Track";
      // ISRC is an abbreviation and stays in capitals; other names get a capital first letter.
      if (key != "ISRC") key = PString(key.c_str()).Capitalize().Text();
      if (key == "Track")
        items.Integer("Track", DecimalValue(value.c_str()), kInteger);
      else
        items.Text(key.c_str(), value);
    }
  }
  lazy::ov_clear(&vf);
  return true;
}

}  // namespace

// Returns string literals, which need no freeing. Tag 0 has a row of its own, "UNKNOWN", and that
// is what a WAV file whose format chunk could not be read shows; "Unknown" stands for tags not in
// the table.
const char* WaveFormatName(uint16_t format_tag) {
  static const struct {
    uint16_t tag;
    const char* name;
  } kNames[] = {
      {0x0000, "UNKNOWN"},
      {0x0001, "PCM"},
      {0x0002, "ADPCM"},
      {0x0003, "IEEE FLOAT"},
      {0x0004, "VSELP"},
      {0x0005, "IBM_CVSD"},
      {0x0006, "ALAW"},
      {0x0007, "MULAW"},
      {0x0008, "DTS"},
      {0x0009, "DRM"},
      {0x000A, "WMAVOICE9"},
      {0x000B, "WMAVOICE10"},
      {0x0010, "OKI_ADPCM"},
      {0x0011, "DVI_ADPCM"},
      {0x0011, "IMA_ADPCM"},
      {0x0012, "MEDIASPACE_ADPCM"},
      {0x0013, "SIERRA_ADPCM"},
      {0x0014, "G723_ADPCM"},
      {0x0015, "DIGISTD"},
      {0x0016, "DIGIFIX"},
      {0x0017, "DIALOGIC_OKI_ADPCM"},
      {0x0018, "MEDIAVISION_ADPCM"},
      {0x0019, "CU_CODEC"},
      {0x001A, "HP_DYN_VOICE"},
      {0x0020, "YAMAHA_ADPCM"},
      {0x0021, "SONARC"},
      {0x0022, "DSPGROUP_TRUESPEECH"},
      {0x0023, "ECHOSC1"},
      {0x0024, "AUDIOFILE_AF36"},
      {0x0025, "APTX"},
      {0x0026, "AUDIOFILE_AF10"},
      {0x0027, "PROSODY_1612"},
      {0x0028, "LRC"},
      {0x0030, "DOLBY_AC2"},
      {0x0031, "GSM610"},
      {0x0032, "MSNAUDIO"},
      {0x0033, "ANTEX_ADPCME"},
      {0x0034, "CONTROL_RES_VQLPC"},
      {0x0035, "DIGIREAL"},
      {0x0036, "DIGIADPCM"},
      {0x0037, "CONTROL_RES_CR10"},
      {0x0038, "NMS_VBXADPCM"},
      {0x0039, "CS_IMAADPCM"},
      {0x003A, "ECHOSC3"},
      {0x003B, "ROCKWELL_ADPCM"},
      {0x003C, "ROCKWELL_DIGITALK"},
      {0x003D, "XEBEC"},
      {0x0040, "G721_ADPCM"},
      {0x0041, "G728_CELP"},
      {0x0042, "MSG723"},
      {0x0043, "INTEL_G723_1"},
      {0x0044, "INTEL_G729"},
      {0x0045, "SHARP_G726"},
      {0x0050, "MPEG"},
      {0x0052, "RT24"},
      {0x0053, "PAC"},
      {0x0055, "MPEGLAYER3"},
      {0x0059, "LUCENT_G723"},
      {0x0060, "CIRRUS"},
      {0x0061, "ESPCM"},
      {0x0062, "VOXWARE"},
      {0x0063, "CANOPUS_ATRAC"},
      {0x0064, "G726_ADPCM"},
      {0x0065, "G722_ADPCM"},
      {0x0066, "DSAT"},
      {0x0067, "DSAT_DISPLAY"},
      {0x0069, "VOXWARE_BYTE_ALIGNED"},
      {0x0070, "VOXWARE_AC8"},
      {0x0071, "VOXWARE_AC10"},
      {0x0072, "VOXWARE_AC16"},
      {0x0073, "VOXWARE_AC20"},
      {0x0074, "VOXWARE_RT24"},
      {0x0075, "VOXWARE_RT29"},
      {0x0076, "VOXWARE_RT29HW"},
      {0x0077, "VOXWARE_VR12"},
      {0x0078, "VOXWARE_VR18"},
      {0x0079, "VOXWARE_TQ40"},
      {0x007A, "VOXWARE_SC3"},
      {0x007B, "VOXWARE_SC3_1"},
      {0x0080, "SOFTSOUND"},
      {0x0081, "VOXWARE_TQ60"},
      {0x0082, "MSRT24"},
      {0x0083, "G729A"},
      {0x0084, "MVI_MVI2"},
      {0x0085, "DF_G726"},
      {0x0086, "DF_GSM610"},
      {0x0088, "ISIAUDIO"},
      {0x0089, "ONLIVE"},
      {0x008A, "MULTITUDE_FT_SX20"},
      {0x008B, "INFOCOM_ITS_G721_ADPCM"},
      {0x008C, "CONVEDIA_G729"},
      {0x008D, "CONGRUENCY"},
      {0x0091, "SBC24"},
      {0x0092, "DOLBY_AC3_SPDIF"},
      {0x0093, "MEDIASONIC_G723"},
      {0x0094, "PROSODY_8KBPS"},
      {0x0097, "ZYXEL_ADPCM"},
      {0x0098, "PHILIPS_LPCBB"},
      {0x0099, "PACKED"},
      {0x00A0, "MALDEN_PHONYTALK"},
      {0x00A1, "RACAL_RECORDER_GSM"},
      {0x00A2, "RACAL_RECORDER_G720_A"},
      {0x00A3, "RACAL_RECORDER_G723_1"},
      {0x00A4, "RACAL_RECORDER_TETRA_ACELP"},
      {0x00B0, "NEC_AAC"},
      {0x00FF, "RAW_AAC1"},
      {0x0100, "RHETOREX_ADPCM"},
      {0x0101, "IRAT"},
      {0x0111, "VIVO_G723"},
      {0x0112, "VIVO_SIREN"},
      {0x0120, "PHILIPS_CELP"},
      {0x0121, "PHILIPS_GRUNDIG"},
      {0x0123, "DIGITAL_G723"},
      {0x0125, "SANYO_LD_ADPCM"},
      {0x0130, "SIPROLAB_ACEPLNET"},
      {0x0131, "SIPROLAB_ACELP4800"},
      {0x0132, "SIPROLAB_ACELP8V3"},
      {0x0133, "SIPROLAB_G729"},
      {0x0134, "SIPROLAB_G729A"},
      {0x0135, "SIPROLAB_KELVIN"},
      {0x0136, "VOICEAGE_AMR"},
      {0x0140, "G726ADPCM"},
      {0x0141, "DICTAPHONE_CELP68"},
      {0x0142, "DICTAPHONE_CELP54"},
      {0x0150, "QUALCOMM_PUREVOICE"},
      {0x0151, "QUALCOMM_HALFRATE"},
      {0x0155, "TUBGSM"},
      {0x0160, "MSAUDIO1"},
      {0x0161, "WMAUDIO2"},
      {0x0162, "WMAUDIO3"},
      {0x0163, "WMAUDIO_LOSSLESS"},
      {0x0164, "WMASPDIF"},
      {0x0170, "UNISYS_NAP_ADPCM"},
      {0x0171, "UNISYS_NAP_ULAW"},
      {0x0172, "UNISYS_NAP_ALAW"},
      {0x0173, "UNISYS_NAP_16K"},
      {0x0174, "SYCOM_ACM_SYC008"},
      {0x0175, "SYCOM_ACM_SYC701_G726L"},
      {0x0176, "SYCOM_ACM_SYC701_CELP54"},
      {0x0177, "SYCOM_ACM_SYC701_CELP68"},
      {0x0178, "KNOWLEDGE_ADVENTURE_ADPCM"},
      {0x0180, "FRAUNHOFER_IIS_MPEG2_AAC"},
      {0x0190, "DTS_DS"},
      {0x0200, "CREATIVE_ADPCM"},
      {0x0202, "CREATIVE_FASTSPEECH8"},
      {0x0203, "CREATIVE_FASTSPEECH10"},
      {0x0210, "UHER_ADPCM"},
      {0x0215, "ULEAD_DV_AUDIO"},
      {0x0216, "ULEAD_DV_AUDIO_1"},
      {0x0220, "QUARTERDECK"},
      {0x0230, "ILINK_VC"},
      {0x0240, "RAW_SPORT"},
      {0x0241, "ESST_AC3"},
      {0x0249, "GENERIC_PASSTHRU"},
      {0x0250, "IPI_HSX"},
      {0x0251, "IPI_RPELP"},
      {0x0260, "CS2"},
      {0x0270, "SONY_SCX"},
      {0x0271, "SONY_SCY"},
      {0x0272, "SONY_ATRAC3"},
      {0x0273, "SONY_SPC"},
      {0x0280, "TELUM_AUDIO"},
      {0x0281, "TELUM_IA_AUDIO"},
      {0x0285, "NORCOM_VOICE_SYSTEMS_ADPCM"},
      {0x0300, "FM_TOWNS_SND"},
      {0x0350, "MICRONAS"},
      {0x0351, "MICRONAS_CELP833"},
      {0x0400, "BTV_DIGITAL"},
      {0x0401, "INTEL_MUSIC_CODER"},
      {0x0402, "INDEO_AUDIO"},
      {0x0450, "QDESIGN_MUSIC"},
      {0x0500, "ON2_VP7_AUDIO"},
      {0x0501, "ON2_VP6_AUDIO"},
      {0x0680, "VME_VMPCM"},
      {0x0681, "TPC"},
      {0x08AE, "LIGHTWAVE_LOSSLESS"},
      {0x1000, "OLIGSM"},
      {0x1001, "OLIADPCM"},
      {0x1002, "OLICELP"},
      {0x1003, "OLISBC"},
      {0x1004, "OLIOPR"},
      {0x1100, "LH_CODEC"},
      {0x1101, "LH_CODEC_CELP"},
      {0x1102, "LH_CODEC_SBC8"},
      {0x1103, "LH_CODEC_SBC12"},
      {0x1104, "LH_CODEC_SBC16"},
      {0x1400, "NORRIS"},
      {0x1401, "ISIAUDIO_2"},
      {0x1500, "SOUNDSPACE_MUSICOMPRESS"},
      {0x1600, "MPEG_ADTS_AAC"},
      {0x1601, "MPEG_RAW_AAC"},
      {0x1602, "MPEG_LOAS"},
      {0x1608, "NOKIA_MPEG_ADTS_AAC"},
      {0x1609, "NOKIA_MPEG_RAW_AAC"},
      {0x160A, "VODAFONE_MPEG_ADTS_AAC"},
      {0x160B, "VODAFONE_MPEG_RAW_AAC"},
      {0x1610, "MPEG_HEAAC"},
      {0x181C, "VOXWARE_RT24_SPEECH"},
      {0x1971, "SONICFOUNDRY_LOSSLESS"},
      {0x1979, "INNINGS_TELECOM_ADPCM"},
      {0x1C07, "LUCENT_SX8300P"},
      {0x1C0C, "LUCENT_SX5363S"},
      {0x1F03, "CUSEEME"},
      {0x1FC4, "NTCSOFT_ALF2CM_ACM"},
      {0x2000, "DVM"},
      {0x2001, "DTS2"},
      {0x3313, "MAKEAVIS"},
      {0x4143, "DIVIO_MPEG4_AAC"},
      {0x4201, "NOKIA_ADAPTIVE_MULTIRATE"},
      {0x4243, "DIVIO_G726"},
      {0x434C, "LEAD_SPEECH"},
      {0x564C, "LEAD_VORBIS"},
      {0x5756, "WAVPACK_AUDIO"},
      {0x6C61, "ALAC"},
      {0x674F, "OGG_VORBIS_MODE_1"},
      {0x6750, "OGG_VORBIS_MODE_2"},
      {0x6751, "OGG_VORBIS_MODE_3"},
      {0x676F, "OGG_VORBIS_MODE_1_PLUS"},
      {0x6770, "OGG_VORBIS_MODE_2_PLUS"},
      {0x6771, "OGG_VORBIS_MODE_3_PLUS"},
      {0x7000, "3COM_NBX"},
      {0x704F, "OPUS"},
      {0x706D, "FAAD_AAC"},
      {0x7361, "AMR_NB"},
      {0x7362, "AMR_WB"},
      {0x7363, "AMR_WP"},
      {0x7A21, "GSM_AMR_CBR"},
      {0x7A22, "GSM_AMR_VBR_SID"},
      {0xA100, "COMVERSE_INFOSYS_G723_1"},
      {0xA101, "COMVERSE_INFOSYS_AVQSBC"},
      {0xA102, "COMVERSE_INFOSYS_SBC"},
      {0xA103, "SYMBOL_G729_A"},
      {0xA104, "VOICEAGE_AMR_WB"},
      {0xA105, "INGENIENT_G726"},
      {0xA106, "MPEG4_AAC"},
      {0xA107, "ENCORE_G726"},
      {0xA108, "ZOLL_ASAO"},
      {0xA109, "SPEEX_VOICE"},
      {0xA10A, "VIANIX_MASC"},
      {0xA10B, "WM9_SPECTRUM_ANALYZER"},
      {0xA10C, "WMF_SPECTRUM_ANAYZER"},
      {0xA10D, "GSM_610"},
      {0xA10E, "GSM_620"},
      {0xA10F, "GSM_660"},
      {0xA110, "GSM_690"},
      {0xA111, "GSM_ADAPTIVE_MULTIRATE_WB"},
      {0xA112, "POLYCOM_G722"},
      {0xA113, "POLYCOM_G728"},
      {0xA114, "POLYCOM_G729_A"},
      {0xA115, "POLYCOM_SIREN"},
      {0xA116, "GLOBAL_IP_ILBC"},
      {0xA117, "RADIOTIME_TIME_SHIFT_RADIO"},
      {0xA118, "NICE_ACA"},
      {0xA119, "NICE_ADPCM"},
      {0xA11A, "VOCORD_G721"},
      {0xA11B, "VOCORD_G726"},
      {0xA11C, "VOCORD_G722_1"},
      {0xA11D, "VOCORD_G728"},
      {0xA11E, "VOCORD_G729"},
      {0xA11F, "VOCORD_G729_A"},
      {0xA120, "VOCORD_G723_1"},
      {0xA121, "VOCORD_LBC"},
      {0xA122, "NICE_G728"},
      {0xA123, "FRACE_TELECOM_G729"},
      {0xA124, "CODIAN"},
      {0xF1AC, "FLAC"},
  };
  // A linear search that returns the first row with the tag.
  for (const auto& row : kNames)
    if (row.tag == format_tag) return row.name;
  return "Unknown";
}

void AddKeyValueItems(const char* text, MetadataItemArray* items) {
  if (!text || !items) return;
  TOwnedList<PString> lines;
  // Splits at carriage returns and line feeds. The list owns the lines, so the pointers taken
  // below last as long as it does.
  PString(text).Tokenize(lines, '\r', '\n');
  for (int32_t i = 0; i < lines.CountItems(); i++) {
    const char* line = lines.ItemAt(i)->Text();
    const char* eq = strchr(line, '=');
    // Lines without '=' and lines with nothing before it are skipped. "A=b=c" gives the key "A"
    // and the value "b=c"; "A=" gives an empty value.
    if (!eq || eq == line) continue;
    MetadataItem item;
    const std::string key(line, eq);
    item.SetString(key.c_str(), eq + 1, kText);
    // As in Items::Text, the text is freed only when the array did not take it.
    if (!items->Append(item)) free(const_cast<char*>(item.value.text));
  }
}

int32_t ExtractAudioMetadata(const char* path, MetadataItem** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  LogExtractorStart("ExtractAudioMetadata", path);
  // One open serves the content check and every MP3 read; the other
  // formats' libraries open the file themselves.
  const platform::FileHandle file = platform::OpenFile(path, 0);
  uint8_t head[kAudioContentBytes] = {};
  // A file that cannot be opened has a length of -1, so the content check knows that head holds no
  // bytes.
  const int64_t got =
      file == platform::kInvalidFile ? -1 : platform::ReadFileAt(file, 0, head, sizeof head);
  AudioDecoderKind order[5];
  // Both the name and the content have a say in the order, so a file with the wrong extension can
  // still reach its proper reader.
  const int32_t tries =
      AudioDecoderOrder(AudioDecoderForName(path), order, AudioDecoderForHead(head, got));
  int32_t result = -1;
  for (int32_t i = 0; i < tries; i++) {
    // New for each try: a reader may add items and then fail, as FlacItems can, and those must not
    // mix with the next format's.
    Items items;
    items.array.Reserve(1);
    bool opened = false;
    switch (order[i]) {
      case kDecoderWav:
        opened = WavItems(path, items);
        break;
      case kDecoderAiff:
        opened = AiffItems(path, items);
        break;
      case kDecoderMp3:
        opened = Mp3Items(file, items);
        break;
      case kDecoderFlac:
        opened = FlacItems(path, items);
        break;
      case kDecoderOgg:
        opened = OggItems(path, items);
        break;
      // A kind without a reader here leaves opened false, and the loop goes on to the next.
      default:
        break;
    }
    if (opened) {
      // Hands the items over to the caller through out and count. If no reader succeeds, the
      // result stays -1, with the null pointer and zero count set at the start.
      result = items.array.Detach(out, count);
      break;
    }
  }
  platform::CloseFile(file);
  return result;
}
