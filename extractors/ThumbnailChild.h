#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thumbnails of SVG and image files are drawn in a child process, the
// program "quorl-thumbnailer" beside the running one, so that what the
// drawing and decoding libraries do with a file is bounded whatever it is:
// the child is ended at a deadline or when the worker is stopped, and it
// cannot take more than a memory budget. The parent trusts nothing of what
// the child returns but what ReadThumbnailReply accepts.
//
// The child is started as `quorl-thumbnailer svg|image HEIGHT MEMORY_MIB`
// with the file as its standard input, and answers on its standard output with the
// thumbnail's 'RGB ' blob (code, int16 width, int16 height, the pixels) and
// one of the exit codes below.

enum : int32_t {
  kThumbnailDrawn = 0,
  // Not a picture it can draw (no image, damaged, nothing drawn): a failure
  // like any other.
  kThumbnailRefused = 3,
  // Its cost as counted before drawing is past the bounds: a cut-off.
  kThumbnailOverBound = 4,
  // Arguments it does not know, or limits it could not set: the program's
  // fault, not the file's.
  kThumbnailUsage = 64,
  kThumbnailNoLimits = 70,
};

// How long a child may run and how much memory it may take beyond what it
// holds at its start.
struct ThumbnailBounds {
  int64_t deadline_ms;
  int64_t memory_bytes;
};

// 2 s and 1 GiB; under the sanitizers, which run the same work several
// times slower, ten times the time.
ThumbnailBounds DefaultThumbnailBounds();
// The bounds of the children started from now on, for the whole process.
void SetThumbnailBounds(const ThumbnailBounds& bounds);
ThumbnailBounds CurrentThumbnailBounds();

// The child program's path: beside the running executable.
std::string ThumbnailProgramPath();

// Makes the thumbnail of the file at `path` in a child: `kind` is "svg" or
// "image", `height` the height limit (1-4096). 0 with an 'RGB ' blob the
// caller frees; kExtractCutOff when the child passed its deadline or its
// memory, crashed, or counted the file past its bounds; -1 for any other
// failure, and when *stop was set (the child is ended within a stop poll).
int32_t ThumbnailInChild(const char* kind, const char* path, int32_t height, void** blob,
                         int32_t* blob_size, const uint8_t* stop);

// The child's answer as the parent takes it: exactly one 'RGB ' blob of
// 1 to `height` lines and 1 to 32767 columns, its size the pixels' own. 0
// with a copy the caller frees; -1, with nothing stored, for anything else.
int32_t ReadThumbnailReply(const uint8_t* bytes, size_t size, int32_t height, void** blob,
                           int32_t* blob_size);

// The child program's whole work: the arguments as main has them, the file
// on standard input, the blob on standard output. Returns the exit code.
int ThumbnailChildMain(int argc, const char* const* argv);
