#!/usr/bin/env python3
"""Writes Standard MIDI Files of three shapes the program's own generators do
not make, each grown to about the size asked for, for the MIDI import rows of
bench/compare.sh:

  piano        format 1: a conductor track with a tempo change every bar in
               3/4, two hands of chords with the sustain pedal, running status
               and note-offs as note-ons of velocity 0
  drums        format 0: channel 10 only, explicit note-offs, a status byte on
               every event, a lyric every beat
  controllers  format 1: four tracks of controllers, pitch bends, channel and
               key pressure, a system-exclusive message every beat, few notes

    make_midi_shapes.py SHAPE FILE BYTES
"""
import random
import struct
import sys

DIVISION = 480


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self, running_status):
        self.data = bytearray()
        self.running = running_status
        self.last_status = None

    def event(self, delta, status, *data):
        self.data += var_len(delta)
        if not (self.running and status == self.last_status):
            self.data.append(status)
        self.data += bytes(data)
        self.last_status = status

    def meta(self, delta, kind, payload):
        self.data += var_len(delta) + bytes([0xFF, kind]) + var_len(len(payload)) + payload
        self.last_status = None

    def sysex(self, delta, payload):
        body = payload + b"\xF7"
        self.data += var_len(delta) + b"\xF0" + var_len(len(body)) + body
        self.last_status = None

    def chunk(self):
        body = bytes(self.data) + b"\x00\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, tracks):
    header = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), DIVISION)
    return header + b"".join(t.chunk() for t in tracks)


def piano(size, rng):
    conductor, right, left = Track(True), Track(True), Track(True)
    conductor.meta(0, 0x58, bytes([3, 2, 24, 8]))
    right.meta(0, 0x03, b"Right hand")
    left.meta(0, 0x03, b"Left hand")
    bar = 3 * DIVISION
    bars = 0
    while sum(len(t.data) for t in (conductor, right, left)) < size:
        tempo = 60000000 // rng.randint(60, 140)
        conductor.meta(0 if bars == 0 else bar, 0x51, tempo.to_bytes(3, "big"))
        # The pedal down at the bar, up just before the next.
        left.event(0, 0xB0, 64, 127)
        root = rng.randint(36, 52)
        for beat in range(3):
            chord = [root + step for step in (0, 4, 7)]
            for i, note in enumerate(chord):
                left.event(0, 0x90, note, rng.randint(40, 90))
            for i, note in enumerate(chord):
                left.event(DIVISION - 10 if i == 0 else 0, 0x90, note, 0)
            if beat < 2:
                left.event(10, 0xB0, 1, rng.randint(0, 20))
            else:
                left.event(0, 0xB0, 64, 0)
                left.event(10, 0xB0, 1, 0)
        # The right hand: broken chords in eighths, some held over.
        for eighth in range(6):
            notes = [rng.randint(60, 84) for _ in range(rng.choice((1, 1, 2, 3)))]
            for note in notes:
                right.event(0, 0x90, note, rng.randint(50, 110))
            for i, note in enumerate(notes):
                right.event(DIVISION // 2 if i == 0 else 0, 0x90, note, 0)
        bars += 1
    return smf(1, [conductor, right, left])


def drums(size, rng):
    track = Track(False)
    track.meta(0, 0x51, (500000).to_bytes(3, "big"))
    track.meta(0, 0x58, bytes([4, 2, 24, 8]))
    words = [b"la", b"da", b"doo", b"wop", b"yeah", b"oh"]
    sixteenth = DIVISION // 4
    step = 0
    carry = 0  # ticks of the last step still to go
    while len(track.data) < size:
        delta = carry
        if step % 4 == 0:
            track.meta(delta, 0x05, rng.choice(words))
            delta = 0
        hits = [42]
        if step % 8 == 0:
            hits.append(36)
        if step % 8 == 4:
            hits.append(38)
        if rng.random() < 0.2:
            hits.append(rng.choice((45, 47, 49, 51)))
        for note in hits:
            track.event(delta, 0x99, note, rng.randint(60, 127))
            delta = 0
        for i, note in enumerate(hits):
            track.event(sixteenth - 5 if i == 0 else 0, 0x89, note, 64)
        carry = 5
        step += 1
    return smf(0, [track])


def controllers(size, rng):
    tracks = [Track(True) for _ in range(4)]
    tracks[0].meta(0, 0x51, (600000).to_bytes(3, "big"))
    for channel, track in enumerate(tracks):
        track.meta(0, 0x03, ("Controls %d" % (channel + 1)).encode())
    tick = DIVISION // 16
    total = 0
    step = 0
    while total < size:
        for channel, track in enumerate(tracks):
            delta = tick
            if step % 16 == 0:
                track.sysex(delta, bytes([0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, rng.randint(0, 127)]))
                delta = 0
            kind = rng.random()
            if kind < 0.4:
                track.event(delta, 0xB0 | channel, rng.choice((1, 7, 10, 11, 74, 91)), rng.randint(0, 127))
            elif kind < 0.7:
                bend = rng.randint(0, 16383)
                track.event(delta, 0xE0 | channel, bend & 0x7F, bend >> 7)
            elif kind < 0.85:
                track.event(delta, 0xD0 | channel, rng.randint(0, 127))
            elif kind < 0.95:
                track.event(delta, 0xA0 | channel, rng.randint(48, 72), rng.randint(0, 127))
            else:
                note = rng.randint(48, 72)
                track.event(delta, 0x90 | channel, note, 100)
                track.event(tick * 4, 0x80 | channel, note, 0)
        step += 1
        if step % 64 == 0:
            total = sum(len(t.data) for t in tracks)
    return smf(1, tracks)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("piano", "drums", "controllers"):
        sys.exit(__doc__)
    shape, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(2026)
    data = {"piano": piano, "drums": drums, "controllers": controllers}[shape](size, rng)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
