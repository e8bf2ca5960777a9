#pragma once

#include <cstdint>

// HSV and HSL on byte channels. Hue 0 to 255 covers the full circle, 42.5 a
// sixth; every output is truncated to a byte. Colour editing and the colour
// roles depend on these exact roundings.

void RgbToHsv(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hue, uint8_t* saturation,
              uint8_t* value);
void HsvToRgb(uint8_t hue, uint8_t saturation, uint8_t value, uint8_t* red, uint8_t* green,
              uint8_t* blue);
// 0xAARRGGBB to 0xAAHHSSVV and back; alpha kept.
uint32_t RgbToHsvPacked(uint32_t color);
uint32_t HsvToRgbPacked(uint32_t hsv);

void RgbToHsl(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hue, uint8_t* lightness,
              uint8_t* saturation);
void HslToRgb(uint8_t hue, uint8_t lightness, uint8_t saturation, uint8_t* red, uint8_t* green,
              uint8_t* blue);
// One channel of HslToRgb: p and q are 0 to 1, hue may lie outside 0 to 255
// by one turn.
uint8_t HslHueToChannel(float p, float q, float hue);
