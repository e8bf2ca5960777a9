# Prints the notes of the phrase track of a written phrase file as a MIDI
# reader sees them: absolute tick, note and velocity of every note-on.
import sys

import mido

m = mido.MidiFile(sys.argv[1])
tick = 0
for e in m.tracks[-1]:
    tick += e.time
    if e.type == "note_on" and e.velocity > 0:
        print(tick, e.note, e.velocity)
