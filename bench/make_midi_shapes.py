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
  tracks       format 1: two hundred short tracks on all sixteen channels,
               each named, with a program change and a short phrase
  sysex        format 1: two tracks of notes with a system-exclusive message
               and meta events (text, marker, cue point, key signature,
               tempo) every two beats
  pedalpiano   format 0: one long piano part, pedalled: the sustain pedal
               down and up twice a bar, half-pedal values between, arpeggios
               of long overlapping notes with explicit note-offs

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


def many_tracks(size, rng):
    count = 200
    tracks = [Track(True) for _ in range(count)]
    tracks[0].meta(0, 0x51, (500000).to_bytes(3, "big"))
    tracks[0].meta(0, 0x58, bytes([4, 2, 24, 8]))
    for i, track in enumerate(tracks):
        track.meta(0, 0x03, ("Part %d" % (i + 1)).encode())
        track.event(0, 0xC0 | (i % 16), rng.randint(0, 127))
    per_track = max(1, size // count)
    for i, track in enumerate(tracks):
        channel = i % 16
        delta = rng.randint(0, 8) * DIVISION
        while len(track.data) < per_track:
            note = rng.randint(36, 96)
            track.event(delta, 0x90 | channel, note, rng.randint(40, 120))
            track.event(rng.choice((DIVISION // 4, DIVISION // 2, DIVISION)), 0x80 | channel, note, 0)
            delta = rng.choice((0, DIVISION // 4, DIVISION // 2))
    return smf(1, tracks)


def sysex_meta(size, rng):
    conductor, melody, bass = Track(True), Track(True), Track(True)
    conductor.meta(0, 0x58, bytes([4, 2, 24, 8]))
    beat = 0
    while sum(len(t.data) for t in (conductor, melody, bass)) < size:
        # Every two beats: a system-exclusive message and four meta events.
        if beat % 2 == 0:
            delta = 0 if beat == 0 else 2 * DIVISION
            conductor.sysex(delta, bytes([0x7E, 0x7F, 0x09, 0x01, rng.randint(0, 127)]))
            conductor.meta(0, 0x01, b"Text %d" % beat)
            conductor.meta(0, 0x06, b"Marker %d" % (beat // 2))
            conductor.meta(0, 0x07, b"Cue")
            conductor.meta(0, 0x59, bytes([rng.randint(0, 4), rng.randint(0, 1)]))
            conductor.meta(0, 0x51, (60000000 // rng.randint(80, 140)).to_bytes(3, "big"))
        for track, channel, low in ((melody, 0, 60), (bass, 1, 36)):
            note = rng.randint(low, low + 24)
            track.event(0, 0x90 | channel, note, rng.randint(60, 110))
            track.event(DIVISION, 0x90 | channel, note, 0)
        beat += 1
    return smf(1, [conductor, melody, bass])


def pedal_piano(size, rng):
    track = Track(True)
    track.meta(0, 0x51, (600000).to_bytes(3, "big"))
    track.meta(0, 0x03, b"Piano")
    track.event(0, 0xC0, 0)
    bar = 4 * DIVISION
    carry = 0
    while len(track.data) < size:
        for half in range(2):
            track.event(carry, 0xB0, 64, 127)
            carry = 0
            held = []
            for step in range(8):
                note = rng.randint(36, 96)
                track.event(0, 0x90, note, rng.randint(30, 100))
                held.append(note)
                # Half-pedal values between the arpeggio's notes.
                track.event(bar // 16, 0xB0, 64, rng.randint(40, 90))
                if len(held) > 3:
                    track.event(0, 0x80, held.pop(0), 64)
            for note in held:
                track.event(0, 0x80, note, 64)
            track.event(0, 0xB0, 64, 0)
    return smf(0, [track])


SHAPES = {"piano": piano, "drums": drums, "controllers": controllers, "tracks": many_tracks,
          "sysex": sysex_meta, "pedalpiano": pedal_piano}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    shape, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(2026)
    data = SHAPES[shape](size, rng)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
