/*
 * Checks a PDataItem through its public calls: what a setter stores, when it tells the observers,
 * and what Flatten writes and Unflatten reads back. Many tests attach CountCallback with the
 * address of a local counter, change the item and compare the counter. RecordingContext receives
 * the change as a message, possibly on another thread, and hands its findings back through
 * atomics. Walk carries the script by which one observer removes another in the middle of a
 * notification.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "framework/app/PContext.h"
#include "framework/app/PDataItem.h"
#include "framework/app/PLooper.h"
#include "framework/app/PThread.h"
#include "framework/storage/PBuffer.h"

namespace {

// Takes position as the number of bytes written, so call it before rewinding the buffer to 0 for
// reading; afterwards the result would be empty.
std::vector<uint8_t> Bytes(const PBuffer& b) {
  return std::vector<uint8_t>(b.data, b.data + b.position);
}

void CountCallback(PDataItem*, void* user_data) {
  ++*static_cast<int*>(user_data);
}

}  // namespace

TEST(PDataItem, SettersNotifyOnlyOnRealChangeInOrder) {
  PDataItem item(int32_t(5));
  std::vector<int> order;
  item.AddObserver([&](PDataItem* i) {
    order.push_back(1);
    EXPECT_EQ(i, &item);
  });
  item.AddObserver([&](PDataItem*) { order.push_back(2); });
  item.SetInt32(5);
  EXPECT_TRUE(order.empty());
  item.SetInt32(6);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(item.Int32(), 6);
  item = int32_t(6);
  EXPECT_EQ(order.size(), 2u);
}

TEST(PDataItem, BoundItemReadsAndWritesTheVariable) {
  int32_t variable = 3;
  PDataItem item(&variable);
  EXPECT_TRUE(item.IsBound());
  EXPECT_EQ(item.Int32(), 3);
  variable = 9;
  EXPECT_EQ(item.Int32(), 9);
  item.SetInt32(12);
  EXPECT_EQ(variable, 12);
  // A wider setter never writes past the variable, a wider read sees zeros.
  item.SetInt64(0x100000007LL);
  // Only the low four bytes of 0x100000007 fit the int32_t, and they hold 7.
  EXPECT_EQ(variable, 7);
  variable = -1;
  // All 32 bits of -1 are set and the upper half reads as zero, without sign extension, so the
  // result is 4294967295 and not -1.
  EXPECT_EQ(item.Int64(), 0xFFFFFFFFLL);
}

TEST(PDataItem, FloatSettersIgnoreNaNAndNegativeZero) {
  struct Case {
    float start;
    float set;
    bool notifies;
  };
  const float nan = std::nanf("");
  // A change counts only where one value is less or greater than the other. 0.0 and -0.0 compare
  // equal, and NaN on either side is neither, so even a held NaN is not replaced by 1.0.
  const Case cases[] = {
      {0.0f, -0.0f, false}, {0.0f, nan, false}, {nan, 1.0f, false},
      {1.0f, 1.0f, false},  {1.0f, 2.0f, true}, {-0.0f, 0.5f, true},
  };
  for (const Case& c : cases) {
    PDataItem item(c.start);
    int count = 0;
    item.AddObserver(&CountCallback, &count);
    item.SetFloat(c.set);
    EXPECT_EQ(count, c.notifies ? 1 : 0) << c.start << " -> " << c.set;
    uint32_t before, after;
    float stored = item.Float();
    // Bits are compared because == would let a stored -0.0f pass for 0.0f and would fail an
    // unchanged NaN against itself.
    memcpy(&before, &c.start, 4);
    memcpy(&after, &stored, 4);
    if (!c.notifies) {
      EXPECT_EQ(before, after) << "nothing stored";
    }
  }
  PDataItem d(int64_t(0));
  int count = 0;
  d.AddObserver(&CountCallback, &count);
  d.SetDouble(-0.0);
  d.SetDouble(std::nan(""));
  EXPECT_EQ(count, 0);
  d.SetDouble(2.5);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(d.Double(), 2.5);
}

TEST(PDataItem, StringsAlwaysNotifyAndOtherKindsIgnoreText) {
  PDataItem text(PString("abc"));
  int count = 0;
  text.AddObserver(&CountCallback, &count);
  // Unlike the number setters, text equal to the held one still notifies; this is the first of the
  // two calls counted.
  text.SetString("abc");
  text = "xyz";
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(text.String(), "xyz");
  PDataItem number(int32_t(1));
  number.SetString("no");
  // A number has no text: String answers null, while StringObject still gives an empty string, so
  // callers of String must check for null.
  EXPECT_EQ(number.String(), nullptr);
  EXPECT_STREQ(number.StringObject().Text(), "");
  PString outside("out");
  PDataItem bound(&outside);
  bound.SetString("in");
  EXPECT_STREQ(outside.Text(), "in");
}

TEST(PDataItem, ObserversAreRemovedByTheirPair) {
  PDataItem item(int32_t(0));
  int a = 0, b = 0;
  item.AddObserver(&CountCallback, &a);
  item.AddObserver(&CountCallback, &b);
  item.AddObserver(&CountCallback, &a);
  // The pair with &a was added twice and one removal takes only one entry, so a is still counted
  // once.
  item.RemoveObserver(&CountCallback, &a);
  item.RemoveObserver(&CountCallback, &b);
  item.RemoveObserver(&CountCallback, &b);  // none left: nothing happens
  item.SetInt32(1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(item.CountObservers(), 1);
}

TEST(PDataItem, PointersAndStructures) {
  int x = 0, y = 0;
  PDataItem p(static_cast<void*>(&x));
  int count = 0;
  p.AddObserver(&CountCallback, &count);
  p.SetPointer(&y);
  EXPECT_EQ(p.PNTR(), &y);
  PDataItem number(int32_t(1));
  number.SetPointer(&y);  // held by value and not 'PNTR': unchanged
  EXPECT_EQ(number.Int32(), 1);
  void* slot = &x;
  PDataItem bound(&slot);
  bound.SetPointer(&y);
  EXPECT_EQ(slot, &y);
  EXPECT_EQ(bound.PNTR(), &y);

  const char record[5] = {1, 2, 3, 4, 5};
  PDataItem s(record, 5);
  PDataItem copy(s);
  PBuffer out;
  copy.GetStructure(out);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(PDataItem, FlatFormOfNumbersAndText) {
  int32_t variable = 7;
  PDataItem held(int32_t(7)), bound(&variable);
  PBuffer a, b;
  held.Flatten(a);
  bound.Flatten(b);
  // Read low byte first, the leading eight bytes are the codes 'Data' and 'LONG', followed by the
  // value 7. A bound item writes the variable's value and not its address, so both buffers are
  // equal.
  const std::vector<uint8_t> expected = {'a', 't', 'a', 'D', 'G', 'N', 'O', 'L', 7, 0, 0, 0};
  EXPECT_EQ(Bytes(a), expected);
  EXPECT_EQ(Bytes(b), expected);
  b.position = 0;
  PDataItem read;
  EXPECT_EQ(read.Unflatten(b), kOk);
  EXPECT_FALSE(read.IsBound());
  EXPECT_EQ(read.Int32(), 7);

  PDataItem text(PString("abc"));
  PBuffer t;
  text.Flatten(t);
  EXPECT_EQ(t.position, 12);
  t.position = 0;
  PDataItem back;
  EXPECT_EQ(back.Unflatten(t), kOk);
  EXPECT_STREQ(back.String(), "abc");

  for (PDataItem item : {PDataItem(int8_t(-3)), PDataItem(int64_t(-5)), PDataItem(2.5f)}) {
    PBuffer f;
    item.Flatten(f);
    f.position = 0;
    PDataItem r;
    EXPECT_EQ(r.Unflatten(f), kOk);
    EXPECT_EQ(r.Type(), item.Type());
    EXPECT_EQ(r.Int64(), item.Int64());
  }
}

TEST(PDataItem, OlderFormAndUnreadableRecords) {
  PBuffer older;
  // The older form has no leading 'Data' code: it is the type, the name as text, then the value.
  // Unflatten reports it with its own result code and gives the name through the second argument.
  older.WriteUInt32(kInt32Type);
  older.WriteText("width");
  older.WriteInt32(640);
  older.position = 0;
  PDataItem item;
  PString name;
  EXPECT_EQ(item.Unflatten(older, &name), PDataItem::kOlderForm);
  EXPECT_STREQ(name.Text(), "width");
  EXPECT_EQ(item.Int32(), 640);

  PDataItem pointer(static_cast<void*>(&item));
  PBuffer p;
  pointer.Flatten(p);
  EXPECT_EQ(p.position, 8);
  p.position = 0;
  PDataItem none;
  EXPECT_EQ(none.Unflatten(p), kError);

  PBuffer empty;
  PDataItem past;
  EXPECT_EQ(past.Unflatten(empty), kError);
  EXPECT_EQ(past.Type(), 0u);
}

namespace {

// Keeps the details of the latest message. MessageReceived may run on a looper's thread while the
// test reads, and received goes up last, so a reader that sees it at 1 also sees that message's
// thread, code and item.
class RecordingContext : public PContext {
 public:
  RecordingContext(const char* name, bool own_looper) : PContext(nullptr, name, own_looper) {}
  bool MessageReceived(PMessage* message) override {
    thread = CurrentThreadId();
    what = int32_t(message->what);
    item = message->GetPointer("dataitem");
    received++;
    received.notify_all();
    return true;
  }
  std::atomic<int32_t> thread{0};
  std::atomic<int32_t> what{0};
  std::atomic<void*> item{nullptr};
  std::atomic<int> received{0};
};

}  // namespace

TEST(PDataItem, TargetObserversGetAMessageOnTheRightThread) {
  PDataItem item(int32_t(0));
  RecordingContext direct("data_direct", false);
  item.AddObserver(&direct, 'chng');
  item.SetInt32(1);
  EXPECT_EQ(direct.received.load(), 1);
  EXPECT_EQ(direct.what.load(), int32_t('chng'));
  EXPECT_EQ(direct.item.load(), &item);
  EXPECT_EQ(direct.thread.load(), CurrentThreadId());
  // Target observers are removed by target and code together; otherwise the next change would also
  // send direct a message.
  item.RemoveObserver(&direct, 'chng');

  RecordingContext looped("data_looped", true);
  item.AddObserver(&looped, 'chn2');
  item.SetInt32(2);
  looped.received.wait(0);  // the observer's looper wakes the wait when it handled the message
  EXPECT_EQ(looped.received.load(), 1);
  EXPECT_EQ(looped.what.load(), int32_t('chn2'));
  EXPECT_NE(looped.thread.load(), CurrentThreadId());
  EXPECT_EQ(looped.thread.load(), looped.OwnLooper()->ThreadId());
}

namespace {

// Three observers; `remove` names who the observer `by` removes during the
// first change (1 and 2 are callbacks, 3 a function).
struct Walk {
  PDataItem* item;
  int by;
  int remove;
  std::vector<int> heard;
};

void ObserverOne(PDataItem*, void* user_data);
void ObserverTwo(PDataItem*, void* user_data);

// Acts once: remove drops to 0, so the second change walks the list as the first one left it. The
// Walk pointer is also the user data, which completes the pair the observer was added under.
void RemoveOne(Walk* w, int who) {
  if (who == w->by && w->remove) {
    w->item->RemoveObserver(w->remove == 1 ? &ObserverOne : &ObserverTwo, w);
    w->remove = 0;
  }
}

void ObserverOne(PDataItem*, void* user_data) {
  auto* w = static_cast<Walk*>(user_data);
  // Noted before the removal, so an observer that removes itself still appears in the first walk.
  w->heard.push_back(1);
  RemoveOne(w, 1);
}

void ObserverTwo(PDataItem*, void* user_data) {
  auto* w = static_cast<Walk*>(user_data);
  w->heard.push_back(2);
  RemoveOne(w, 2);
}

}  // namespace

// Observers that remove themselves or one before or after them during the
// walk: every other observer is still reached, once.
TEST(PDataItem, ObserversRemovedDuringTheWalk) {
  struct Case {
    int by, remove;
    std::vector<int> first, second;
  };
  // In the row {1, 2}, observer 1 removes 2 before its turn, so both changes are heard by 1 and 3
  // only. In {2, 1}, observer 1 has already been called and is missing only from the second
  // change.
  const Case cases[] = {
      {1, 1, {1, 2, 3}, {2, 3}},  // itself
      {2, 2, {1, 2, 3}, {1, 3}},  // itself, in the middle
      {2, 1, {1, 2, 3}, {2, 3}},  // one already called
      {1, 2, {1, 3}, {1, 3}},     // one still to come
  };
  for (const Case& c : cases) {
    PDataItem item(int32_t(0));
    Walk w{&item, c.by, c.remove, {}};
    item.AddObserver(&ObserverOne, &w);
    item.AddObserver(&ObserverTwo, &w);
    item.AddObserver([&w](PDataItem*) { w.heard.push_back(3); });
    item.SetInt32(1);
    EXPECT_EQ(w.heard, c.first) << c.by << c.remove;
    w.heard.clear();
    item.SetInt32(2);
    EXPECT_EQ(w.heard, c.second) << c.by << c.remove;
    EXPECT_EQ(item.CountObservers(), 2);
  }
}
