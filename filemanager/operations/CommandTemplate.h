#pragma once

#include <functional>

#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Command lines are never handed to a shell: a stored command line is split
// into arguments first, and file names are put into the arguments afterwards,
// so that whatever a name holds (blanks, quotes, "$(...)", line breaks) it
// stays inside its one argument.

// Splits a command-line text into arguments appended to `args`: blanks and
// tabs separate; double or single quotes group and are removed; "" gives an
// empty argument; a quote left open runs to the end. No other character is
// special (a backslash is a plain character).
void SplitCommandLine(const PString& text, PStringList& args);

// True when the text holds the token "{files}" (letter case ignored).
bool UsesAllFiles(const PString& command_template);

// Expands the file tokens of a verb's command line for the given files:
//   {file}           the path                 /music/song.wav
//   {filenoext}      the path without its extension   /music/song
//   {filename}       the name                 song.wav
//   {filenamenoext}  the name without extension   song
//   {filepath}       the folder               /music
//   {files}          every path: an argument holding it is repeated once per file
// The single-file tokens take the first file. Values go in raw (no quotes).
// Quotes written around tokens in the template only group, as they always did.
// `more`, when given, is applied to each argument after the file tokens (the
// display-template tokens of the folder store); it sees one argument at a time.
void ExpandCommandTemplate(const PString& command_template, const PStringList& files,
                           PStringList& args,
                           const std::function<PString(const PString&)>& more = nullptr);
