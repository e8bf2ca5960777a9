#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/app/PSemaphore.h"
#include "framework/support/PPoint.h"

class PBitmap;
class PMessage;
class UIWindowBase;

// The framework's own modal alert: a small window with an optional 32 × 32
// image, a text and up to five buttons, centred on the display. Go blocks
// the calling thread until a button is pressed (or, with kCloseAnswers, the
// window is closed) and answers the button's index.
//
// Go must not run on the main thread (the main loop would stop) nor on a
// looper thread that must keep running; the alert window's own looper
// handles its buttons.
class UIAlert {
 public:
  enum Flags : int32_t {
    kCommonSize = 0x1,  // every button gets the widest width and tallest height
    kRedImage = 0x2,
    kOrangeImage = 0x4,
    kBlueImage = 0x8,
    kPaleYellowImage = 0x10,
    kCloseAnswers = 0x20,  // the window's close button answers -1
  };

  // Copies the strings (any may be null; the first label is expected).
  UIAlert(const char* title, const char* text, int32_t flags, const char* label1,
          const char* label2 = nullptr, const char* label3 = nullptr, const char* label4 = nullptr,
          const char* label5 = nullptr);
  virtual ~UIAlert();
  UIAlert(const UIAlert&) = delete;
  UIAlert& operator=(const UIAlert&) = delete;

  // Shows the alert, waits, deletes the alert (made with new; not usable
  // afterwards) and answers 0 to 4 for the button pressed, or -1 when the
  // window was closed (kCloseAnswers) or could not be made.
  int32_t Go(UIWindowBase* parent);

  // The image the flags choose (the lowest image bit set), null for none.
  // The bitmaps are built once and never freed.
  static const PBitmap* ImageForFlags(int32_t flags);
  // The one size every button takes under kCommonSize: the widest preferred
  // width (at least 80) and the tallest preferred height.
  static PPoint CommonButtonSize(const std::vector<PPoint>& preferred);

 private:
  static bool ButtonFilter(void* alert, PMessage* message);
  static bool CloseFilter(void* alert, PMessage* message);
  void Answer(int32_t result);

  char* fTitle = nullptr;
  char* fText = nullptr;
  char* fLabels[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  int32_t fFlags;
  PSemaphore fWait;
  std::atomic<int32_t> fResult{-1};
  std::atomic<bool> fAnswered{false};
  std::atomic<UIWindowBase*> fWindow{nullptr};
};
