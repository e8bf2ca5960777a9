#!/usr/bin/env python3
# Onsets and ends of two 16-bit stereo WAV files: the first frame above
# -40 dBFS after at least 100 ms below it, and the last frame above it.
# Prints the largest onset difference in frames, the onset counts and the
# difference of the ends.
import array
import sys
import wave


def scan(path):
    w = wave.open(path)
    n = w.getnframes()
    data = array.array('h', w.readframes(n))
    threshold = 32768 * 10 ** (-40 / 20)
    quiet, onsets, last = None, [], -1
    for i in range(n):
        if max(abs(data[2 * i]), abs(data[2 * i + 1])) > threshold:
            if quiet is None or quiet >= w.getframerate() // 10:
                onsets.append(i)
            quiet, last = 0, i
        elif quiet is not None:
            quiet += 1
    return onsets, last


a, a_end = scan(sys.argv[1])
b, b_end = scan(sys.argv[2])
worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
print(worst if len(a) == len(b) else 999999, len(a), len(b), a_end - b_end)
