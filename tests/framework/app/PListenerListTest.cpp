#include <gtest/gtest.h>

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
  list.Notify(0xE, 5);
  EXPECT_EQ(calls, (std::vector<Call>{{2, 0x6, 0, 5}, {3, 0x8, 0, 5}}));
}

TEST(PListenerList, ListenersHearOnlyTheirOwnBits) {
  std::vector<Call> calls;
  PListenerList list;
  int a, b;
  list.AddListener(&a, 0x18E, Recorder(calls, 1));
  list.AddListener(&b, 0x1, Recorder(calls, 2));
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
  list.Notify(0x1, 7, 1, 2);
  list.Notify(0x2, 8, 3, 4);
  EXPECT_EQ(calls, (std::vector<Call>{{7, 0x1, 1, 2}, {-1, 0x1, 1, 2}, {-1, 0x2, 3, 4}}));
}

TEST(PListenerList, DestructionTellsOnlyListenersOfBit31) {
  std::vector<Call> calls;
  {
    PListenerList list;
    int a, b;
    list.AddListener(&a, 0x80000001u, Recorder(calls, 1));
    list.AddListener(&b, 0x7FFFFFFFu, Recorder(calls, 2));
  }
  EXPECT_EQ(calls, (std::vector<Call>{{1, int32_t(0x80000000u), 0, 0}}));
}
