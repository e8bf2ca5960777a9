#pragma once

#include <memory>

class Composition;
class PlaybackEngine;
class UIPhraseEditor;
class UIView;

// The piano roll as the MIDI preview shows an imported composition: edit
// mode 1, no border, the preview's option bits (name column, white-key
// shading, zoom and rows fitted to the frame at every change), track
// colours, the song's range from the root node, every track of the
// composition added and the rows fitted. The mouse flag is cleared, so the
// view only shows. `owner` (may be null) is the panel whose window the
// editor uses until it has its own. The caller gives it a frame (or adds it
// to a layout) and draws it; the tracks must outlive it.
std::unique_ptr<UIPhraseEditor> NewPreviewPhraseEditor(PlaybackEngine* engine,
                                                       Composition* composition, UIView* owner);
