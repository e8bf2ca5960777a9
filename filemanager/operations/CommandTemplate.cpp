/*
 * Turns a command template and a list of files into an argument list. ExpandCommandTemplate splits
 * the template first and then expands each part by itself, once per file for a part holding
 * {files} and once otherwise. ExpandArgument works through the caller's `more` or through
 * ExpandTokens, and both routes take file values from TokenValue, so a token means the same in
 * each.
 */
#include "filemanager/operations/detail/CommandTemplate.h"

#include <cstring>

#include "framework/app/PCommandLine.h"

namespace {

// The leaf's extension starts at its last dot (a leading dot is part of the
// name, as in ".profile"); -1 when it has none.
int32_t ExtensionStart(const PString& path) {
  const char* text = path.Text();
  int32_t length = path.Length();
  int32_t leaf = 0;
  for (int32_t i = 0; i < length; i++)
    if (text[i] == '/') leaf = i + 1;
  for (int32_t i = length - 1; i > leaf; i--)
    if (text[i] == '.') return i;
  return -1;
}

PString WithoutExtension(const PString& path) {
  int32_t dot = ExtensionStart(path);
  PString result(path);
  // For "/music/song.wav" the length is 15 and the dot is at 11, so the last 4 characters go, the
  // dot among them.
  if (dot >= 0) result.RemoveLast(path.Length() - dot);
  return result;
}

PString LeafOf(const PString& path) {
  return path.AfterLast('/');
}

PString FolderOf(const PString& path) {
  PString folder = path.BeforeLast('/', false, true);
  if (folder.Length() == 0 && path.FirstChar() == '/') folder = "/";
  return folder;
}

// The values index kTokenNames, so both must keep the same order; kNoToken stays last because it
// also ends the loops over the names.
enum FileToken { kFileNameNoExt, kFileNoExt, kFileName, kFilePath, kFiles, kFile, kNoToken };

constexpr const char* kTokenNames[] = {"filenamenoext", "filenoext", "filename",
                                       "filepath",      "files",     "file"};

// The token that the text starts with ("{file}", letter case ignored).
FileToken TokenAt(const char* p, size_t* length) {
  if (*p != '{') return kNoToken;
  for (int t = 0; t < kNoToken; t++) {
    const size_t n = strlen(kTokenNames[t]);
    // The closing brace must follow at once, so "{filename}" is not taken for "{file}". It is read
    // only after n characters have matched, which keeps the read within the text. For "{file}" n
    // is 4 and the length becomes 6.
    if (CompareNoCaseN(p + 1, kTokenNames[t], int32_t(n)) == 0 && p[1 + n] == '}') {
      *length = n + 2;
      return FileToken(t);
    }
  }
  return kNoToken;
}

FileToken TokenNamed(const char* name) {
  for (int t = 0; t < kNoToken; t++)
    if (CompareNoCase(name, kTokenNames[t]) == 0) return FileToken(t);
  return kNoToken;
}

// The value of a token; false for {files} outside a files expansion.
bool TokenValue(FileToken token, const PString& file, const PString* each_file, PString& value) {
  switch (token) {
    case kFileNameNoExt:
      value = WithoutExtension(LeafOf(file));
      return true;
    case kFileNoExt:
      value = WithoutExtension(file);
      return true;
    case kFileName:
      value = LeafOf(file);
      return true;
    case kFilePath:
      value = FolderOf(file);
      return true;
    case kFiles:
      if (!each_file) return false;
      value = *each_file;
      return true;
    case kFile:
      value = file;
      return true;
    default:
      return false;
  }
}

// One pass over the argument: inserted values are never scanned again, so a
// file named "{file}.txt" stays as it is.
PString ExpandTokens(const PString& arg, const PString& file, const PString* each_file) {
  if (!arg.ContainsChar('{')) return arg;
  PString out;
  const char* p = arg.Text();
  while (*p) {
    size_t length = 0;
    PString value;
    if (TokenValue(TokenAt(p, &length), file, each_file, value)) {
      out += value;
      p += length;
    } else {
      out.AppendChar(*p++);
    }
  }
  return out;
}

PString ExpandArgument(const PString& arg, const PString& file, const PString* each_file,
                       const ArgumentTemplate& more) {
  PString out;
  if (more && arg.ContainsChar('{')) {
    out = more(arg, [&](const char* token, PString& value) {
      return TokenValue(TokenNamed(token), file, each_file, value);
    });
  } else {
    out = ExpandTokens(arg, file, each_file);
  }
  // A leading value that a program could read as an option.
  size_t length = 0;
  PString lead;
  // Only a value at the very start counts: "{file}" with "-v.wav" becomes "./-v.wav", while an
  // option written in the template, as in "-o{file}", keeps its dash.
  if (TokenValue(TokenAt(arg.Text(), &length), file, each_file, lead) && lead.FirstChar() == '-' &&
      out.FirstChar() == '-')
    out = PString("./") + out;
  return out;
}

}  // namespace

bool UsesAllFiles(const PString& command_template) {
  return command_template.ContainsCase("{files}", false);
}

void ExpandCommandTemplate(const PString& command_template, const PStringList& files,
                           PStringList& args, const ArgumentTemplate& more) {
  PStringList parts;
  SplitArguments(command_template.Text(), parts);
  // With no files, the single-file tokens expand to empty text but their argument stays, whereas
  // an argument with {files} is dropped, as its loop runs zero times.
  const PString* first = files.ItemAt(0);
  const PString empty;
  const PString& file = first ? *first : empty;
  for (int32_t i = 0; i < parts.CountItems(); i++) {
    const PString& part = *parts.ItemAt(i);
    if (UsesAllFiles(part)) {
      for (int32_t f = 0; f < files.CountItems(); f++)
        args.AddItem(new PString(ExpandArgument(part, file, files.ItemAt(f), more)));
      continue;
    }
    args.AddItem(new PString(ExpandArgument(part, file, nullptr, more)));
  }
}
