/*
 * Keeps chord voicings as lists of chord-note indexes with octaves and pairs the notes of two
 * voicings. MatchVoicings walks through the placements of the smaller voicing in the larger one's
 * slots without changing the note order, gets the price of each from MappingCost and keeps the
 * cheapest. The price compares chord-note indexes only, so octaves count for sorting and
 * duplicates but not for matching.
 */
#include "music/library/chords/Voicing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int32_t VoicingNotePitch(int32_t chd, int32_t oct) {
  static const int32_t kReference[7] = {60, 64, 67, 70, 74, 77, 81};
  int32_t index = chd;
  // Negative indexes mirror the positive ones: -1 becomes 0 and -7 becomes 6.
  if (index >= -7 && index <= -1) index = -index - 1;
  int32_t pitch = index >= 0 && index <= 6 ? kReference[index] : 81;
  return pitch + 12 * oct;
}

int32_t CircularDistance(int32_t a, int32_t b, int32_t modulus) {
  if (a == b) return 0;
  int32_t d = std::abs(a - b);
  // For 6 and 1 with modulus 7 the direct way is 5 and the way round 2, so 2 wins. The values must
  // lie less than a modulus apart.
  return std::min(d, modulus - d);
}

void Voicing::AddNote(int32_t chd, int32_t oct) {
  for (int32_t i = 0; i < CountItems(); i++)
    if ((*this)[i].chd == chd && (*this)[i].oct == oct) return;
  Append({chd, oct});
}

void Voicing::Sort() {
  std::stable_sort(Items(), Items() + CountItems(), [](const VoicingNote& a, const VoicingNote& b) {
    return VoicingNotePitch(a.chd, a.oct) < VoicingNotePitch(b.chd, b.oct);
  });
}

void Voicing::RemoveFrom(int32_t chd_limit) {
  RemoveIf([chd_limit](const VoicingNote* note) { return note->chd >= chd_limit; });
}

int32_t Voicing::CountChordNotes() const {
  int32_t distinct = 0;
  for (int32_t i = 0; i < CountItems(); i++) {
    bool seen = false;
    // Only the chord-note index is compared, so a root in two octaves counts once.
    for (int32_t j = 0; j < i && !seen; j++) seen = (*this)[j].chd == (*this)[i].chd;
    if (!seen) distinct++;
  }
  return distinct;
}

void Voicing::Dump(PString& out) const {
  out = FormatString("Voicing(%p): %d notes:\n", static_cast<const void*>(this), CountItems());
  for (int32_t i = 0; i < CountItems(); i++)
    out += FormatString("(chd=%d, oct=%+d) ", (*this)[i].chd, (*this)[i].oct);
}

float Voicing::MappingCost(const Voicing& other, const int32_t* assignment) const {
  if (IsEmpty()) return kNoMapping;
  int32_t m = (*this)[0].chd;
  for (int32_t i = 1; i < CountItems(); i++) m = std::max(m, (*this)[i].chd);
  if (m < 0) return kNoMapping;
  int64_t best = int64_t(kNoMapping);
  // Each rotation r shifts the other voicing's indexes modulo m + 1. With indexes 0, 1, 2 here
  // against 1, 2, 0 there, paired in order, r = 2 turns the latter into 0, 1, 2 and the cost is 0.
  for (int32_t r = 0; r <= m; r++) {
    int64_t cost = 0;
    for (int32_t j = 0; j < other.CountItems(); j++) {
      int32_t k = assignment[j];
      // A slot without a note costs nothing.
      if (k < 0 || k >= CountItems()) continue;
      cost += CircularDistance(FloorModulo(other[j].chd + r, m + 1), (*this)[k].chd, m + 1);
    }
    best = std::min(best, cost);
  }
  return float(best);
}

int32_t Voicing::FloorModulo(int32_t a, int32_t b) {
  int32_t r = a % b;
  return r < 0 ? r + b : r;
}

void MatchVoicings(const Voicing& smaller, const Voicing& larger, int32_t* assignment) {
  const int32_t m = smaller.CountItems();
  const int32_t n = larger.CountItems();
  if (assignment == nullptr || n <= 0) return;
  if (m > n || m <= 0) {
    for (int32_t j = 0; j < n; j++) assignment[j] = -1;
    return;
  }
  // slot[k]: the slot of the smaller voicing's note k; ascending in k.
  std::vector<int32_t> slot(static_cast<size_t>(m), 0);
  // Starts with the notes packed at the right end; for two notes in three slots the placements
  // visited are (1,2), (0,2) and (0,1).
  for (int32_t k = 0; k < m; k++) slot[size_t(k)] = n - m + k;
  std::vector<int32_t> current(static_cast<size_t>(n), -1);
  auto write = [&](int32_t* out) {
    for (int32_t j = 0; j < n; j++) out[j] = -1;
    for (int32_t k = 0; k < m; k++) out[slot[size_t(k)]] = k;
  };
  write(assignment);
  if (m == n) return;
  float best = 10000000;
  for (;;) {
    write(current.data());
    float cost = smaller.MappingCost(larger, current.data());
    // Accepting an equal cost is what makes the later placement win a tie.
    if (cost <= best) {
      best = cost;
      write(assignment);
    }
    // Move the last note that can go left one slot, and put the notes
    // behind it back at the right end, so that every placement is visited.
    int32_t k = m - 1;
    while (k >= 0 && slot[size_t(k)] == (k == 0 ? 0 : slot[size_t(k - 1)] + 1)) k--;
    // No note can go further left, so the search is complete.
    if (k < 0) break;
    slot[size_t(k)]--;
    for (int32_t q = k + 1; q < m; q++) slot[size_t(q)] = n - m + q;
  }
}
