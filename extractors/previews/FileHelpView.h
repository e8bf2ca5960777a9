#pragma once

struct FileEntry;
class UIView;

// The pop-up help of a listed entry: its icon at four times the interface
// size beside its emphasised name, summary and help tags. A new view owned by
// the caller, or null for no entry. The entry's text is escaped: only the
// name's emphasis is markup.
UIView* MakeFileHelpView(const FileEntry* entry);
