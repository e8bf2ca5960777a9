/*
 * Builds, copies and stores a motive; the constructors supply a note list in each case, as copying
 * and both record methods use it without a null test.
 */
#include "music/phrases/melody/Motive.h"

Motive::Motive(NoteList* list) : notes(list != nullptr ? list : new NoteList()) {}

Motive::Motive(const Motive& other)
    : notes(new NoteList(*other.notes)),
      melody(other.melody),
      rhythm(other.rhythm),
      generated(other.generated) {}

Motive::~Motive() = default;

void Motive::WriteRecord(PBuffer& buffer) const {
  notes->Write(buffer);
  rhythm.Write(buffer);
  melody.Write(buffer);
}

status_t Motive::ReadRecord(PBuffer& buffer) {
  const status_t status = notes->Read(buffer);
  rhythm.Read(buffer);
  melody.Read(buffer);
  return status;
}
