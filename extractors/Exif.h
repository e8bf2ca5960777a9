#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filemanager/model/MetadataItem.h"

// Camera data of one JPEG's EXIF block. Every caller keeps its own record, so
// two files read at once never mix their values.
struct ExifInfo {
  static constexpr double kUnset = 1.7976931348623157e308;

  uint32_t filled = 0;
  uint32_t image_width = 0, image_height = 0;
  uint32_t related_width = 0, related_height = 0;
  std::string description, make, model, serial_number;
  uint16_t orientation = 0;
  double x_resolution = 0, y_resolution = 0;
  uint16_t resolution_unit = 0;
  uint16_t bits_per_sample = 0;
  std::string software, date_time, date_time_original, date_time_digitized, subsecond_original,
      copyright;
  double exposure_time = 0, f_number = 0;
  uint16_t exposure_program = 0, iso_speed = 0;
  double shutter_speed = 0, aperture = 0, brightness = 0, exposure_bias = 0;
  double subject_distance = 0, focal_length = 0;
  uint16_t flash = 0, metering_mode = 0, light_source = 0, projection_type = 0;
  double fstop_min = 0, fstop_max = 0, focal_min = 0, focal_max = 0;
  double digital_zoom = 0, focal_35mm = 0, focal_plane_x = 0, focal_plane_y = 0;
  uint16_t focal_plane_unit = 0;
  std::string lens_make, lens_model;
  double latitude = kUnset, longitude = kUnset, altitude = kUnset;
  int8_t altitude_ref = 0;
  double roll = kUnset, pitch = kUnset, yaw = kUnset;
  double speed_x = kUnset, speed_y = kUnset, speed_z = kUnset;
  double gps_dop = 0;
  uint16_t gps_differential = 0;
  std::string gps_map_datum, gps_time_stamp, gps_date_stamp;
  double lat_degrees = kUnset, lat_minutes = 0, lat_seconds = 0;
  char lat_ref = 0;
  double lon_degrees = kUnset, lon_minutes = 0, lon_seconds = 0;
  char lon_ref = 0;

  void Clear() { *this = ExifInfo(); }
};

enum : int32_t {
  kExifOk = 0,
  kExifBadByteOrder = 2,
  kExifNoData = 3,
  kExifCorrupt = 4,
};

// Parses an APP1 payload (the bytes after the segment's length field) into
// the record without clearing it first. Every read is bounded by `length`.
int32_t ParseExifSegment(ExifInfo& info, const uint8_t* payload, size_t length);

// Appends the record's items (see the order in the source).
bool ExifToItems(const ExifInfo& info, MetadataItemArray& items);

// Walks a JPEG's markers up to the frame header or the scan and parses every
// APP1 segment that holds an EXIF block into `info` (cleared first, and again
// before each such segment; `filled` set after each). Reads at most the
// header segments of the open file. False when the data is not a JPEG.
bool ReadJpegExif(const char* path, ExifInfo& info);
// The same over bytes in memory.
bool ReadJpegExifFromMemory(const uint8_t* data, size_t length, ExifInfo& info);
