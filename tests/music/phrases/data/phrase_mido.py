# Prints a written phrase file as a MIDI reader sees it: the header, the
# track names and every message of the phrase track.
import sys

import mido

m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
for t in m.tracks:
    print("track", repr(t.name))
for e in m.tracks[-1]:
    print(e.dict())
