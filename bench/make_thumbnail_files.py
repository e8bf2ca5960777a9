#!/usr/bin/env python3
"""The files of the thumbnail benchmark that no tool makes as they are needed.

    make_thumbnail_files.py FOLDER

letters.svg: 10,000 letters in one text element (10 KB), whose drawing takes
the SVG library seconds; picture.svg: a 20,000 x 20,000 RGBA PNG of one
colour inside an SVG as a data: address (2 MB), 1.6 GB of pixels;
picture8k.svg: the same at 8,000 x 8,000 (250 KB), within the image
decoder's limits; grey16.png: 8,000 x 8,000 pixels of 16-bit grey (124 KB).
"""
import base64
import os
import struct
import sys
import zlib


def png(width, height, depth, colour, channels):
    row = b"\0" + bytes(width * channels * depth // 8)
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    svg = '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">'
    with open(os.path.join(folder, "letters.svg"), "w") as out:
        out.write(svg + '<text font-size="2">' + "abcdefghij" * 1000 + "</text></svg>")
    for name, side in (("picture.svg", 20000), ("picture8k.svg", 8000)):
        picture = base64.b64encode(png(side, side, 8, 6, 4)).decode()
        with open(os.path.join(folder, name), "w") as out:
            out.write(svg + '<rect width="40" height="30" fill="red"/><image width="400" '
                      'height="300" href="data:image/png;base64,' + picture + '"/></svg>')
    with open(os.path.join(folder, "grey16.png"), "wb") as out:
        out.write(png(8000, 8000, 16, 0, 1))


if __name__ == "__main__":
    main()
