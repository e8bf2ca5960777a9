/*
 * Answers which MIME type a file name stands for, how that type is described and which generic
 * icon it has, using the shared MIME database in the user's and system's data folders. One
 * MimeDatabase is built on first use and fills its tables from the globs2 and generic-icons files;
 * a type's XML file is read only when its description is first asked for. Lookups try the whole
 * name, then its suffixes from longest to shortest. The tables stay unchanged after construction,
 * while the two description caches grow under a mutex. The icon theme search uses none of this and
 * looks at the disk on each call.
 */
#include "platform/MimeTypes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/FileSystem.h"

namespace platform {

namespace {

// The weight starts below zero so that even a glob of weight 0 replaces the blank entry that a
// first map lookup creates.
struct GlobHit {
  int weight = -1;
  std::string type;
};

// Folds ASCII letters only, whatever the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// The user's folder comes first, then the system ones in their listed order. Callers rely on this
// order to let an earlier folder win.
std::vector<std::string> DataFolders() {
  std::vector<std::string> dirs{UserDataFolder()};
  const char* env = getenv("XDG_DATA_DIRS");
  std::string list = (env && *env) ? env : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    // Empty parts are skipped: "/a::/b" gives "/a" and "/b".
    if (colon > start) dirs.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return dirs;
}

// Works in a single pass, so a resolved character is not looked at again: "&amp;lt;" becomes
// "&lt;", not "<". An ampersand that starts none of the five entities is copied as it is.
std::string UnescapeXmlEntities(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      static const struct {
        const char* entity;
        char ch;
      } kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& e : kEntities) {
        size_t len = strlen(e.entity);
        if (s.compare(i, len, e.entity) == 0) {
          r += e.ch;
          // The loop's own step passes the last character of the entity.
          i += len - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    r += s[i];
  }
  return r;
}

// A database file whole, in one read: the first window's rows wait for the
// tables, which took 2.1 ms read line by line through a stream, 1.5 so.
std::string ReadDatabaseFile(const std::string& path) {
  constexpr off_t kMaxBytes = off_t(16) << 20;
  std::string bytes;
  // Not blocking: a pipe put in a data folder is no file, and is not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return bytes;
  struct stat status;
  // Checked on the open descriptor, so the answer is about the very file that is read. Anything
  // but a regular file of at most 16 MiB counts as empty.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxBytes) {
    bytes.resize(size_t(status.st_size));
    const int64_t got = ReadFile(fd, bytes.data(), int64_t(bytes.size()));
    // Cuts the buffer to what was really read, so no zero bytes are left at the end if the file
    // shrank meanwhile.
    bytes.resize(got > 0 ? size_t(got) : 0);
  }
  close(fd);
  return bytes;
}

// Calls `line` for each line of `text` without its newline, as reading it
// line by line would.
template <typename Line>
void ForEachLine(std::string_view text, Line&& line) {
  // Blank lines inside the text are passed on, but a final newline adds none: "a\n\nb\n" gives
  // "a", "" and "b".
  while (!text.empty()) {
    const size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The views point into the line that was split and are valid only as long as its text is.
struct GlobFields {
  int weight = 0;
  std::string_view type, glob;
  bool case_sensitive = false;
};

// "50:image/png:*.png" has its colons at 2 and 12, giving weight 50, type "image/png" and glob
// "*.png". Flags are optional, and a weight that is no number reads as 0. Nothing is written to
// `out` when the answer is false.
bool SplitGlobLine(std::string_view line, GlobFields* out) {
  if (line.empty() || line[0] == '#') return false;
  const size_t a = line.find(':');
  if (a == std::string_view::npos) return false;
  const size_t b = line.find(':', a + 1);
  if (b == std::string_view::npos) return false;
  const size_t c = line.find(':', b + 1);
  out->weight = atoi(std::string(line.substr(0, a)).c_str());
  out->type = line.substr(a + 1, b - a - 1);
  out->glob = line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1);
  out->case_sensitive =
      c != std::string_view::npos && line.find("cs", c + 1) != std::string_view::npos;
  return true;
}

bool SplitGenericIconLine(std::string_view line, std::string_view* type, std::string_view* icon) {
  const size_t colon = line.find(':');
  // The colon test comes first: a line with a colon is not empty, so its first character may be
  // read.
  if (colon == std::string_view::npos || line[0] == '#') return false;
  *type = line.substr(0, colon);
  *icon = line.substr(colon + 1);
  return true;
}

// Holds the glob tables, the generic icons and the description caches. Type and GenericIcon read
// only the fixed tables; Describe also fills the caches and so takes the mutex.
class MimeDatabase {
 public:
  MimeDatabase() {
    folders_ = DataFolders();
    for (const auto& dir : folders_) LoadGlobs(dir + "/mime/globs2");
    for (const auto& dir : folders_) LoadGenericIcons(dir + "/mime/generic-icons");
  }

  // The tables are filled once, in the constructor: reading needs no lock.
  std::string Type(const char* name) {
    auto n = names_.find(Lower(name));
    if (n != names_.end()) return n->second.type;
    return TypeOf(name);
  }

  std::string GenericIcon(const std::string& type) {
    auto it = generic_icons_.find(type);
    return it == generic_icons_.end() ? std::string() : it->second;
  }

  std::string Describe(const char* name) {
    // Whole names ("Makefile", "CMakeLists.txt") come before extensions.
    auto n = names_.find(Lower(name));
    // Guards both caches and stays held while a type's XML file is read, so other callers of
    // Describe wait for it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (n != names_.end()) return CachedComment(n->second.type);
    const char* dot = name[0] ? strchr(name + 1, '.') : nullptr;
    if (!dot) return {};
    // The key runs from the first dot after the first character, ".tar.gz" for "a.tar.gz". Its
    // case is kept because some globs are case-sensitive.
    std::string key(dot);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    std::string type = TypeOf(name);
    std::string text = type.empty() ? std::string() : CachedComment(type);
    // An empty text is stored too, so an unknown suffix is searched for only once.
    cache_.emplace(key, text);
    return text;
  }

 private:
  // Keeps the heavier glob for a key. On equal weights the earlier one stays, which favours the
  // user's folder because it is loaded first.
  static void Keep(std::unordered_map<std::string, GlobHit>& map, std::string key, int weight,
                   std::string_view type) {
    GlobHit& hit = map[std::move(key)];
    if (weight > hit.weight) {
      hit.weight = weight;
      hit.type.assign(type);
    }
  }

  void LoadGlobs(const std::string& path) {
    const std::string text = ReadDatabaseFile(path);
    ForEachLine(text, [this](std::string_view line) {
      GlobFields parsed;
      if (!SplitGlobLine(line, &parsed)) return;
      const std::string_view glob = parsed.glob;
      // "*.tar.gz" is stored as the suffix "tar.gz" and "Makefile" as a whole name. Patterns with
      // other wildcards, such as "*~", go into no table.
      if (glob.size() > 2 && glob[0] == '*' && glob[1] == '.' &&
          glob.find_first_of("*?[", 1) == std::string_view::npos) {
        const std::string_view ext = glob.substr(2);
        if (parsed.case_sensitive)
          Keep(ext_exact_, std::string(ext), parsed.weight, parsed.type);
        else
          Keep(ext_, Lower(ext), parsed.weight, parsed.type);
      } else if (!glob.empty() && glob.find_first_of("*?[") == std::string_view::npos) {
        Keep(names_, Lower(glob), parsed.weight, parsed.type);
      }
    });
  }

  void LoadGenericIcons(const std::string& path) {
    const std::string text = ReadDatabaseFile(path);
    ForEachLine(text, [this](std::string_view line) {
      std::string_view type, icon;
      if (SplitGenericIconLine(line, &type, &icon))
        generic_icons_.emplace(std::string(type), std::string(icon));
    });
  }

  // The caller must hold mutex_, as Describe does.
  std::string CachedComment(const std::string& type) {
    auto it = comments_.find(type);
    if (it != comments_.end()) return it->second;
    std::string text = Comment(type);
    comments_.emplace(type, text);
    return text;
  }

  std::string TypeOf(const char* name) {
    // The longest matching suffix wins: "a.tar.gz" is a compressed archive, not a
    // plain gzip file. A leading dot alone (".profile") is no extension.
    for (const char* p = name[0] ? strchr(name + 1, '.') : nullptr; p; p = strchr(p + 1, '.')) {
      std::string ext(p + 1);
      // A name that ends in a dot has no suffix left to try.
      if (ext.empty()) break;
      // For one suffix the exact case goes before the folded one, yet a longer folded match still
      // beats a shorter exact one.
      auto e = ext_exact_.find(ext);
      if (e != ext_exact_.end()) return e->second.type;
      auto f = ext_.find(Lower(ext));
      if (f != ext_.end()) return f->second.type;
    }
    return {};
  }

  std::string Comment(const std::string& type) {
    // The type comes from a database file and becomes part of a path, so one that could climb out
    // of the mime folder is refused.
    if (type.find("..") != std::string::npos) return {};
    for (const auto& dir : folders_) {
      std::string comment = MimeCommentOfXml(ReadDatabaseFile(dir + "/mime/" + type + ".xml"));
      // The first folder with a comment for the type wins; a missing or unreadable file just
      // passes the search on to the next.
      if (!comment.empty()) return comment;
    }
    return {};
  }

  std::vector<std::string> folders_;
  std::unordered_map<std::string, GlobHit> ext_, ext_exact_, names_;
  std::unordered_map<std::string, std::string> generic_icons_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> cache_;     // name suffix -> text
  std::unordered_map<std::string, std::string> comments_;  // MIME type -> text
};

}  // namespace

// Copies the fields out of the line, so the result outlives it; `out` is untouched when the line
// is refused.
bool ParseMimeGlobLine(const std::string& line, MimeGlobLine* out) {
  GlobFields fields;
  if (!SplitGlobLine(line, &fields)) return false;
  out->weight = fields.weight;
  out->type.assign(fields.type);
  out->glob.assign(fields.glob);
  out->case_sensitive = fields.case_sensitive;
  return true;
}

bool ParseGenericIconLine(const std::string& line, std::string* type, std::string* icon) {
  std::string_view t, i;
  if (!SplitGenericIconLine(line, &t, &i)) return false;
  type->assign(t);
  icon->assign(i);
  return true;
}

std::string MimeCommentOfXml(const std::string& xml) {
  // The untranslated comment is the one without an xml:lang attribute.
  size_t start = xml.find("<comment>");
  if (start == std::string::npos) return {};
  // Steps over the nine characters of "<comment>".
  start += 9;
  const size_t end = xml.find("</comment>", start);
  if (end == std::string::npos) return {};
  return UnescapeXmlEntities(xml.substr(start, end - start));
}

namespace {

// Built by the first caller while others wait. Later changes to the database or its environment
// variables are not seen until the process starts again.
MimeDatabase& Database() {
  static MimeDatabase db;
  return db;
}

}  // namespace

std::string MimeDescriptionForName(const char* name) {
  if (!name || !*name) return {};
  return Database().Describe(name);
}

std::string MimeTypeForName(const char* name) {
  if (!name || !*name) return {};
  return Database().Type(name);
}

std::string MimeGenericIconName(const std::string& type) {
  return Database().GenericIcon(type);
}

std::string IconThemeFile(const std::string& icon_name, const char* context, int size) {
  // The name becomes a file name inside a theme folder, so it may hold no slash and start with no
  // dot.
  if (icon_name.empty() || icon_name.find('/') != std::string::npos || icon_name[0] == '.')
    return {};
  // Must stay in ascending order: the search below takes the first size that is large enough and
  // otherwise the last one seen.
  static const int kSizes[] = {8, 16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
  // Read from the environment each time, as the MIME database is not: a
  // few variables beside the stat calls below, and a changed HOME counts.
  std::vector<std::string> folders{HomeFolder() + "/.icons"};
  for (const std::string& dir : DataFolders()) folders.push_back(dir + "/icons");
  for (const char* theme : {"Adwaita", "hicolor"}) {
    for (const std::string& root : folders) {
      // A theme folder that is not there holds none of the sizes: one look
      // instead of one a size, for each name the first window's rows ask.
      const std::string theme_folder = root + "/" + theme;
      struct stat status;
      if (stat(theme_folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      std::string largest;
      for (int n : kSizes) {
        const std::string path = theme_folder + "/" + std::to_string(n) + "x" + std::to_string(n) +
                                 "/" + context + "/" + icon_name + ".png";
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // The smallest size at least as large as asked wins at once.
        if (n >= size) return path;
        // With 16 and 48 present, asking for 24 returns 48 above, while asking for 64 ends the
        // loop with 48 here.
        largest = path;
      }
      // A picture that is too small still ends the search, even if a later folder or theme has a
      // larger one.
      if (!largest.empty()) return largest;
    }
  }
  return {};
}

}  // namespace platform
