#pragma once

// A list in the shared headless window, with its callback codes and listener
// events recorded, and the list's pointer operations scripted.

#include <string>
#include <utility>
#include <vector>

#include "framework/app/PMessage.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/controls/Forward.h"

struct ListRecord {
  std::vector<std::pair<int32_t, int32_t>> codes;    // selection callback (code, argument)
  std::vector<std::pair<uint32_t, int32_t>> events;  // listeners (event, argument)
  void Clear() {
    codes.clear();
    events.clear();
  }
};

// The record the plain callback writes to (one scene at a time).
ListRecord& CurrentRecord();
void RecordingCallback(UIListView* list, int32_t code, int32_t argument);

// What the scripted pointer operations do.
struct PointerScript {
  bool drag_starts = false;       // detect_drag answer
  std::vector<PPoint> track;      // points track_mouse reports
  std::vector<PMessage> dragged;  // messages handed to the drag
  std::vector<PPoint> drag_offsets;
  std::vector<std::pair<int32_t, int32_t>> drag_image_sizes;
  std::vector<uint32_t> drag_image_pixels;  // centre pixel of each image
};
PointerScript& Script();
// Installs the scripted operations for the life of the object.
class ScriptedPointer {
 public:
  ScriptedPointer();
  ~ScriptedPointer();
};

// Loads the built-in faces once, so rows measure real text.
void UseRealFonts();

// The labels of the rows the list shows (filter and collapsed ancestors
// applied), in row order.
std::vector<std::string> ShownLabels(UIListView* list);

class ListScene {
 public:
  explicit ListScene(uint32_t flags, bool with_callback = true,
                     PRect frame = PRect(10, 10, 210, 160));
  ~ListScene();

  // A primary click (or `buttons`) in the middle of the row, right of any expander.
  void Click(UIListItem* row, int32_t modifiers = 0, int32_t clicks = 1, int32_t buttons = 1);
  UIListItem* Add(const char* text, UIListItem* parent = nullptr, int32_t index = -1);
  std::vector<int32_t> Selected() const;
  // The labels in display order.
  std::vector<std::string> Labels() const;

  TestWindow window{400, 300};
  UIView* root = nullptr;
  UIListView* list = nullptr;
  ListRecord record;
};
