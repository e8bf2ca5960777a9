#!/usr/bin/python3
# The one-process peer of the MIDI columns row (bench/compare.sh midicols):
# a small Standard MIDI File reader of its own that walks every event of
# every track of each file in a list and prints, per file, the values the
# row compares: "path, format, tracks, tempo, signature" (tab-separated; the
# first tempo and time signature in file order, as the row reads midicsv's).
# It finds no key or scale, which ours does: the row leans its way.
import sys


def varlen(data, at, end):
    value = 0
    while at < end:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, at
    raise ValueError("truncated")


DATA_BYTES = (0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0)


def columns(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 14 or data[0:4] != b"MThd":
        raise ValueError("no header")
    length = int.from_bytes(data[4:8], "big")
    fmt = int.from_bytes(data[8:10], "big")
    tracks = int.from_bytes(data[10:12], "big")
    at = 8 + length
    tempo = sig = ""
    while at + 8 <= len(data):
        kind = data[at:at + 4]
        end = min(len(data), at + 8 + int.from_bytes(data[at + 4:at + 8], "big"))
        at += 8
        if kind != b"MTrk":
            at = end
            continue
        status = 0
        while at < end:
            _, at = varlen(data, at, end)
            byte = data[at]
            if byte & 0x80:
                at += 1
                if byte < 0xF0:
                    status = byte
            if byte < 0xF0:
                # A channel event, with running status when the byte is
                # data; a data byte with no status before it is passed over.
                at += DATA_BYTES[status >> 4] if status else 1
                continue
            if byte == 0xFF:
                meta = data[at]
                size, body = varlen(data, at + 1, end)
                if meta == 0x51 and size == 3 and not tempo:
                    tempo = "%.2f" % (60000000 / int.from_bytes(data[body:body + 3], "big"))
                elif meta == 0x58 and size >= 2 and not sig:
                    sig = "%d/%d" % (data[body], 2 ** data[body + 1])
                at = body + size
            else:  # sysex
                size, body = varlen(data, at, end)
                at = body + size
        at = end
    return fmt, tracks, tempo, sig


def main():
    out = []
    with open(sys.argv[1]) as listing:
        for line in listing:
            path = line.rstrip("\n")
            if not path:
                continue
            try:
                fmt, tracks, tempo, sig = columns(path)
                out.append("%s\t%d\t%d\t%s\t%s" % (path, fmt, tracks, tempo, sig))
            except (OSError, ValueError, IndexError):
                out.append("%s\t-1\t-1\t\t" % path)
    sys.stdout.write("\n".join(out) + "\n")


main()
