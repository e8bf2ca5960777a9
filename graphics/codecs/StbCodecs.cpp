// stb's image decoder, JPEG and PNG encoder and scaler, compiled here from the
// packaged headers with the build's own flags instead of linked from the
// packaged library: the sanitizer and fuzz builds then instrument the decoder
// that reads the files a user merely browses to, like the rest of the
// program, and the fuzzers see inside it. They are compiled as C++, the
// language of the rest of the program, in which a left shift into the sign
// bit (the encoder's bit buffer does that) is defined.
//
// The decoder trusts a JPEG's Huffman tables to declare no more codes than a
// table holds, and a PNM's header numbers to fit an int: the extractors look
// at both before it reads the bytes (DecoderMayRead in
// extractors/ImageExtractors.h).

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
