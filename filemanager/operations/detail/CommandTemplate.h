#pragma once

#include <functional>

#include "filemanager/model/TextTemplate.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Command lines are never handed to a shell: a stored command line is split
// into arguments first (SplitArguments), and file names are put into the
// arguments afterwards, so that whatever a name holds (blanks, quotes,
// "$(...)", braces, "|", line breaks) it stays inside its one argument and
// is never read as template text.

// True when the text holds the token "{files}". File tokens are matched
// ignoring letter case, here and in ExpandCommandTemplate alike.
bool UsesAllFiles(const PString& command_template);

// Expands the display-template tokens of one argument for the file (the tag
// and entry tokens of the folder store), with `file_tokens` answering the
// file tokens first; see ExpandFileTemplate.
using ArgumentTemplate =
    std::function<PString(const PString& argument, const OwnTokenFunction& file_tokens)>;

// Expands the file tokens of a verb's command line for the given files:
//   {file}           the path                 /music/song.wav
//   {filenoext}      the path without its extension   /music/song
//   {filename}       the name                 song.wav
//   {filenamenoext}  the name without extension   song
//   {filepath}       the folder               /music
//   {files}          every path: an argument holding it is repeated once per file
// The single-file tokens take the first file. Values go in raw (no quotes)
// and are never scanned again. Quotes written around tokens in the template
// only group, as they always did. An argument that begins with a value that
// is no absolute path and begins with "-" gets "./" before it, so the program
// cannot take a file named "--output=x" for an option.
// `more`, when given, expands each argument holding a "{" as a display
// template of the file, the template first and the file values last.
void ExpandCommandTemplate(const PString& command_template, const PStringList& files,
                           PStringList& args, const ArgumentTemplate& more = nullptr);
