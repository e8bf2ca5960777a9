/*
 * Runs ffmpeg and ffprobe as child processes to get a thumbnail and a metadata list for a video
 * file, and offers both jobs through a table of extractor records. Both go through RunTool, which
 * looks the program up in the configured folder or on PATH and limits its running time. For a
 * thumbnail, ffmpeg writes one JPEG into a private temporary folder, and the checked bytes are
 * returned behind an 8-byte header. For metadata, ffprobe's flat output is split into lines, the
 * key mappers turn these into items of one array, and summary items built from the captured stream
 * values follow at the end.
 */
#include "extractors/VideoExtractors.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "extractors/ImageExtractors.h"
#include "framework/storage/FileHelpers.h"
#include "framework/support/FourCC.h"
#include "graphics/codecs/ImageDecoding.h"
#include "platform/ChildProcess.h"
#include "platform/TemporaryFiles.h"
#include "platform/UserFolders.h"

namespace {

// Both extractor records share this list, so a file type added here is offered to the thumbnail
// and the metadata extractor alike.
constexpr const char* kVideoMasks =
    "*.asf;*.avi;*.flv;*.gxf;*.mov;*.mp4;*.mkv;*.mpg;*.mpeg;*.m2p;*.m2t;*.m4v;*.mxf;*.ps;*.ts;"
    "*.tsv;*.wmv;*.aac";

// ExtractVideoThumbnail reads these records by position: 0 is the height in lines, 1 the time in
// seconds. Reordering them would swap the two values without a compile error. The record with null
// text ends the list.
ExtractorOption gVideoOptions[] = {
    {"VALUEEDIT;Thumbnail vertical resolution;64;512;1;10;%d;lines",
     "Select the vertical resolution of the cached thumbnail image.",
     1,
     1,
     2,
     {.integer = 128}},
    {"VALUEEDIT;Thumbnail time;0;300;1;1;%d;seconds",
     "Select the time offset for thumbnail extraction.",
     2,
     1,
     2,
     {.integer = 0}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

// The functions are stored as void*, so the compiler cannot check their parameters against the way
// they are called. A changed signature here has to be matched by hand wherever the pointer is cast
// back. The all-null record marks the end of the table.
ExtractorDescriptor gVideoExtractors[] = {
    {"Video Extractor", nullptr, "Extracts thumbnail image", nullptr, kVideoMasks,
     kExtractorContent, kExtractorVersion1, reinterpret_cast<void*>(&ExtractVideoThumbnail),
     gVideoOptions},
    {"Video Metadata Extractor", nullptr,
     "Extracts {Video Format}, {Audio Format}, {Resolution}, {Width}, {Height}, {Duration}, "
     "{Sample Rate} and dozens of other metadata from video files",
     "Video: {Video Format}|Audio: {Audio Format}", kVideoMasks, kExtractorMetadata, 0x10000,
     reinterpret_cast<void*>(&ExtractVideoMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

// Guards gToolsFolder, which one thread may set while another is starting a tool.
std::mutex gFolderLock;
std::string gToolsFolder;

std::string ToolPath(const char* name) {
  std::string folder;
  {
    // The folder is copied under the lock and the lock is dropped at once, so the file system
    // lookups below do not hold up SetVideoToolsFolder.
    std::lock_guard<std::mutex> hold(gFolderLock);
    folder = gToolsFolder;
  }
  // PATH is searched only when no folder is set. With a folder set, a tool that is absent or not
  // executable there gives an empty path, and there is no fall back to PATH.
  if (folder.empty()) return platform::FindProgram(name);
  const std::string path = folder + "/" + name;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// The input as a plain file: names such as "concat:…" or "http:…" must not
// select another protocol.
std::string InputArgument(const char* path) {
  return std::string("file:") + path;
}

// True means that the tool was started and ended within the time limit. The exit status is not
// part of the answer, so callers judge success by the output text or by the file the tool should
// have written.
bool RunTool(const char* name, const std::vector<std::string>& args, std::string& output) {
  const std::string program = ToolPath(name);
  if (program.empty()) return false;
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return false;
  const platform::CapturedRun run = child.Finish(kVideoToolTimeoutMs, output);
  return !run.timed_out;
}

// The length test comes first, so a line shorter than the prefix is no match; an equal line is
// one.
bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The flat format puts string values in quotes and leaves numbers bare: "h264" loses its quotes,
// 1920 passes unchanged. One outer pair is removed, and escapes inside the text stay as they are.
// The size test keeps a lone quote from counting as both ends.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// "bit_rate" → "Bit Rate".
std::string Capitalised(std::string name) {
  // Underscores must become spaces before the second loop, since that loop starts a new word at
  // spaces alone.
  for (char& c : name)
    if (c == '_') c = ' ';
  bool start = true;
  for (char& c : name) {
    if (c == ' ') {
      start = true;
      continue;
    }
    // The uint8_t cast keeps bytes above 127 from reaching toupper and tolower as negative values,
    // which those functions do not accept.
    c = start ? char(toupper(uint8_t(c))) : char(tolower(uint8_t(c)));
    start = false;
  }
  return name;
}

// An empty value passes, because there is no character to reject; AddValue then stores it as the
// integer 0.
bool OnlyOf(const std::string& v, const char* allowed) {
  for (char c : v)
    if (!isdigit(uint8_t(c)) && !strchr(allowed, c)) return false;
  return true;
}

// Picks the item's type from the characters of the value, trying the narrowest first: "1920"
// becomes an integer, "12.48" a double and "30000/1001" a string. The two codes apply to the
// integer and the double case; strings get code 1.
void AddValue(MetadataItemArray& items, const std::string& name, const std::string& value,
              int16_t int_code, int16_t real_code) {
  // When the array cannot supply another item, this value is dropped and the remaining lines are
  // still processed.
  MetadataItem* item = items.Add();
  if (!item) return;
  if (OnlyOf(value, "+-"))
    item->SetInteger(name.c_str(), strtoll(value.c_str(), nullptr, 10), int_code);
  else if (OnlyOf(value, "+-."))
    item->SetDouble(name.c_str(), strtod(value.c_str(), nullptr), real_code);
  else
    item->SetString(name.c_str(), value.c_str(), 1);
}

// Splits at the first equals sign, so a value may contain more of them: title="a=b" gives the name
// title and the value a=b. A line without one is reported as false and skipped by the callers.
bool SplitLine(const std::string& rest, std::string& name, std::string& value) {
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) return false;
  name = rest.substr(0, eq);
  value = Unquote(rest.substr(eq + 1));
  return true;
}

// One entry of a rename table; a null `from` ends the table.
struct Rename {
  const char* from;
  const char* to;
};

// Handles one output line for one stream. With the prefix "streams.stream.0." the line
// streams.stream.0.width=1920 leaves width=1920, which is stored in the summary and also added as
// the item Width. Lines of other streams return at once, so the caller can pass in the whole
// output.
void MapStream(const std::string& line, const std::string& prefix, MetadataItemArray& items,
               ProbeSummary& summary, bool video) {
  if (!StartsWithNoCase(line, prefix)) return;
  std::string rest = line.substr(prefix.size());
  bool tag = false;
  // Tags lose their extra prefix here and are then filtered and renamed like plain fields. The
  // flag is kept so that the item's name can be marked as a tag at the end.
  if (StartsWithNoCase(rest, "tags.")) {
    rest = rest.substr(5);
    tag = true;
  }
  std::string name, value;
  if (!SplitLine(rest, name, value)) return;
  if (name.rfind("disposition.", 0) == 0) return;
  // The skip tests run on the raw ffprobe names, so they have to come before the renaming. The two
  // lists differ: language, for example, is dropped for video but kept for audio.
  static const char* const kVideoSkip[] = {"filename",
                                           "index",
                                           "codec_type",
                                           "codec_tag",
                                           "id",
                                           "language",
                                           "vendor_id",
                                           "handler_name",
                                           "film_grain",
                                           "refs",
                                           "nal_length_size",
                                           "nb_read_frames",
                                           "nb_read_packets",
                                           "extradata_size",
                                           "duration_ts",
                                           nullptr};
  static const char* const kAudioSkip[] = {"filename",
                                           "index",
                                           "codec_type",
                                           "codec_tag",
                                           "id",
                                           "vendor_id",
                                           "handler_name",
                                           "r_frame_rate",
                                           "nal_length_size",
                                           "nb_frames",
                                           "nb_read_frames",
                                           "nb_read_packets",
                                           "extradata_size",
                                           "start_time",
                                           "start_pts",
                                           "time_base",
                                           "avg_frame_rate",
                                           "duration_ts",
                                           nullptr};
  for (const char* const* s = video ? kVideoSkip : kAudioSkip; *s; s++)
    if (name == *s) return;
  // The summary takes its values under the raw names too, before the tables below change them.
  if (video) {
    if (name == "codec_name") summary.codec = value;
    if (name == "profile") summary.profile = value;
    if (name == "width") summary.width = value;
    if (name == "height") summary.height = value;
    if (name == "r_frame_rate") {
      summary.frame_rate = value;
      // ffprobe gives the rate as a fraction: 30000/1001 becomes "29.97" in the summary. A zero
      // denominator gives "0.00" instead of a division by zero. The item added below still carries
      // the fraction as text, because `value` itself is not changed.
      const size_t slash = value.find('/');
      if (slash != std::string::npos) {
        const float a = strtof(value.c_str(), nullptr);
        const float b = strtof(value.c_str() + slash + 1, nullptr);
        char text[64];
        snprintf(text, sizeof text, "%.2f", b != 0 ? double(a / b) : 0.0);
        summary.frame_rate = text;
      }
    }
  } else {
    if (name == "codec_name") summary.codec = value;
    if (name == "profile") summary.profile = value;
    if (name == "sample_rate") summary.sample_rate = value;
    if (name == "channel_layout") summary.channel_layout = value;
    if (name == "sample_fmt") summary.sample_format = value;
    if (name == "bit_rate") summary.bit_rate = strtof(value.c_str(), nullptr);
  }
  // The order of entries matters, because the loop goes on after a match and tests the new name
  // against later entries. r_frame_rate first becomes "frame rate", and the later entry turns that
  // into "video frame rate". Moving that later entry up would break the chain.
  static const Rename kVideoNames[] = {{"pix_fmt", "pixel format"},
                                       {"r_frame_rate", "frame rate"},
                                       {"nb_frames", "frames"},
                                       {"codec_name", "video codec"},
                                       {"codec_long_name", "video codec long name"},
                                       {"profile", "video codec profile"},
                                       {"codec_tag_string", "video codec_tag_string"},
                                       {"duration", "video duration"},
                                       {"start_time", "video start_time"},
                                       {"frame rate", "video frame rate"},
                                       {"bit_rate", "video bit rate"},
                                       {"max_bit_rate", "video max bit rate"},
                                       {"bits_per_raw_sample", "video bits_per_raw_sample"},
                                       {nullptr, nullptr}};
  static const Rename kAudioNames[] = {{"sample_fmt", "sample format"},
                                       {"nb_frames", "audio frames"},
                                       {"codec_name", "audio codec"},
                                       {"codec_long_name", "audio codec long name"},
                                       {"profile", "audio codec profile"},
                                       {"codec_tag_string", "audio codec_tag_string"},
                                       {"duration", "audio duration"},
                                       {"frame rate", "audio frame rate"},
                                       {"bit_rate", "audio bit rate"},
                                       {"max_bit_rate", "audio max bit rate"},
                                       {"bits_per_raw_sample", "audio bits_per_raw_sample"},
                                       {nullptr, nullptr}};
  for (const Rename* r = video ? kVideoNames : kAudioNames; r->from; r++)
    if (name == r->from) name = r->to;
  // From here on the name is in its display form, so the comparisons that choose codes must use
  // the capitalised spelling. bit_rate, for instance, has become "Video Bit Rate" by now.
  name = Capitalised(name);
  // The suffix keeps a tag apart from a field of the same name. It also means that a tagged
  // duration or bit rate no longer equals the names tested below and gets the general codes 2 and
  // 3.
  if (tag) name += video ? " (video tag)" : " (audio tag)";
  const char* rate = video ? "Video Bit Rate" : "Audio Bit Rate";
  const char* duration = video ? "Video Duration" : "Audio Duration";
  AddValue(items, name, value, name == rate ? 210 : 2,
           name == duration ? 67
           : name == rate   ? 211
                            : 3);
}

// A private folder for one run's frame, removed with whatever the tool left
// in it (a stopped tool leaves files of its own). The process id in the name
// lets a later start remove the folder of a process that died.
struct PrivateFolder {
  // Stays empty when the folder could not be made; users must test it before building a file name
  // from it.
  std::string path;
  PrivateFolder() {
    std::string pattern = platform::TemporaryFolder() + "/" + platform::kVideoFolderPrefix +
                          std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer. The path is
    // stored only on success, which leaves the destructor nothing to remove after a failure.
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~PrivateFolder() {
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
      // rmdir below needs an empty folder, so the entries go first. Flag 0 makes unlinkat remove
      // files and not directories, and resolving names against the open folder avoids building
      // paths.
      while (const dirent* entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
          unlinkat(dirfd(dir), entry->d_name, 0);
      closedir(dir);
    }
    rmdir(path.c_str());
  }
};

}  // namespace

// Returns the static table itself, so the pointer stays valid for the whole run and must not be
// freed.
ExtractorDescriptor* GetVideoExtractors() {
  return gVideoExtractors;
}

// Null counts as empty and brings back the search of PATH. A run that has already looked up its
// program is not affected.
void SetVideoToolsFolder(const char* folder) {
  std::lock_guard<std::mutex> hold(gFolderLock);
  gToolsFolder = folder ? folder : "";
}

std::vector<std::string> VideoThumbnailArguments(const char* path, int64_t height, int64_t seconds,
                                                 const std::string& output) {
  // The limits hold for any caller, whatever the option records allow. They also keep negative
  // numbers out of the unsigned conversions below.
  if (height < 32) height = 32;
  if (seconds < 0) seconds = 0;
  char at[32], scale[48];
  // 75 seconds become "00:01:15", and the option's maximum of 300 becomes "00:05:00". The hour
  // field is fixed at zero.
  snprintf(at, sizeof at, "00:%02u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
  snprintf(scale, sizeof scale, "scale=-1:%u", unsigned(height));
  // The order is significant to ffmpeg: -ss after -i applies to the output, so the input is
  // decoded up to that time. A width of -1 in the scale filter keeps the aspect ratio. -nostdin
  // and -y stop the tool from waiting for an answer.
  return {"-hide_banner", "-nostdin", "-y",  "-i", InputArgument(path), "-ss", at, "-frames:v", "1",
          "-vf",          scale,      output};
}

// Returns 0 with a malloc block in `blob` that the caller must free, or -1 with both outputs
// untouched. The block holds a 4-byte tag, width and height as 16-bit values, then the JPEG. A
// 5000-byte frame gives a size of 5008.
int32_t ExtractVideoThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  PrivateFolder folder;
  if (folder.path.empty()) return -1;
  const std::string frame = folder.path + "/out.jpg";
  std::string output;
  const bool ran = RunTool("ffmpeg",
                           VideoThumbnailArguments(path, gVideoOptions[0].wide.integer,
                                                   gVideoOptions[1].wide.integer, frame),
                           output);
  if (!ran || output.empty() || output.find("No such file or") != std::string::npos) return -1;
  // The stop flag may be null. It is looked at once, after the tool has ended and before the frame
  // is read.
  if (stop && *stop) return -1;
  // Only a file this run wrote counts: the folder was empty before it.
  void* bytes = nullptr;
  const int32_t n = ReadWholeFile(frame.c_str(), &bytes);
  if (n <= 0) {
    free(bytes);
    return -1;
  }
  // The frame is kept only when the preview will decode it: the checks of
  // every image the decoder reads, not only its header.
  ImageHeader header;
  // The size limit comes from the blob's header, whose width and height are signed 16-bit fields:
  // 32767 is the largest value they can hold.
  if (!ImageMayDecode(static_cast<const uint8_t*>(bytes), size_t(n), 4, &header) ||
      header.width > 32767 || header.height > 32767) {
    free(bytes);
    return -1;
  }
  auto* result = static_cast<uint8_t*>(malloc(size_t(n) + 8));
  if (!result) {
    free(bytes);
    return -1;
  }
  const uint32_t code = FrameworkTag("JPG ");
  const int16_t w16 = int16_t(header.width), h16 = int16_t(header.height);
  // The header fields are copied with memcpy in the machine's own byte order, so a reader must use
  // the same order.
  memcpy(result, &code, 4);
  memcpy(result + 4, &w16, 2);
  memcpy(result + 6, &h16, 2);
  memcpy(result + 8, bytes, size_t(n));
  free(bytes);
  *blob = result;
  *size = n + 8;
  return 0;
}

// Maps the lines about the whole file; stream lines fail the first test. Tags and plain fields
// share one path and get no suffix, unlike the stream tags in MapStream.
void MapProbeFormatKeys(const std::string& line, MetadataItemArray& items) {
  if (!StartsWithNoCase(line, "format.")) return;
  const std::string rest =
      StartsWithNoCase(line, "format.tags.") ? line.substr(12) : line.substr(7);
  std::string name, value;
  if (!SplitLine(rest, name, value)) return;
  if (name == "filename" || name == "probe_score") return;
  // These renames precede the capitalising, so "size" ends up as "Data Size", the spelling that
  // the code selection below looks for.
  if (name == "nb_streams")
    name = "streams";
  else if (name == "nb_programs")
    name = "programs";
  else if (name == "size")
    name = "data size";
  name = Capitalised(name);
  AddValue(items, name, value,
           name == "Data Size"  ? 34
           : name == "Bit Rate" ? 210
                                : 2,
           name == "Duration"   ? 67
           : name == "Bit Rate" ? 211
                                : 3);
}

void MapProbeVideoStream(const std::string& line, const std::string& prefix,
                         MetadataItemArray& items, ProbeSummary& summary) {
  MapStream(line, prefix, items, summary, true);
}

void MapProbeAudioStream(const std::string& line, const std::string& prefix,
                         MetadataItemArray& items, ProbeSummary& summary) {
  MapStream(line, prefix, items, summary, false);
}

// Makes several passes over the stored lines: one for the file's own keys, then for each stream
// one to find its type and one to map its fields. Items therefore appear in the order file,
// streams, summaries.
int32_t ExtractVideoMetadata(const char* path, MetadataItem** items, int32_t* count) {
  std::string output;
  const std::vector<std::string> args = {
      "-hide_banner", "-v",           "panic",         "-print_format",
      "flat",         "-show_format", "-show_streams", InputArgument(path)};
  if (!RunTool("ffprobe", args, output) || output.empty()) return -1;
  std::vector<std::string> lines;
  size_t start = 0;
  // The index runs one past the end so that a last line without a line break is still taken. Empty
  // pieces are skipped, which also covers the gap between the two characters of a CR LF pair.
  for (size_t i = 0; i <= output.size(); i++) {
    if (i == output.size() || output[i] == '\r' || output[i] == '\n') {
      if (i > start) lines.push_back(output.substr(start, i - start));
      start = i + 1;
    }
  }
  MetadataItemArray array;
  for (const std::string& line : lines) MapProbeFormatKeys(line, array);
  ProbeSummary video, audio;
  bool saw_video = false, saw_audio = false;
  // Looks at streams 0 to 7 and stops early once both a video and an audio stream have been found.
  // Subtitle or data streams use up an index but add nothing.
  for (unsigned i = 0; i < 8 && !(saw_video && saw_audio); i++) {
    char key[64], prefix[48];
    snprintf(key, sizeof key, "streams.stream.%u.codec_type=", i);
    // The closing dot matters: without it the prefix for stream 1 would also match the lines of
    // stream 10.
    snprintf(prefix, sizeof prefix, "streams.stream.%u.", i);
    const std::string* type = nullptr;
    for (const std::string& line : lines)
      if (StartsWithNoCase(line, key)) {
        type = &line;
        break;
      }
    // Stream numbers are consecutive, so the first one without a type line ends the search.
    if (!type) break;
    // The part before the equals sign contains neither word, so searching the whole line can only
    // hit the value.
    if (strcasestr(type->c_str(), "video")) {
      for (const std::string& line : lines) MapProbeVideoStream(line, prefix, array, video);
      saw_video = true;
    } else if (strcasestr(type->c_str(), "audio")) {
      for (const std::string& line : lines) MapProbeAudioStream(line, prefix, array, audio);
      saw_audio = true;
    }
  }
  if (saw_video) {
    // Gives text such as "h264 (High), 1920x1080, 29.97 FPS". A field that ffprobe did not report
    // leaves its place blank.
    const std::string format = video.codec + " (" + video.profile + "), " + video.width + "x" +
                               video.height + ", " + video.frame_rate + " FPS";
    if (MetadataItem* item = array.Add()) item->SetString("Video Format", format.c_str(), 1);
    const uint64_t w = strtoull(video.width.c_str(), nullptr, 10);
    const uint64_t h = strtoull(video.height.c_str(), nullptr, 10);
    // Width goes in the upper 32 bits and height in the lower 32, so 1920 by 1080 is stored as
    // 0x0000078000000438. The mask keeps a large height from spilling into the width.
    if (MetadataItem* item = array.Add())
      item->SetInteger("Resolution", int64_t(w << 32 | (h & 0xFFFFFFFFu)), 130);
    if (MetadataItem* item = array.Add()) item->SetString("Format", video.codec.c_str(), 1);
  }
  if (saw_audio) {
    char rate[32];
    // ffprobe reports bits per second, so 128000 is shown as "128.00 kb/s".
    snprintf(rate, sizeof rate, "%.2f kb/s", double(audio.bit_rate) / 1000.0);
    const std::string format = audio.codec + " (" + audio.profile + "), " + audio.sample_rate +
                               " Hz, " + audio.channel_layout + ", " + audio.sample_format + ", " +
                               rate;
    if (MetadataItem* item = array.Add()) item->SetString("Audio Format", format.c_str(), 1);
  }
  return array.Detach(items, count);
}
