#pragma once

#include <cstdint>

#include "framework/support/PRect.h"

class PBitmap;
class PFont;
class PStyledText;

// A small retained display list of up to 31 primitives whose coordinates are
// anchored to the list's frame, to earlier entries or to themselves. Setting
// the frame resolves every coordinate once; Render draws the entries in order.
//
// Anchor codes (16 bits): bits 14–15 the side (00 start, 10 end, 01 middle,
// 11 a percentage of the span), bits 7–13 the reference (0 the frame, 0x7F
// the entry itself, n the entry n − 1), bits 0–6 the percentage.
//
// Adders answer the new entry's index (from 0), or −1 when the list is full.
// Owned by one view and used under its window lock.
class ShapeList {
 public:
  static constexpr int32_t kMaxEntries = 31;
  enum Kind : int32_t {
    kPoint = 0,
    kHLine = 1,
    kVLine = 2,
    kLine = 3,
    kFrame = 4,
    kRect = 5,
    kText = 6,
    kNothing = 7,
    kGradient = 8,
    kBitmap = 9,
    kEdges = 10,
    kCorners = 11,
    kTabShape = 12,
  };

  struct Entry {
    int32_t kind = kNothing;
    uint16_t anchors[4] = {};  // x1, y1, x2, y2
    float relative[4] = {};
    float resolved[4] = {};  // X1, Y1, X2, Y2
    int32_t values[4] = {};
    int32_t mode = 0;
    uint16_t gradient_anchors[4] = {};
    float gradient[4] = {};
    float gradient_resolved[4] = {};
    void* object = nullptr;  // PStyledText* or PBitmap*
  };

  explicit ShapeList(const PRect& frame);
  ShapeList(const ShapeList& other);
  ShapeList& operator=(const ShapeList&) = delete;
  virtual ~ShapeList();

  int32_t AddPoint(float x, uint16_t xa, float y, uint16_t ya, uint32_t color, int32_t mode);
  int32_t AddHLine(float x1, uint16_t x1a, float y, uint16_t ya, float x2, uint16_t x2a,
                   uint32_t color, int32_t mode);
  int32_t AddVLine(float x, uint16_t xa, float y1, uint16_t y1a, float y2, uint16_t y2a,
                   uint32_t color, int32_t mode);
  int32_t AddLine(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a, float y2,
                  uint16_t y2a, uint32_t color, int32_t mode);
  int32_t AddFrame(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a, float y2,
                   uint16_t y2a, uint32_t color, int32_t mode);
  int32_t AddRect(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a, float y2,
                  uint16_t y2a, uint32_t color, int32_t mode);
  int32_t AddText(float x, uint16_t xa, float y, uint16_t ya, uint32_t color, const char* text,
                  PFont* font, int32_t option);
  int32_t AddGradient(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                      float y2, uint16_t y2a, uint32_t color1, uint32_t color2, float gx1,
                      uint16_t gx1a, float gy1, uint16_t gy1a, float gx2, uint16_t gx2a, float gy2,
                      uint16_t gy2a, int32_t mode);
  int32_t AddBitmap(float x, uint16_t xa, float y, uint16_t ya, PBitmap* bitmap, bool copy,
                    int32_t mode);
  int32_t AddEdges(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a, float y2,
                   uint16_t y2a, uint32_t top, uint32_t right, uint32_t bottom, uint32_t left,
                   int32_t mode);
  int32_t AddCorners(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
                     float y2, uint16_t y2a, uint32_t top_left, uint32_t top_right,
                     uint32_t bottom_right, uint32_t bottom_left, int32_t mode);
  int32_t AddShape(float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a, float y2,
                   uint16_t y2a, uint32_t top, uint32_t bottom, float extra, int32_t mode);

  PRect Frame() const { return fFrame; }
  void SetFrame(const PRect& frame);
  void SetText(const char* text, int32_t index);
  void SetFont(PFont* font, int32_t index);
  void* FindPrimitive(int32_t kind, int32_t n) const;
  void Measure(float* width, float* height);
  PRect Render(PBitmap& bitmap);

  int32_t CountEntries() const { return fCount; }
  const Entry& EntryAt(int32_t index) const { return fEntries[index]; }
  // Layout passes run so far, for tests.
  int32_t LayoutCount() const { return fLayouts; }

 private:
  int32_t Add(const Entry& entry);
  Entry Make(int32_t kind, float x1, uint16_t x1a, float y1, uint16_t y1a, float x2, uint16_t x2a,
             float y2, uint16_t y2a, uint32_t v1, int32_t mode) const;
  void Layout();
  float Resolve(int32_t index, float value, uint16_t anchor, bool vertical) const;
  void ResolvePair(int32_t index, const uint16_t* anchors, const float* values, float* out,
                   int axis);

  int32_t fCount = 0;
  Entry fEntries[32];
  PRect fFrame;
  int32_t fLayouts = 0;
};
