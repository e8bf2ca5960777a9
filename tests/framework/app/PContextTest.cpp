/*
 * Exercises contexts as nodes of a tree, as holders of settings and as receivers of messages and
 * events. Settings go from a root's message down to children by name and are gathered again on
 * saving. Messages run at once on the caller's thread, on a context's own looper, or after a delay
 * on a context looper, so Receiver records deliveries under a lock and tests poll with Eventually.
 * Several tests destroy a context while a delivery or broadcast is under way, and there the order
 * of signals between threads matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "framework/app/PClock.h"
#include "framework/app/PContext.h"
#include "framework/app/PLooper.h"
#include "framework/app/PThread.h"
#include "framework/storage/PBuffer.h"
#include "tests/framework/app/JoinOnExit.h"

namespace {

// Records its own destruction into a shared log.
class LoggedContext : public PContext {
 public:
  LoggedContext(PContext* parent, const char* name, int32_t order, std::vector<std::string>* log)
      : PContext(parent, name, false, order), fLog(log) {}
  // The name is logged here because a derived destructor body runs before the base destructor,
  // while Name() still works.
  ~LoggedContext() override {
    if (fLog) fLog->push_back(Name());
  }

 private:
  // Not owned: the vector must outlive the context. Null turns logging off.
  std::vector<std::string>* fLog;
};

std::vector<std::string> ChildNames(const PContext& c) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < c.CountChildren(); i++) names.push_back(c.ChildAt(i)->Name());
  return names;
}

}  // namespace

TEST(PContext, ChildrenStandByOrderAndAreDeletedFromTheLast) {
  std::vector<std::string> log;
  PContext root(nullptr, "order_root");
  // The constructor attaches the child to its parent, which deletes it later, so the pointer need
  // not be kept.
  new LoggedContext(&root, "a50", 50, &log);
  new LoggedContext(&root, "b70", 70, &log);
  new LoggedContext(&root, "c50", 50, &log);
  // Higher order comes first, and equal orders keep the order of creation: 50, 70, 50 become b70,
  // a50, c50.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b70", "a50", "c50"}));
  root.DeleteChildren();
  EXPECT_EQ(log, (std::vector<std::string>{"c50", "a50", "b70"}));
  EXPECT_EQ(root.CountChildren(), 0);
}

TEST(PContext, LowOrderChildSurvivesItsParentWithoutAParentLink) {
  std::vector<std::string> log;
  auto* parent = new PContext(nullptr, "kept_parent");
  // Order 5 is low enough for the parent to leave this child alive, so the test has to delete it.
  // Its own child has order 50 and goes with the parent.
  auto* kept = new LoggedContext(parent, "kept", 5, &log);
  new LoggedContext(kept, "kept_grandchild", 50, &log);
  delete parent;
  EXPECT_EQ(log, std::vector<std::string>{"kept_grandchild"});
  EXPECT_EQ(kept->Parent(), nullptr);
  EXPECT_EQ(kept->CountChildren(), 0);
  delete kept;  // reaches no freed parent (ASan watches)
  EXPECT_EQ(log.size(), 2u);
}

TEST(PContext, NewContextTakesItsSettingsFromTheNearestAncestor) {
  PMessage app;
  PMessage stored;
  stored.AddInt32("x", 3);
  app.AddMessage("with", stored);
  // The root works on app itself rather than on a copy, so app must outlive it.
  PContext root("settings_root", &app);
  PContext middle(&root, "middle");  // gets an empty settings message
  ASSERT_NE(middle.Settings(), nullptr);
  EXPECT_TRUE(middle.Settings()->IsEmpty());
  PContext with(&root, "with");
  // The child's name picks the stored message: "with" finds the one holding x = 3.
  ASSERT_NE(with.Settings(), nullptr);
  EXPECT_EQ(with.Settings()->GetInt32("x"), 3);

  PContext bare(nullptr, "bare_root");
  PContext under_bare(&bare, "under_bare");
  // With no ancestor that has settings, there is nothing to nest in and the pointer stays null.
  EXPECT_EQ(under_bare.Settings(), nullptr);
}

TEST(PContext, SavingATreeNestsSettingsByName) {
  PMessage app;
  PContext root("save_root", &app);
  auto* child = new PContext(&root, "child");
  auto* grandchild = new PContext(child, "grandchild");
  auto* detached = new PContext(&root, "detached");
  // A detached context keeps its property to itself: its name does not appear in the saved tree.
  detached->SetDetached(true);
  detached->SetInt32Property("d", 1);
  grandchild->SetInt32Property("g", 7);
  child->SetStringProperty("c", "text");
  PMessage target;
  // Each saved level sits in a message named after its context, so g ends up at child, grandchild,
  // g.
  root.SaveSettings(&target);
  PMessage* saved_child = target.GetMessage("child");
  ASSERT_NE(saved_child, nullptr);
  EXPECT_STREQ(saved_child->GetString("c"), "text");
  ASSERT_NE(saved_child->GetMessage("grandchild"), nullptr);
  EXPECT_EQ(saved_child->GetMessage("grandchild")->GetInt32("g"), 7);
  EXPECT_EQ(target.GetMessage("detached"), nullptr);
  EXPECT_NE(app.GetMessage("child"), nullptr);  // the root's own message holds it too
}

TEST(PContext, PropertiesAndSharedData) {
  PMessage app;
  PContext root("props_root", &app);
  PContext a(&root, "history");
  PContext b(&root, "history");
  PMessage shared;
  shared.AddString("entry", "one");
  // Shared data is stored beside the contexts, under their name plus "_shared". Two contexts with
  // the same name therefore meet at history_shared.
  a.WriteSharedData(&shared);
  PMessage read;
  b.ReadSharedData(&read);
  EXPECT_STREQ(read.GetString("entry"), "one");
  EXPECT_NE(app.GetMessage("history_shared"), nullptr);

  EXPECT_EQ(a.GetStringProperty("missing", nullptr), nullptr);
  // Reading with a non-null default also stores that default, as the next line shows.
  EXPECT_STREQ(a.GetStringProperty("name", "dflt"), "dflt");
  EXPECT_STREQ(a.Settings()->GetString("name"), "dflt");
  // The new value points into the very string being replaced, so the setter must not release the
  // old text before it has taken the new. A count of 1 shows that the value was replaced, not
  // added.
  a.SetStringProperty("name", a.GetStringProperty("name", nullptr));
  EXPECT_EQ(a.Settings()->CountName("name"), 1);

  PBuffer bytes;
  bytes.WriteInt32(5);
  a.Settings()->AddBuffer("blob", bytes);
  PBuffer out;
  EXPECT_EQ(a.FindBufferProperty("blob", out), kOk);
  // One int32 takes four bytes, and the buffer comes back positioned behind them.
  EXPECT_EQ(out.position, 4);
  EXPECT_EQ(out.capacity, 4);
  EXPECT_EQ(a.FindBufferProperty("none", out), kError);
}

TEST(PContext, RegisteredContextsAreFoundByName) {
  EXPECT_EQ(PContext::Find("find_me"), nullptr);
  {
    PContext c(nullptr, "find_me");
    EXPECT_EQ(PContext::Find("find_me"), &c);
    // Lookup is case sensitive.
    EXPECT_EQ(PContext::Find("FIND_ME"), nullptr);
  }
  EXPECT_EQ(PContext::Find("find_me"), nullptr);
}

namespace {

// The application's settings as a root context sees them: two children
// binding one value of each kind.
class ViewSettings : public PContext {
 public:
  // ReadSettings runs in the constructor body because by then the members are initialised and the
  // bindings exist. Members are initialised in declaration order, so each value stands before its
  // binding: declared after it, the value's own initialiser would run on a variable already bound.
  // Destruction goes the other way, so a binding goes before the variable it points to.
  ViewSettings(PContext* parent, const char* name) : PContext(parent, name) { ReadSettings(this); }
  int32_t count = 0;
  PBinding count_binding =
      BindInt32WithCallback(&count, sizeof count, "count", 3, [this](int32_t) { callbacks++; });
  float scale = 0;
  PBinding scale_binding = BindFloat(&scale, sizeof scale, "scale", 1.25f);
  PString title;
  PBinding title_binding = BindString(&title, sizeof title, "title", "Untitled");
  PRect frame;
  PBinding frame_binding = BindRect(&frame, sizeof frame, "frame", PRect(0, 0, 640, 480));
  // Set to zero after count_binding is made, so it counts calls from ReadSettings onwards.
  int callbacks = 0;
};

// Flattened and read back, as the settings file does.
PMessage Reload(const PMessage& file) {
  // The buffer has exactly the flattened size. The checks are EXPECT because ASSERT cannot be used
  // in a function that returns a value.
  std::vector<uint8_t> bytes(size_t(file.FlattenedSize()));
  EXPECT_EQ(file.Flatten(bytes.data(), int32_t(bytes.size())), kOk);
  PMessage loaded;
  EXPECT_EQ(loaded.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  return loaded;
}

}  // namespace

TEST(PContext, AppContextSettingsSurviveASaveAndAFreshLoad) {
  PMessage file;
  {
    PMessage app_context;
    // On this first run the file is empty, so nothing is found and app_context stays an empty
    // message.
    file.FindMessage("app_context", &app_context);
    // The root keeps using app_context, which is declared first and so outlives it.
    PContext root("app", &app_context);
    auto* list = new ViewSettings(&root, "list");
    auto* tree = new ViewSettings(&root, "tree");
    // First run: defaults, each callback once, and written back.
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->scale, 1.25f);
    EXPECT_STREQ(tree->title.Text(), "Untitled");
    EXPECT_EQ(tree->frame.right, 640);
    EXPECT_EQ(list->callbacks, 1);
    EXPECT_EQ(tree->callbacks, 1);
    EXPECT_EQ(list->Settings()->GetInt32("count"), 3);
    // A rectangle bound as "frame" is stored under "frame_0".
    EXPECT_EQ(list->Settings()->GetRect("frame_0").bottom, 480);

    tree->count = 9;
    tree->scale = 2.5f;
    tree->title = "Changed";
    tree->frame = PRect(10, 20, 300, 200);
    // Saving to null writes the bound variables into the root's own message, app_context. It has
    // to come before SetMessage, or the file would receive the old values.
    root.SaveSettings(nullptr);
    file.SetMessage("app_context", app_context);
  }
  PMessage* saved = file.GetMessage("app_context");
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(saved->GetMessage("tree"), nullptr);
  EXPECT_EQ(saved->GetMessage("tree")->GetInt32("count"), 9);
  // Both children bind the same keys, but each has its own message, so changing the tree leaves
  // the list at 3.
  EXPECT_EQ(saved->GetMessage("list")->GetInt32("count"), 3);

  PMessage loaded = Reload(file);
  PMessage app_context;
  ASSERT_EQ(loaded.FindMessage("app_context", &app_context), kOk);
  PContext root("app", &app_context);
  auto* list = new ViewSettings(&root, "list");
  auto* tree = new ViewSettings(&root, "tree");
  EXPECT_EQ(tree->count, 9);
  EXPECT_EQ(tree->scale, 2.5f);
  EXPECT_STREQ(tree->title.Text(), "Changed");
  EXPECT_EQ(tree->frame.right, 300);
  // A loaded value triggers the callback once, just as a default does.
  EXPECT_EQ(tree->callbacks, 1);
  EXPECT_EQ(list->count, 3);
}

// --- Delivery, delayed messages, events ---

namespace {

// One received message. Entries are built by position in MessageReceived, so the field order must
// match there. The time comes from the installed clock, so under a virtual clock it is exact.
struct Delivery {
  uint32_t what;
  int64_t time;
  int32_t original_what;
  int32_t wait;
  void* sender;
};

// Logs what reaches a context and on which thread. The handler may run on a looper thread while
// the test reads, so the mutex guards the logs and the getters return copies.
class Receiver : public PContext {
 public:
  explicit Receiver(const char* name, bool own_looper = false, PContext* parent = nullptr)
      : PContext(parent, name, own_looper) {}
  bool MessageReceived(PMessage* message) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fDeliveries.push_back({message->what, SystemTimeMicroseconds(),
                           message->GetInt32("original_what"), message->GetInt32("wait"),
                           message->GetPointer("sending_context")});
    // A message without a name adds an empty string, which keeps the same index valid in all three
    // logs.
    fNames.push_back(message->GetString("name") ? message->GetString("name") : "");
    fThreads.push_back(CurrentThreadId());
    return true;
  }
  std::vector<Delivery> Deliveries() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fDeliveries;
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fNames;
  }
  std::vector<int32_t> Threads() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fThreads;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fDeliveries.size();
  }

 private:
  std::mutex fMutex;
  std::vector<Delivery> fDeliveries;
  std::vector<std::string> fNames;
  std::vector<int32_t> fThreads;
};

}  // namespace

TEST(PContext, DeliveryRunsNowOrOnTheOwnLooper) {
  Receiver here("deliver_here");
  EXPECT_TRUE(here.DeliverWhat('now ', false, 0));
  // No waiting is needed: without an own looper and with posting off, the handler has run on this
  // thread before DeliverWhat returns.
  ASSERT_EQ(here.Count(), 1u);
  EXPECT_EQ(here.Threads()[0], CurrentThreadId());

  Receiver looped("deliver_looped", true);
  // A context with its own looper does not apply the one second wait.
  EXPECT_TRUE(looped.DeliverWhat('dlay', true, 1000000));  // posted at once
  ASSERT_TRUE(Eventually([&] { return looped.Count() == 1; }));
  EXPECT_EQ(looped.Deliveries()[0].what, uint32_t('dlay'));
  EXPECT_EQ(looped.Threads()[0], looped.OwnLooper()->ThreadId());
}

TEST(PContext, DelayedMessagesArriveInOrderAfterTheirWaits) {
  PVirtualClock clock;
  PScopedClock installed(&clock);
  {
    Receiver r("delayed");
    int64_t start = clock.SystemTime();
    PMessage first('frst');
    // The result is false because the message has been queued, not handled yet.
    EXPECT_FALSE(r.DeliverMessage(&first, true, 100000));
    EXPECT_EQ(first.what, PContext::kDelayedWhat);  // changed on the caller's message
    r.DeliverWhat('scnd', true, 100000);
    r.DeliverWhat('thrd', true, 2000);
    for (int step = 0; step < 3; step++) {
      // The looper must be asleep before the clock moves. Otherwise it would compute its deadline
      // from the later time, and the step would be lost to it.
      ASSERT_TRUE(clock.WaitForSleepers(1));
      clock.Advance(100000);
      // Waiting for the delivery makes sure that the next round sees the following sleep, not the
      // one just ended.
      ASSERT_TRUE(Eventually([&] { return r.Count() == size_t(step + 1); }));
    }
    auto d = r.Deliveries();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].what, uint32_t('frst'));
    EXPECT_EQ(d[1].what, uint32_t('scnd'));
    EXPECT_EQ(d[2].what, uint32_t('thrd'));
    EXPECT_EQ(d[0].original_what, int32_t('frst'));
    EXPECT_EQ(d[0].wait, 100000);
    EXPECT_EQ(d[0].sender, &r);
    // Each wait counts from the end of the previous delivery.
    EXPECT_GE(d[0].time - start, 100000);
    EXPECT_GE(d[1].time - start, 200000);
    // Messages are not sorted by wait. The third waits just 2000 but starts after the second, so
    // it is due no earlier than 100000 + 100000 + 2000 = 202000.
    EXPECT_GE(d[2].time - start, 202000);
  }
}

TEST(PContext, ZeroAndOverlongWaitsAreNotWaitedFor) {
  PVirtualClock clock;
  PScopedClock installed(&clock);
  {
    Receiver r("not_waited");
    r.DeliverWhat('zero', true, 0);
    r.DeliverWhat('long', true, PContext::kLongestWait);
    r.DeliverWhat('negv', true, -5);
    // Nobody advances the clock here, so a message that slept would never arrive and the count
    // would stay below 3.
    ASSERT_TRUE(Eventually([&] { return r.Count() == 3; }));
    for (const Delivery& d : r.Deliveries()) EXPECT_EQ(d.time, clock.SystemTime());
  }
}

TEST(PContext, DelayedMessagesOnTheRealClockKeepOrderAndLowerBounds) {
  Receiver r("real_delayed");
  int64_t start = SystemTimeMicroseconds();
  r.DeliverWhat('one ', true, 20000);
  r.DeliverWhat('two ', true, 20000);
  ASSERT_TRUE(Eventually([&] { return r.Count() == 2; }));
  auto d = r.Deliveries();
  EXPECT_EQ(d[0].what, uint32_t('one '));
  EXPECT_EQ(d[1].what, uint32_t('two '));
  EXPECT_GE(d[0].time - start, 20000);
  // The second wait starts after the first delivery, hence 20000 + 20000. Just lower bounds are
  // tested, since a busy machine can deliver later.
  EXPECT_GE(d[1].time - start, 40000);
}

// A context destroyed on the thread that delivers to it (its own looper's,
// or its context looper's for a delayed message) ends that looper without
// the looper being used after it is gone.
TEST(PContext, ContextsMayBeDestroyedByTheirOwnHandlers) {
  struct Case {
    bool own_looper;
    bool handled;
  };
  // Static because a local class cannot use the automatic variables of the function around it.
  static std::atomic<bool>* ended = nullptr;
  class Vanishing : public PContext {
   public:
    Vanishing(bool own_looper, bool handled)
        : PContext(nullptr, "vanishing", own_looper), fHandled(handled) {}
    bool MessageReceived(PMessage* message) override {
      if (message->what != 'gone') return false;
      // Copied to a local first: after "delete this" no member may be read, yet the return value
      // still depends on it.
      const bool handled = fHandled;
      // Tied to the end of the delivering thread, not to the deletion, so the test also waits out
      // what the looper does after the handler returns.
      SignalAtThreadEnd(ended);
      delete this;
      return handled;
    }

   private:
    bool fHandled;
  };
  // The four cases pair both kinds of looper with both results, because the looper goes on
  // differently after a handled and an unhandled message.
  for (const Case& c :
       {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "own looper " << c.own_looper << " handled " << c.handled);
    std::atomic<bool> thread_ended{false};
    ended = &thread_ended;
    auto* context = new Vanishing(c.own_looper, c.handled);
    // The handler may delete the context at any moment from here on, so the pointer is not used
    // again.
    context->DeliverWhat('gone', true, 0);
    ASSERT_TRUE(Eventually([&] { return thread_ended.load(); }));
    EXPECT_EQ(PContext::Find("vanishing"), nullptr);
  }
}

// A delayed handler may delay another message for its context while that
// context is being destroyed on another thread: the destructor waits for the
// context looper without holding what the handler needs, and the late
// message is dropped with the looper. Several rounds, since the handler and
// the destructor race for the same moment.
TEST(PContext, DestructionWaitsForAHandlerThatDelaysMore) {
  // Static so that the callback can reach both without capturing anything.
  static std::atomic<bool> started{false};
  static std::atomic<int> late_delivered{0};
  for (int round = 0; round < 20; round++) {
    started = false;
    auto* context = new PContext(nullptr, "delaying_more");
    context->SetMessageCallback([](PContext* self, PMessage* message) {
      if (message->what == 'more') {
        late_delivered++;
        return true;
      }
      started = true;
      // Until the destructor has begun: it removes the context from the
      // registry first.
      EXPECT_TRUE(
          Eventually([&] { return PContext::Find("delaying_more") != self; }, kWaitLimitMs));
      // Sent while the destructor is waiting for this very handler to return. If the destructor
      // held a lock that DeliverWhat needs, neither thread could go on.
      self->DeliverWhat('more', true, 0);
      return true;
    });
    context->DeliverWhat('frst', true, 0);
    // The deletion must begin while the handler is running, or the round would not test the
    // overlap.
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
      delete context;
      destroyed = true;
    });
    if (!Eventually([&] { return destroyed.load(); })) {
      ADD_FAILURE() << "the destructor and the delayed handler wait for each other";
      fflush(stdout);
      std::abort();  // the two threads can never be joined
    }
    destroyer.join();
  }
  // Counts over all 20 rounds, so a single late delivery in one of them fails the test.
  EXPECT_EQ(late_delivered.load(), 0);
}

TEST(PContext, SubscriptionRules) {
  struct Case {
    const char* pattern;
    const char* path;
    const char* matched;  // null: no match
  };
  // A pattern matches the whole path or its last part, not a mix, so "c:e" does not match "c:o:e".
  // The last column is the text reported as matched: "f/" gives "f/" for "c:f/x" but "f" for
  // "c:f".
  const Case cases[] = {
      {"e", "c:o:e", "e"},    {"c:o:e", "c:o:e", "c:o:e"}, {"c:e", "c:o:e", nullptr},
      {"f/", "c:f/x", "f/"},  // rule 2: the part before the event's last slash
      {"f/", "c:f", "f"},     // rule 3: the part before the pattern's first slash
      {"g/", "c:f", nullptr}, {"c:f/", "c:f/x", "c:f/x"},  {"other", "c:e", nullptr},
  };
  for (const Case& c : cases) {
    PContext context(nullptr, "rules");
    context.Subscribe(c.pattern, nullptr, nullptr);
    PString matched;
    bool found = context.MatchSubscription(c.path, nullptr, nullptr, &matched);
    EXPECT_EQ(found, c.matched != nullptr) << c.pattern << " / " << c.path;
    // EXPECT_EQ does not stop the test, so both conditions are checked again before the text is
    // compared.
    if (found && c.matched) {
      EXPECT_STREQ(matched.Text(), c.matched) << c.pattern;
    }
  }
}

TEST(PContext, SubscriptionsAndKeywordsAreKeptInOrder) {
  PContext c(nullptr, "lists");
  c.Subscribe("a", nullptr, nullptr);
  c.Subscribe("a", nullptr, nullptr);
  c.Subscribe(std::string(80, 'x').c_str(), nullptr, nullptr);
  PString pattern;
  ASSERT_TRUE(c.SubscriptionAt(2, &pattern));
  // Patterns are cut to 63 characters: the 80 given here come back shortened.
  EXPECT_EQ(pattern.Length(), 63);
  EXPECT_FALSE(c.SubscriptionAt(3, nullptr));
  c.Unsubscribe("a");
  // Equal patterns are kept twice and removed one at a time. Three entries become two, so index 1
  // exists and index 2 does not.
  EXPECT_TRUE(c.SubscriptionAt(1, nullptr));
  EXPECT_FALSE(c.SubscriptionAt(2, nullptr));

  const char* k = c.AddKeyword("key");
  // Unlike subscriptions, keywords are unique: adding one again returns the same pointer, and one
  // removal takes it away.
  EXPECT_EQ(c.AddKeyword("key"), k);
  c.AddKeyword("other");
  c.RemoveKeyword("key");
  PString keyword;
  ASSERT_TRUE(c.KeywordAt(0, &keyword));
  EXPECT_STREQ(keyword.Text(), "other");
  EXPECT_FALSE(c.KeywordAt(1, nullptr));
}

namespace {

// Shared by the tests that subscribe CountEvent, which therefore reset the count first. It is
// atomic because one of them broadcasts from another thread.
std::atomic<int> gEventCalls{0};
void* gEventCookie = nullptr;
int32_t gEventState = 0;
void CountEvent(void* cookie, PContext*, void*, int32_t state, PMessage*) {
  gEventCalls++;
  gEventCookie = cookie;
  gEventState = state;
}

}  // namespace

TEST(PContext, BroadcastReachesMatchingSubscribersOnly) {
  gEventCalls = 0;
  Receiver sender("sender");
  Receiver plain("plain_sub");
  Receiver looped("looped_sub", true);
  Receiver with_callback("callback_sub");
  Receiver deaf("deaf_sub");
  plain.Subscribe("opened", nullptr, &plain);
  looped.Subscribe("sender:doc:opened", nullptr, nullptr);
  int cookie;
  // With a callback given, the event goes to that function along with the cookie, and the context
  // gets no message.
  with_callback.Subscribe("opened", &CountEvent, &cookie);
  deaf.Subscribe("closed", nullptr, nullptr);
  // The sender matches its own event. The last argument of Broadcast decides whether it is
  // reached: false skips it here, true includes it further down.
  sender.Subscribe("opened", nullptr, nullptr);

  PMessage data;
  data.AddInt32("n", 4);
  sender.Broadcast("opened", "doc", &data, 3, &data, false);
  // Already delivered when Broadcast returns, since this subscriber has no own looper. The looped
  // one has to be waited for.
  ASSERT_EQ(plain.Count(), 1u);
  EXPECT_EQ(plain.Deliveries()[0].what, PContext::kEventWhat);
  EXPECT_EQ(plain.Names()[0], "opened");
  EXPECT_EQ(gEventCalls.load(), 1);
  EXPECT_EQ(gEventCookie, &cookie);
  EXPECT_EQ(gEventState, 3);
  EXPECT_EQ(with_callback.Count(), 0u);  // no message for a callback
  EXPECT_EQ(deaf.Count(), 0u);
  EXPECT_EQ(sender.Count(), 0u);
  ASSERT_TRUE(Eventually([&] { return looped.Count() == 1; }));
  // The name in the message is the matched text: the full path here, but just "opened" for the
  // plain subscriber.
  EXPECT_EQ(looped.Names()[0], "sender:doc:opened");

  sender.Broadcast("opened", nullptr, nullptr, 0, nullptr, true);
  EXPECT_EQ(sender.Count(), 1u);
}

TEST(PContext, PostedEventsAreBroadcastOnTheContextLooper) {
  Receiver sender("poster");
  Receiver sub("post_sub");
  sub.Subscribe("ping", nullptr, nullptr);
  PMessage data;
  data.AddString("s", "payload");
  sender.PostEvent("ping", nullptr, nullptr, 8, &data, false);
  ASSERT_TRUE(Eventually([&] { return sub.Count() == 1; }));
  // PostEvent leaves the broadcast to the looper, so even a subscriber without an own looper is
  // called on another thread.
  EXPECT_NE(sub.Threads()[0], CurrentThreadId());
}

namespace {

PContext* gVictim = nullptr;
void DestroyVictim(void*, PContext*, void*, int32_t, PMessage*) {
  delete gVictim;
  // Cleared so that the test can tell that the callback ran.
  gVictim = nullptr;
}

std::atomic<bool> gInFirst{false};
std::atomic<bool> gReleaseFirst{false};
void HoldBroadcast(void*, PContext*, void*, int32_t, PMessage*) {
  gInFirst = true;
  // Blocks the broadcast inside this callback until the flag is true. Atomic wait checks the value
  // again after a notify, so the flag must be set first.
  gReleaseFirst.wait(false);
}

}  // namespace

TEST(PContext, ContextDestroyedDuringABroadcastIsNotDeliveredTo) {
  gEventCalls = 0;
  Receiver sender("kill_sender");
  Receiver killer("killer");
  killer.Subscribe("go", &DestroyVictim, nullptr);
  gVictim = new Receiver("victim");
  gVictim->Subscribe("go", &CountEvent, nullptr);
  // The victim dies inside the broadcast, on the thread that runs it. Its destructor cannot wait
  // for that broadcast to end, as it does from another thread, or this call would never return.
  sender.Broadcast("go", nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(gVictim, nullptr);
  EXPECT_EQ(gEventCalls.load(), 0);
}

TEST(PContext, DestructionOnAnotherThreadWaitsForTheBroadcast) {
  gEventCalls = 0;
  gInFirst = false;
  // Globals keep their values between runs, so a repeated test would otherwise pass straight
  // through HoldBroadcast.
  gReleaseFirst = false;
  Receiver sender("wait_sender");
  Receiver first("holder");
  first.Subscribe("go", &HoldBroadcast, nullptr);
  auto* second = new Receiver("late");
  second->Subscribe("go", &CountEvent, nullptr);
  std::atomic<bool> destroyed{false};
  std::thread broadcaster([&] { sender.Broadcast("go", nullptr, nullptr, 0, nullptr, false); });
  // If an ASSERT leaves early, the broadcaster is still held in the callback. It has to be
  // released before the join, or the join would block forever.
  JoinOnExit joined(broadcaster, [] {
    gReleaseFirst = true;
    gReleaseFirst.notify_all();
  });
  // Makes sure that the broadcast is under way before the deletion starts. Without this the
  // destroyer could finish first, and the count would be 0.
  ASSERT_TRUE(Eventually([&] { return gInFirst.load(); }));
  std::thread destroyer([&] {
    delete second;
    destroyed = true;
  });
  // The destroyer gets every chance to run ahead; it must still be held by
  // the broadcast under way.
  for (int i = 0; i < 10000 && !destroyed.load(); i++) std::this_thread::yield();
  EXPECT_FALSE(destroyed.load());
  gReleaseFirst = true;
  gReleaseFirst.notify_all();
  broadcaster.join();
  destroyer.join();
  EXPECT_EQ(gEventCalls.load(), 1);  // reached before it went
}

TEST(PList, ForEachReverseWalksFromTheLastAndReleasesTheFunction) {
  int a = 1, b = 2, c = 3;
  TList<int> list;
  list.AddItem(&a);
  list.AddItem(&b);
  list.AddItem(&c);
  // The copy captured by the lambda raises the use count to 2. Back at 1 afterwards, it shows that
  // the list kept no copy of the function.
  auto keep = std::make_shared<int>(0);
  std::vector<int> seen;
  list.ForEachReverse([&seen, keep](int* v) { seen.push_back(*v); });
  EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(keep.use_count(), 1);
  PList empty;
  // For an empty list the function must not be called at all, not even with null.
  empty.ForEachReverse([](void*) { FAIL(); });
}
