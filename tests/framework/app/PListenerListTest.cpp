/*
 * Exercises PListenerList by logging who was called, in which order and with which arguments.
 * Recorder builds the listener functions of the simpler tests, which compare the whole log at
 * once. Sources are addresses of locals used purely as keys, so their values are never set. The
 * last two tests have listeners change the list or announce again from inside a call and compare
 * who was heard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/app/PListenerList.h"

namespace {

struct Call {
  int who;
  int32_t events;
  int64_t value64;
  int32_t value;
  bool operator==(const Call&) const = default;
};

// The log is captured by reference and must outlive the list, because a list can still call
// listeners while it is being destroyed.
PListener::Function Recorder(std::vector<Call>& calls, int who) {
  return [&calls, who](PListenerList*, int32_t events, int64_t value64, int32_t value) {
    calls.push_back({who, events, value64, value});
  };
}

}  // namespace

TEST(PListenerList, SameSourceAndMaskReplacesTheFunction) {
  std::vector<Call> calls;
  PListenerList list;
  int source;
  list.AddListener(&source, 0x6, Recorder(calls, 1));
  list.AddListener(&source, 0x6, Recorder(calls, 2));
  list.AddListener(&source, 0x8, Recorder(calls, 3));  // another mask: another listener
  EXPECT_EQ(list.CountListeners(), 2);
  // Each listener gets the announced bits cut down to its mask: 0xE & 0x6 is 0x6 and 0xE & 0x8 is
  // 0x8. The form without a 64-bit value delivers 0 for it.
  list.Notify(0xE, 5);
  EXPECT_EQ(calls, (std::vector<Call>{{2, 0x6, 0, 5}, {3, 0x8, 0, 5}}));
}

TEST(PListenerList, ListenersHearOnlyTheirOwnBits) {
  std::vector<Call> calls;
  PListenerList list;
  int a, b;
  list.AddListener(&a, 0x18E, Recorder(calls, 1));
  list.AddListener(&b, 0x1, Recorder(calls, 2));
  // 0x18E contains both bits of 0x6 but not bit 0, so this reaches only the first listener and the
  // next call only the second.
  list.Notify(0x6, int64_t(77), 9);
  list.Notify(0x1, -1);
  EXPECT_EQ(calls, (std::vector<Call>{{1, 0x6, 77, 9}, {2, 0x1, 0, -1}}));
}

TEST(PListenerList, RemovingASourceTakesAllItsListenersEvenAdjacent) {
  std::vector<Call> calls;
  PListenerList list;
  int a, b;
  list.AddListener(&b, 0x1, Recorder(calls, 0));
  list.AddListener(&a, 0x1, Recorder(calls, 1));
  list.AddListener(&a, 0x2, Recorder(calls, 2));
  list.AddListener(&a, 0x4, Recorder(calls, 3));
  list.AddListener(&b, 0x2, Recorder(calls, 4));
  // The three entries of a lie side by side, so a removal that stepped on after closing the gap
  // would leave one behind.
  list.RemoveListeners(&a);
  EXPECT_EQ(list.CountListeners(), 2);
  list.Notify(0x7, 0);
  EXPECT_EQ(calls, (std::vector<Call>{{0, 0x1, 0, 0}, {4, 0x2, 0, 0}}));
  list.RemoveListeners(nullptr);
  EXPECT_EQ(list.CountListeners(), 0);
}

TEST(PListenerList, IdFormReachesMatchingIdsAndWildcards) {
  std::vector<Call> calls;
  PListenerList list;
  int a, b;
  list.AddListener(&a, 0xFF, 7, Recorder(calls, 7));
  list.AddListener(&b, 0xFF, Recorder(calls, -1));
  // Id 7 matches the first listener, and the one added without an id hears both ids; id 8 reaches
  // that one alone.
  list.Notify(0x1, 7, 1, 2);
  list.Notify(0x2, 8, 3, 4);
  EXPECT_EQ(calls, (std::vector<Call>{{7, 0x1, 1, 2}, {-1, 0x1, 1, 2}, {-1, 0x2, 3, 4}}));
}

TEST(PListenerList, DestructionTellsOnlyListenersOfBit31) {
  std::vector<Call> calls;
  {
    PListenerList list;
    int a, b;
    // This mask has bit 31 and the other has every bit except it. The list dies at the end of the
    // block while the log lives on, and the surviving listener gets bit 31 alone, without its bit
    // 0.
    list.AddListener(&a, 0x80000001u, Recorder(calls, 1));
    list.AddListener(&b, 0x7FFFFFFFu, Recorder(calls, 2));
  }
  EXPECT_EQ(calls, (std::vector<Call>{{1, int32_t(0x80000000u), 0, 0}}));
}

// Listeners that change the list while it is being announced: each row says
// what listener 1 (called first) does during the first announcement, and
// who hears the first and the second one.
TEST(PListenerList, ListenersChangeTheListDuringAWalk) {
  enum Action { kRemoveSelf, kRemoveNext, kRemoveAll, kAddOne, kReplaceSelf, kRemoveSelfAndAdd };
  struct Case {
    Action action;
    std::vector<int> first;
    std::vector<int> second;
    int32_t count_after;
  };
  // An entry added during a walk goes to the end and is still reached by that walk, hence the 4 in
  // the first column. A replaced function keeps its place and answers from the next announcement
  // on: 1 first, then 10.
  const Case cases[] = {
      {kRemoveSelf, {1, 2, 3}, {2, 3}, 2},
      {kRemoveNext, {1, 3}, {1, 3}, 2},
      {kRemoveAll, {1}, {}, 0},
      {kAddOne, {1, 2, 3, 4}, {1, 2, 3, 4}, 4},
      {kReplaceSelf, {1, 2, 3}, {10, 2, 3}, 3},
      {kRemoveSelfAndAdd, {1, 2, 3, 4}, {2, 3, 4}, 3},
  };
  for (const Case& c : cases) {
    std::vector<int> heard;
    PListenerList list;
    int s1, s2, s3, s4;
    bool done = false;
    // The captured state is large enough that the function lives on the heap:
    // destroying it while it runs is what the sanitizer would catch.
    std::string padding(64, 'x');
    list.AddListener(&s1, 1, [&, padding](PListenerList* l, int32_t, int64_t, int32_t) {
      heard.push_back(int(padding.size()) == 64 ? 1 : -1);
      if (done) return;
      done = true;
      auto record = [&heard](int who) {
        return [&heard, who](PListenerList*, int32_t, int64_t, int32_t) { heard.push_back(who); };
      };
      switch (c.action) {
        case kRemoveSelf:
          l->RemoveListeners(&s1);
          break;
        case kRemoveNext:
          l->RemoveListeners(&s2);
          break;
        case kRemoveAll:
          l->RemoveListeners(nullptr);
          break;
        case kAddOne:
          l->AddListener(&s4, 1, record(4));
          break;
        case kReplaceSelf:
          l->AddListener(&s1, 1, record(10));
          break;
        case kRemoveSelfAndAdd:
          l->RemoveListeners(&s1);
          l->AddListener(&s4, 1, record(4));
          break;
      }
      heard.push_back(int(padding.size()) == 64 ? 0 : -1);  // still alive
    });
    list.AddListener(&s2, 1,
                     [&](PListenerList*, int32_t, int64_t, int32_t) { heard.push_back(2); });
    list.AddListener(&s3, 1,
                     [&](PListenerList*, int32_t, int64_t, int32_t) { heard.push_back(3); });
    list.Notify(1, 0);
    // Zeros only mark that the captured state survived the action. A -1 would stay in the vector
    // and fail the comparison.
    heard.erase(std::remove(heard.begin(), heard.end(), 0), heard.end());
    EXPECT_EQ(heard, c.first) << int(c.action);
    heard.clear();
    list.Notify(1, 0);
    EXPECT_EQ(heard, c.second) << int(c.action);
    EXPECT_EQ(list.CountListeners(), c.count_after) << int(c.action);
  }
}

// A listener that removes itself while the list announces another event from
// inside a listener: the inner walk must not delete what the outer one holds.
TEST(PListenerList, NestedAnnouncementsKeepRemovedListenersUntilTheOuterWalkEnds) {
  PListenerList list;
  int s1, s2;
  std::vector<int> heard;
  list.AddListener(&s1, 1, [&](PListenerList* l, int32_t, int64_t, int32_t) {
    heard.push_back(1);
    l->Notify(2, 0);
  });
  list.AddListener(&s2, 2 | 1, [&](PListenerList* l, int32_t events, int64_t, int32_t) {
    heard.push_back(events == 2 ? 20 : 2);
    if (events == 2) l->RemoveListeners(&s2);
  });
  // Listener 1 hears this and announces 2 from inside; the second listener hears that as 20 and
  // removes itself. Its mask also holds bit 0, but the outer walk must now pass it over, so no 2
  // is logged.
  list.Notify(1, 0);
  EXPECT_EQ(heard, (std::vector<int>{1, 20}));
  EXPECT_EQ(list.CountListeners(), 1);
}
