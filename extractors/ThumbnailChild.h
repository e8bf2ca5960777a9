#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Thumbnails of SVG and image files are drawn in a child process, the
// program "quorl-thumbnailer" beside the running one, so that what the
// drawing and decoding libraries do with a file is bounded whatever it is:
// the child is ended at a file's deadline or when the worker is stopped, and
// it cannot take more than a memory budget for a file. The parent trusts
// nothing of what the child returns but what the readers below accept.
//
// A child serves file after file, so that a folder of icons does not pay a
// process start and the libraries' loading for each: it is started as
// `quorl-thumbnailer serve MEMORY_MIB RETAINED_MIB` with its end of a Unix
// socket pair as its standard input, says it is ready, and then answers one
// request at a time. A request (ThumbnailRequest) comes with the file's
// descriptor, opened by the parent; the answer is a reply header followed by
// the thumbnail's 'RGB ' blob (code, int16 width, int16 height, the pixels)
// when it was drawn. Children wait in a small pool shared by the extraction
// workers; one that was idle for a while ends.
//
// A deadline, a stop, a crash, or an answer that is not exactly one framed
// reply ends the child (killed and reaped), and the next file starts a new
// one; so does a child that kept more memory than it may between files.

enum : int32_t {
  kThumbnailDrawn = 0,
  // Said once, before the first request: limits are set.
  kThumbnailReady = 1,
  // Not a picture it can draw (no image, damaged, nothing drawn): a failure
  // like any other.
  kThumbnailRefused = 3,
  // Its cost as counted before drawing is past the bounds: a cut-off.
  kThumbnailOverBound = 4,
  // Exit codes. Arguments or a request it does not know, or limits it could
  // not set: the program's fault, not the file's.
  kThumbnailUsage = 64,
  kThumbnailNoLimits = 70,
};

// What a child is and may do.
struct ThumbnailBounds {
  // How long a file may take, from the worker's asking to the end of the
  // answer: a new child's start is counted, but a start that took half of
  // it leaves the file half from then.
  int64_t deadline_ms;
  // How much memory a file may take beyond what the child holds before it.
  int64_t memory_bytes;
  // How much more than at its start a child may hold between files; past
  // that it is replaced.
  int64_t retained_bytes;
  // How long a child may wait for work before it is ended.
  int64_t idle_ms;
  // How many files a child serves before it is replaced; 0: any number.
  int64_t most_files;
};

// 2 s, 1 GiB, 128 MiB kept, 30 s idle, any number of files; under the
// sanitizers, which run the same work several times slower, ten times the
// time.
ThumbnailBounds DefaultThumbnailBounds();
// The bounds of the files drawn from now on, for the whole process.
// Children that wait and were started for another memory budget are not
// used again.
void SetThumbnailBounds(const ThumbnailBounds& bounds);
ThumbnailBounds CurrentThumbnailBounds();

// The child program's path: beside the running executable, unless set (for
// tests: a program that plays the child). Empty sets it back.
std::string ThumbnailProgramPath();
void SetThumbnailProgramPath(const std::string& path);

// What a child draws a file as.
enum : int32_t { kThumbnailSvg = 1, kThumbnailImage = 2 };

// Makes the thumbnail of the file at `path` in a child: `kind` is
// kThumbnailSvg or kThumbnailImage, `height` the height limit (1-4096). 0 with an 'RGB ' blob the
// caller frees; kExtractCutOff when the child passed its deadline or its
// memory, crashed, or counted the file past its bounds; -1 for any other
// failure, and when *stop was set (the child is ended within a stop poll).
// Called from any number of threads at once.
int32_t ThumbnailInChild(int32_t kind, const char* path, int32_t height, void** blob,
                         int32_t* blob_size, const uint8_t* stop);

// Ends the children that wait for work now (a busy one ends when its file
// is done and the pool finds it not wanted). For the end of the program, and
// for measuring.
void EndThumbnailChildren();

// ---- The protocol.

constexpr size_t kThumbnailRequestSize = 16;
constexpr size_t kThumbnailReplyHeaderSize = 16;

// tag "ThRq", uint16 version 1, uint16 kind, uint32 serial (1 and up, one
// more each request), int32 height (1-4096); little-endian.
struct ThumbnailRequest {
  int32_t kind;
  uint32_t serial;
  int32_t height;
};
void WriteThumbnailRequest(const ThumbnailRequest& request, uint8_t bytes[kThumbnailRequestSize]);
// True for exactly kThumbnailRequestSize bytes of a request it knows.
bool ReadThumbnailRequest(const uint8_t* bytes, size_t size, ThumbnailRequest* request);

// tag "ThRp", uint16 version 1, uint16 status, uint32 serial (the request's;
// 0 for kThumbnailReady), uint32 size of what follows; little-endian.
struct ThumbnailReplyHeader {
  int32_t status;
  uint32_t serial;
  uint32_t size;
};
void WriteThumbnailReplyHeader(const ThumbnailReplyHeader& header,
                               uint8_t bytes[kThumbnailReplyHeaderSize]);
// True for exactly kThumbnailReplyHeaderSize bytes of a header that answers
// `serial`: kThumbnailReady (size 0) for serial 0; for a request, drawn with
// the size of a blob of at most `height` lines, or refused or over bound
// with nothing following.
bool ReadThumbnailReplyHeader(const uint8_t* bytes, size_t size, uint32_t serial, int32_t height,
                              ThumbnailReplyHeader* header);

// The blob as the parent takes it: exactly one 'RGB ' blob of 1 to `height`
// lines and 1 to 32767 columns, its size the pixels' own. 0 with a copy the
// caller frees; -1, with nothing stored, for anything else.
int32_t ReadThumbnailReply(const uint8_t* bytes, size_t size, int32_t height, void** blob,
                           int32_t* blob_size);

// A whole answer to the request `serial` (header and what follows), as the
// parent reads it in two steps: the header's status, and for a drawing the
// blob's copy the caller frees. 0 when it is exactly one answer the readers
// above accept; -1, with nothing stored, for anything else.
int32_t ReadThumbnailAnswer(const uint8_t* bytes, size_t size, uint32_t serial, int32_t height,
                            int32_t* status, void** blob, int32_t* blob_size);

// The child program's whole work: the arguments as main has them, the
// requests on standard input. Returns the exit code.
int ThumbnailChildMain(int argc, const char* const* argv);
