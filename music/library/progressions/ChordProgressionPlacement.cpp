/*
 * Turns a chord sequence into timed children of a progression node. Unless the progression keeps
 * its own timing, AssignToNode converts the span to whole beats, lets BeatFit choose a beat count
 * per chord, and creates the children in order. DistributeOverChildNodes hands each plain-named
 * child its chords through AssignToNode, while DistributeOverChildren sets chords on children that
 * stay as they are. Harmony values steer which chords are lengthened or shortened.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/support/PString.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/progressions/ProgressionNode.h"
#include "music/library/progressions/detail/ProgressionPicks.h"
#include "platform/MessageBox.h"

namespace {

constexpr int32_t kWholeNote = 1024;
constexpr int32_t kMaxFitTries = 10000;

bool ValidSignature(int32_t numerator, int32_t denominator) {
  return numerator >= 1 && numerator <= 16 &&
         (denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
          denominator == 16);
}

// Beat lengths for one progression over B beats: L[i] beats for chord i,
// W the chords' harmony values (consumed by the picks).
struct BeatFit {
  std::vector<int32_t> L;
  std::vector<float> W;
  int32_t n;
  int32_t B;
  RandomState* random;

  // 0 when the lengths fit, else the excess of beats left.
  int32_t FitFourBeats() {
    // v becomes the largest power of two with v * n <= B, or 0 when there are more chords than
    // beats. For n = 3 and B = 8, u stops at 4 and v is 2: the lengths 2, 2, 2 leave a rest of 2,
    // which one chord receives.
    int32_t u = 1;
    if (n <= B)
      while (int64_t(u) * n <= B) u *= 2;
    int32_t v = u / 2;
    if (v == 0) {
      std::fill(L.begin(), L.end(), 1);
      return 0;
    }
    if (v * n - B / 2 >= B / 4) {
      std::fill(L.begin(), L.end(), v);
      for (int32_t rest = B - v * n; rest > 0; rest -= v)
        L[size_t(PickHighestWithRandomTie(W.data(), n, random))] += v;
      return 0;
    }
    // The doubled length overshoots and pairs are cut back: 5 chords over 16 beats start at 4
    // each, 4 beats too many. Each cut leaves two full chords with V beats together (2 + 2 or 1 +
    // 3), which removes V.
    const int32_t V = 2 * v;
    std::fill(L.begin(), L.end(), V);
    int32_t E = V * n - B;
    // Picks that hit a chord already cut change nothing but still count, so the limit ends the
    // search when no full pair is left.
    for (int32_t tries = 0; tries < kMaxFitTries && E > 0; tries++) {
      int32_t i = PickLowestWithRandomTie(W.data(), n, random);
      if (L[size_t(i)] < V) continue;
      int32_t p = i == 0 ? 1 : i - 1;
      if (L[size_t(p)] < V) continue;
      if (V == 2) {
        L[size_t(i)] = L[size_t(p)] = 1;
      } else if (RandomUnit(random) >= 0.5f) {
        L[size_t(i)] = L[size_t(p)] = v;
      } else {
        L[size_t(i)] = 1;
        L[size_t(p)] = V - 1;
      }
      E -= V;
    }
    return E;
  }

  int32_t FitOtherMetre(int32_t N) {
    if (n >= B) {
      std::fill(L.begin(), L.end(), 1);
      return 0;
    }
    int32_t V;
    if (int64_t(N) * n > B) {
      V = N;
    } else {
      // Whole bars of N beats, doubled while they fit. For N = 3, n = 3, B = 12: w stays 3, F is 3
      // and G is 6, so each chord gets one bar and one of them a second.
      int32_t w = N;
      while (int64_t(2) * w * n <= B) w *= 2;
      int32_t F = B - w * n;
      int32_t G = 2 * w * n - B;
      if (F / w > G / w) {
        V = 2 * w;
      } else {
        std::fill(L.begin(), L.end(), w);
        for (; F > 0; F -= w) L[size_t(PickHighestWithRandomTie(W.data(), n, random))] += w;
        return 0;
      }
    }
    std::fill(L.begin(), L.end(), V);
    int32_t E = V * n - B;
    int32_t q = E % N;
    // The part of the excess that is not whole bars comes off the last chord: 3 chords of 3 over 7
    // beats become 3, 3, 1. Since q < N <= V, at least one beat stays.
    if (q > 0) {
      L[size_t(n - 1)] -= q;
      E -= q;
    }
    const int32_t h = V % 2 != 0 ? 1 : V / 2;
    for (int32_t tries = 0; tries < kMaxFitTries && E > 0; tries++) {
      int32_t i = PickLowestWithRandomTie(W.data(), n, random);
      if (L[size_t(i)] < V) continue;
      int32_t p = i == 0 ? 1 : i - 1;
      if (L[size_t(p)] >= V) {
        if (i > 0 && N == 3 && V == 3) {
          L[size_t(i)] = 1;
          L[size_t(p)] = 2;
        } else {
          L[size_t(i)] = V - V / 2;
          L[size_t(p)] = V / 2;
        }
        E -= V;
        continue;
      }
      // The neighbour is already short, so i drops to h and another chord longer than h gives up
      // h. Together that is V again: 3 + 3 for V = 6, 2 + 1 for V = 3.
      L[size_t(i)] = h;
      int32_t c = -1;
      if (i == 0) {
        for (int32_t k = 1; k < n && c < 0; k++)
          if (L[size_t(k)] > h) c = k;
      } else {
        for (int32_t k = p; k >= 0 && c < 0; k--)
          if (L[size_t(k)] > h) c = k;
        for (int32_t k = 0; k < n && c < 0; k++)
          if (L[size_t(k)] > h) c = k;
      }
      if (c < 0) break;
      L[size_t(c)] -= h;
      E -= V;
    }
    return E;
  }
};

}  // namespace

void ChordProgression::AssignToNode(ProgressionNode& node, int32_t length, int32_t unused1,
                                    int32_t unused2, bool force, RandomState* random) {
  (void)unused1;
  (void)unused2;
  if (length < 0) {
    DistributeOverChildren(node);
    return;
  }
  const int32_t n = CountChords();
  if (!force && n > 0 && ChordAt(0)->length > 0) {
    AssignPositions();
    node.InsertChords(node.Position(), chords_, -1, nullptr);
    return;
  }
  int32_t N = 4, D = 4;
  node.EffectiveTimeSignature(&N, &D);
  if (!ValidSignature(N, D)) N = D = 4;
  const int32_t t = kWholeNote / D;
  const int32_t B = (length > 0 ? length : node.Length()) / t;
  // An empty progression leaves the existing children in place, because this comes before
  // DeleteChildren.
  if (n == 0) return;
  node.DeleteChildren();
  if (n == 1) {
    node.AddChordChild(*ChordAt(0), node.Length(), "M0");
    return;
  }

  BeatFit fit{std::vector<int32_t>(size_t(n), 1), std::vector<float>(size_t(n)), n, B, random};
  // Copied because the picks consume the values, and the chords' own harmony must stay.
  for (int32_t i = 0; i < n; i++) fit.W[size_t(i)] = ChordAt(i)->harmony;
  int32_t remained = N == 4 ? fit.FitFourBeats() : fit.FitOtherMetre(N);
  if (remained > 0) {
    PString text = FormatString(
        "Progression '%s' could not be assigned!\nSignature:%d  Chords:%d  Beats:%d  LFI:%d  "
        "Remained:%d",
        Name(), N, n, B, length, remained);
    platform::ShowMessageBox("Progression Error", text.Text(), platform::MessageBoxIcon::kWarning);
  }

  if (B <= 0) return;
  int32_t a = 0;
  // The last chord takes all beats left, which absorbs a fit that does not add up to B. When the
  // beats run out earlier, the remaining chords get no child: 5 chords over 4 beats place four.
  for (int32_t i = 0; i < n && a < B; i++) {
    const bool last = i == n - 1;
    int32_t beats = last ? B - a : fit.L[size_t(i)];
    node.AddChordChild(*ChordAt(i), beats * t, FormatString("M%d", i).Text());
    a = last ? B : a + fit.L[size_t(i)];
  }
}

void ChordProgression::DistributeOverChildren(ProgressionNode& node) {
  const int32_t c = node.CountChildren();
  const int32_t m = CountChords();
  if (c <= 0 || m <= 0) return;
  if (c <= m) {
    for (int32_t i = 0; i < c; i++)
      if (std::unique_ptr<ProgressionNode> child = node.ChildAt(i)) child->SetChord(*ChordAt(i));
    return;
  }
  std::vector<int32_t> beats(size_t(c), 0);
  for (int32_t i = 0; i < c; i++) {
    std::unique_ptr<ProgressionNode> child = node.ChildAt(i);
    beats[size_t(i)] = child != nullptr ? child->Length() / 256 : 0;
  }
  // run[j] children for chord j, laid out from the first child.
  std::vector<int32_t> run(size_t(m), 1);
  // Each round lengthens one run by a child, so after c - m rounds the runs add up to c and the
  // final loop reaches each child once.
  for (int32_t extra = 0; extra < c - m; extra++) {
    int32_t longest = 0, longest_beats = INT32_MIN, first = 0;
    for (int32_t j = 0; j < m; j++) {
      int32_t sum = 0;
      for (int32_t k = first; k < first + run[size_t(j)]; k++) sum += beats[size_t(k)];
      if (sum > longest_beats) {
        longest_beats = sum;
        longest = j;
      }
      first += run[size_t(j)];
    }
    run[size_t(longest)]++;
  }
  int32_t first = 0;
  for (int32_t j = 0; j < m; j++) {
    for (int32_t k = first; k < first + run[size_t(j)]; k++)
      if (std::unique_ptr<ProgressionNode> child = node.ChildAt(k)) child->SetChord(*ChordAt(j));
    first += run[size_t(j)];
  }
}

void ChordProgression::DistributeOverChildNodes(ProgressionNode& node, int32_t length,
                                                bool each_child, RandomState* random) {
  const int32_t count = node.CountChildren();
  if (count <= 0) return;
  std::vector<std::unique_ptr<ProgressionNode>> plain;
  for (int32_t i = 0; i < count; i++) {
    std::unique_ptr<ProgressionNode> child = node.ChildAt(i);
    if (child != nullptr && child->HasPlainName()) plain.push_back(std::move(child));
  }
  if (each_child) {
    for (std::unique_ptr<ProgressionNode>& child : plain)
      AssignToNode(*child, length, 0, 0, true, random);
    return;
  }
  const int32_t P = int32_t(plain.size());
  const int32_t m = CountChords();
  if (P == 0 || m == 0) return;

  std::vector<float> shares;
  // A chord spread over several children gives each an equal fraction, so the shares add up to m:
  // 2 chords over 3 children may give 0.5, 0.5, 1.
  if (m < P) {
    std::vector<float> W(static_cast<size_t>(m), 0.0f);
    std::vector<int32_t> L(size_t(m), 1);
    for (int32_t j = 0; j < m; j++) W[size_t(j)] = ChordAt(j)->harmony;
    for (int32_t k = 0; k < P - m; k++) L[size_t(PickHighestWithRandomTie(W.data(), m, random))]++;
    for (int32_t j = 0; j < m; j++)
      for (int32_t k = 0; k < L[size_t(j)]; k++) shares.push_back(1.0f / float(L[size_t(j)]));
  } else {
    const int32_t each = m / P;
    shares.assign(size_t(P), float(each));
    // Each child takes at most one of the chords left over.
    for (int32_t rest = m - P * each, draws = 0; rest > 0; draws++) {
      int32_t at = std::min(int32_t(RandomUnit(random) * float(P)), P - 1);
      // After many draws the first child without an extra chord is taken instead; one exists,
      // since fewer than P chords were left over.
      if (draws >= kMaxFitTries) {
        at = 0;
        while (shares[size_t(at)] != float(each)) at++;
      }
      if (shares[size_t(at)] != float(each)) continue;
      shares[size_t(at)] += 1;
      rest--;
    }
  }

  ChordProgression part;
  part.SetName(Name());
  float s = 0;
  for (int32_t k = 0; k < P; k++) {
    part.Clear();
    const float share = shares[size_t(k)];
    const int32_t c = int32_t(std::ceil(share));
    // The 0.01 covers float sums that land just under a whole number, as fractions like 1/3 are
    // not exact. Shares 0.5, 0.5, 1 start at chords 0, 0, 1.
    const int32_t first = int32_t(s + 0.01f);
    Chord empty;
    for (int32_t j = first; j < first + c; j++) {
      const Chord* chord = j < m ? ChordAt(j) : &empty;
      part.InsertChord(chord, part.CountChords());
    }
    part.AssignToNode(*plain[size_t(k)], length, 0, 0, true, random);
    s += share;
  }
}
