#pragma once

#include <cstddef>
#include <cstdint>

// Whether a PNG file's chunk table fits in its bytes: a signature, then
// chunks each of whose length leaves room for its type, data and check
// within the file, up to the end chunk. A decoder that trusts a chunk's
// length allocates that much before it reads the chunk, so a few bytes
// claiming a gigabyte must not reach one. A first data chunk of no bytes is
// refused too: the decoder would copy it into a buffer it has not made.
bool PngChunkTableFits(const uint8_t* bytes, size_t size);
