#pragma once

#include "graphics/raster/PBitmap.h"
#include "ui/window/UIWindowBase.h"

// A window over a plain canvas, drawn the way the main loop draws.
class CanvasWindow : public UIWindowBase {
 public:
  CanvasWindow(int32_t w, int32_t h)
      : UIWindowBase(PRect(0, 0, float(w), float(h)), "bench", "", 0, 0) {
    fCanvas.Create(PRect(0, 0, float(w), float(h)), 4);
  }
  ~CanvasWindow() override { StopTasks(); }
  PRect Bounds() override { return fCanvas.Frame(); }
  void SetCanvasSize(float, float) override {}
  PBitmap* Canvas() override { return &fCanvas; }
  bool CanDrawNow(const PRect&, int32_t) override { return false; }

 private:
  PBitmap fCanvas;
};
