#include "filemanager/operations/CommandTemplate.h"

#include <cstring>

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

// One pass over the argument: inserted values are never scanned again, so a
// file named "{file}.txt" stays as it is.
PString ExpandTokens(const PString& arg, const PString& file, const PString* each_file) {
  static const char* const kTokens[] = {"{filenamenoext}", "{filenoext}", "{filename}",
                                        "{filepath}",      "{files}",     "{file}"};
  if (!arg.ContainsChar('{')) return arg;
  const PString leaf = LeafOf(file);
  PString out;
  const char* p = arg.Text();
  while (*p) {
    int token = -1;
    if (*p == '{') {
      for (int t = 0; t < 6 && token < 0; t++)
        if (strncmp(p, kTokens[t], strlen(kTokens[t])) == 0) token = t;
    }
    if (token < 0 || (token == 4 && !each_file)) {
      out.AppendChar(*p++);
      continue;
    }
    switch (token) {
      case 0:
        out += WithoutExtension(leaf);
        break;
      case 1:
        out += WithoutExtension(file);
        break;
      case 2:
        out += leaf;
        break;
      case 3:
        out += FolderOf(file);
        break;
      case 4:
        out += *each_file;
        break;
      case 5:
        out += file;
        break;
    }
    p += strlen(kTokens[token]);
  }
  return out;
}

}  // namespace

void SplitCommandLine(const PString& text, PStringList& args) {
  const char* p = text.Text();
  const int32_t length = text.Length();
  int32_t i = 0;
  while (i < length) {
    while (i < length && (p[i] == ' ' || p[i] == '\t')) i++;
    if (i >= length) break;
    PString arg;
    while (i < length && p[i] != ' ' && p[i] != '\t') {
      char c = p[i++];
      if (c == '"' || c == '\'') {
        while (i < length && p[i] != c) arg.AppendChar(p[i++]);
        if (i < length) i++;  // the closing quote
      } else {
        arg.AppendChar(c);
      }
    }
    args.AddItem(new PString(arg));
  }
}

bool UsesAllFiles(const PString& command_template) {
  return command_template.ContainsCase("{files}", false);
}

void ExpandCommandTemplate(const PString& command_template, const PStringList& files,
                           PStringList& args, const std::function<PString(const PString&)>& more) {
  PStringList parts;
  SplitCommandLine(command_template, parts);
  const PString* first = files.ItemAt(0);
  const PString empty;
  const PString& file = first ? *first : empty;
  for (int32_t i = 0; i < parts.CountItems(); i++) {
    const PString& part = *parts.ItemAt(i);
    if (part.ContainsText("{files}")) {
      for (int32_t f = 0; f < files.CountItems(); f++) {
        PString arg = ExpandTokens(part, file, files.ItemAt(f));
        args.AddItem(new PString(more ? more(arg) : arg));
      }
      continue;
    }
    PString arg = ExpandTokens(part, file, nullptr);
    args.AddItem(new PString(more ? more(arg) : arg));
  }
}
