/*
 * Drives PLooper in two ways: by calling DispatchMessage on the test's own thread, and by starting
 * the looper's thread and posting to it. Handlers leave results in atomics or in the mutex-guarded
 * Log, and the tests wait with Eventually before reading what the other thread produces. A
 * FilterData names its filter in the log and decides whether it claims the message. A looper named
 * "APP" survives its own quit and can live on the stack; one of another name that gets quit is
 * made with new, and CountedLooper counts its deletion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "framework/app/PContext.h"
#include "framework/app/PLooper.h"
#include "framework/app/PThread.h"

namespace {

// A context that counts what the looper hands it as a target.
class FakeContext : public PContext {
 public:
  FakeContext() : PContext(nullptr, "looper_test_target") {}
  bool MessageReceived(PMessage*) override {
    received++;
    // The answer does not matter for a target: even after this false, the catch-all filter in
    // FunctionCallbackTargetThenFilters is not asked.
    return false;
  }
  std::atomic<int> received{0};
};

// Records what a filter or callback saw, in order.
struct Log {
  std::mutex mutex;
  std::vector<std::string> entries;
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(mutex);
    entries.push_back(entry);
  }
  // Returns a copy made under the lock, so the caller can walk it while the looper's thread goes
  // on adding.
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> guard(mutex);
    return entries;
  }
};

// The filter receives only a pointer to this, so it and its log must stay in place until the
// looper has dispatched its last message.
struct FilterData {
  Log* log;
  const char* tag;
  bool handled;
};

// Tag "late" and n = 1 give the entry "late:1". Returning true claims the message; false lets the
// next matching filter see it.
bool RecordingFilter(void* user_data, PMessage* message) {
  auto* data = static_cast<FilterData*>(user_data);
  data->log->Add(std::string(data->tag) + ":" + std::to_string(message->GetInt32("n")));
  return data->handled;
}

// Counts its destructions so a test can see Quit delete it.
class CountedLooper : public PLooper {
 public:
  CountedLooper(const char* name, std::atomic<int>* deleted) : PLooper(name), fDeleted(deleted) {}
  ~CountedLooper() override {
    StopThread();  // before this part of the object goes
    fDeleted->fetch_add(1);
  }

 private:
  // Belongs to the test and must outlive the looper, since the destructor writes to it.
  std::atomic<int>* fDeleted;
};

}  // namespace

TEST(PLooper, DispatchesInPostingOrderAlsoBeforeRun) {
  Log log;
  FilterData data{&log, "f", true};
  PLooper looper("APP");
  looper.AddFilter('test', &RecordingFilter, &data);
  for (int32_t i = 0; i < 100; i++) looper.PostFields('test', {{"i:n", i}});
  // Nothing is dispatched before Run, so all 100 wait here, and those posted later must line up
  // behind them.
  EXPECT_EQ(looper.CountQueued(), 100);
  EXPECT_NE(looper.Run(), 0);
  EXPECT_EQ(looper.Run(), 0);  // already running
  for (int32_t i = 100; i < 200; i++) looper.PostFields('test', {{"i:n", i}});
  // Asserted rather than expected, because the indexing below would run past the end of a shorter
  // log.
  ASSERT_TRUE(Eventually([&] { return log.Entries().size() == 200; }));
  auto entries = log.Entries();
  for (int32_t i = 0; i < 200; i++) EXPECT_EQ(entries[size_t(i)], "f:" + std::to_string(i));
  looper.Quit();
}

// StartThread starts the loop as Run does, only without handing back the id.
TEST(PLooper, StartThreadRunsTheLoopOnce) {
  PLooper looper("APP");
  // The filter is a lambda without captures and can reach only static variables, which therefore
  // have to be reset by hand for a repeated run of the test.
  static std::atomic<int32_t> handled_on;
  static std::atomic<int> handled;
  handled_on = 0;
  handled = 0;
  looper.AddFilter(
      'test',
      [](void*, PMessage*) {
        // Stored before the count goes up, so once the test sees handled at 2 the thread id is
        // there too.
        handled_on = CurrentThreadId();
        handled++;
        return true;
      },
      nullptr);
  looper.PostWhat('test');  // queued before the start
  EXPECT_EQ(looper.StartThread(), kOk);
  EXPECT_TRUE(looper.IsRunning());
  EXPECT_EQ(looper.StartThread(), kOk);  // already running: nothing new
  EXPECT_EQ(looper.Run(), 0);
  looper.PostWhat('test');
  ASSERT_TRUE(Eventually([&] { return handled.load() == 2; }));
  EXPECT_NE(handled_on.load(), CurrentThreadId());
  EXPECT_EQ(looper.ThreadId(), handled_on.load());
  looper.Quit();
  EXPECT_EQ(handled.load(), 2);
}

TEST(PLooper, QuitRequestDecisionTable) {
  struct Case {
    int quit_item;  // -1 none, 0 false, 1 true
    int filter;     // -1 none, 0 refuses, 1 agrees
    bool quits;
  };
  const Case cases[] = {
      {1, 0, true},   {1, -1, true}, {1, 1, true},    // "quit" true always quits
      {0, 0, false},  {0, 1, true},  {0, -1, true},   // false: the filter decides
      {-1, 0, false}, {-1, 1, true}, {-1, -1, true},  // none: likewise
  };
  for (const auto& c : cases) {
    PLooper looper("APP");  // survives its own quit
    std::atomic<int> asked{0};
    // The filter's user data already carries its answer, so the counter is reached through a
    // static pointer that is aimed at each row's own counter.
    static std::atomic<int>* asked_counter;
    asked_counter = &asked;
    if (c.filter >= 0)
      looper.AddFilter(
          PLooper::kQuitRequest,
          [](void* answer, PMessage* request) {
            asked_counter->fetch_add(1);
            // Holds also for rows whose request carries "quit" as false: the filter is shown an
            // empty message and cannot tell them from requests without the item.
            EXPECT_TRUE(request->IsEmpty());
            // The user data is a mere flag: the looper's address means agree, null means refuse.
            return answer != nullptr;
          },
          c.filter ? &looper : nullptr);
    PMessage request(PLooper::kQuitRequest);
    if (c.quit_item >= 0) request.AddBool("quit", c.quit_item == 1);
    looper.Lock();
    bool quit = looper.DispatchMessage(&request);
    // The lock taken above is given back only after a refusal; when the dispatch has quit the
    // looper, the caller must not unlock it.
    if (!quit) looper.Unlock();
    EXPECT_EQ(quit, c.quits) << c.quit_item << " " << c.filter;
    EXPECT_EQ(looper.IsQuitting(), c.quits);
    // The row {1, 0} expects 0, since "quit" as true leaves the refusing filter unasked; {0, 0}
    // expects 1.
    EXPECT_EQ(asked.load(), c.quit_item == 1 || c.filter < 0 ? 0 : 1);
  }
}

TEST(PLooper, FilterOrderAndStages) {
  Log log;
  FilterData any{&log, "any", false};
  FilterData early{&log, "early", false};
  FilterData late{&log, "late", true};
  PLooper looper("APP");
  looper.AddFilter(PLooper::kAnyWhat, &RecordingFilter, &any);
  looper.AddFilter('msg1', &RecordingFilter, &early);
  looper.AddFilter('msg1', &RecordingFilter, &late);  // asked first
  looper.AddFilter('msg1', &RecordingFilter, &late);  // a duplicate is ignored
  EXPECT_EQ(looper.CountFilters(), 3);
  EXPECT_EQ(looper.RemoveFilter('nope', &RecordingFilter, &late), kError);

  PMessage first('msg1');
  first.AddInt32("n", 1);
  // late was added last, is asked first and claims the message, so neither early nor any sees it.
  looper.DispatchMessage(&first);
  EXPECT_EQ(log.Entries(), std::vector<std::string>({"late:1"}));

  PMessage other('msg2');
  other.AddInt32("n", 2);
  looper.DispatchMessage(&other);  // only '****' matches
  EXPECT_EQ(log.Entries().back(), "any:2");

  // One removal is enough because the duplicate was not stored. With late gone, early declines and
  // the message goes on to any, which gives the entries at 2 and 3.
  EXPECT_EQ(looper.RemoveFilter('msg1', &RecordingFilter, &late), kOk);
  looper.DispatchMessage(&first);
  auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2], "early:1");
  EXPECT_EQ(entries[3], "any:1");
}

TEST(PLooper, FunctionCallbackTargetThenFilters) {
  Log log;
  FilterData any{&log, "any", true};
  PLooper looper("APP");
  looper.AddFilter(PLooper::kAnyWhat, &RecordingFilter, &any);
  FakeContext context;
  auto* target = static_cast<PContext*>(&context);

  // A callback that declines passes the message on to its target only.
  PMessage both('both');
  both.callback = [](void*, PMessage*) { return false; };
  both.target = target;
  // Runs on this thread, so the results can be checked at once without waiting.
  looper.DispatchMessage(&both);
  EXPECT_EQ(context.received.load(), 1);
  EXPECT_TRUE(log.Entries().empty());  // a target ends the dispatch

  // A callback that handles keeps it from the target.
  both.callback = [](void*, PMessage*) { return true; };
  looper.DispatchMessage(&both);
  // The target is still set from the first dispatch, so a count that stays at 1 is due to the
  // callback's answer.
  EXPECT_EQ(context.received.load(), 1);

  // The function object comes before the callback and gets the user data.
  int seen = 0;
  PMessage with_function('func');
  with_function.user_data = &seen;
  with_function.function = [](PMessage*, void* user_data) {
    *static_cast<int*>(user_data) = 7;
    return true;
  };
  // Being called would abort the whole test run, so getting past the dispatch proves that the
  // function's true ended it.
  with_function.callback = [](void*, PMessage*) -> bool { std::abort(); };
  looper.DispatchMessage(&with_function);
  EXPECT_EQ(seen, 7);
  EXPECT_TRUE(log.Entries().empty());
}

TEST(PLooper, PostMessageToSetsTargetOnlyWhenFree) {
  PLooper looper("APP");
  FakeContext context;
  auto* target = static_cast<PContext*>(&context);
  PMessage message('abcd');
  looper.PostMessageTo(message, target);
  // The target is written into the caller's own message, where it stays visible after posting.
  EXPECT_EQ(message.target, target);
  PMessage with_callback('abcd');
  with_callback.callback = [](void*, PMessage*) { return true; };
  looper.PostMessageTo(with_callback, target);
  EXPECT_EQ(with_callback.target, nullptr);
  looper.PostWhatTo('wxyz', target);
  looper.Run();
  // Three messages were posted, but the one with a callback got no target, so the context counts
  // only two.
  ASSERT_TRUE(Eventually([&] { return context.received.load() == 2; }));
  looper.Quit();
}

TEST(PLooper, BuildMessagePrefixes) {
  PMessage message;
  float f = 2.5f;
  const char* text = "hello";
  int dummy = 0;
  // The part before the colon picks the item type and the rest is the name. "x" is no known prefix
  // and its pair is left out, so seven pairs give six items. The float is passed by address,
  // unlike the integers.
  PLooper::BuildMessage(message, 'bild',
                        {{"i:a", 1},
                         {"i32:b", 2},
                         {"x:skipped", 9},
                         {"i16:c", 3},
                         {"i8:d", 4},
                         {"s:e", text},
                         {"f:g", &f}});
  EXPECT_EQ(message.what, uint32_t('bild'));
  EXPECT_EQ(message.GetInt32("a"), 1);
  EXPECT_EQ(message.GetInt32("b"), 2);
  int16_t c = 0;
  EXPECT_EQ(message.FindInt16("c", &c), kOk);
  EXPECT_EQ(c, 3);
  int8_t d = 0;
  EXPECT_EQ(message.FindInt8("d", &d), kOk);
  EXPECT_EQ(d, 4);
  EXPECT_STREQ(message.GetString("e"), "hello");
  EXPECT_FLOAT_EQ(message.GetFloat("g"), 2.5f);
  EXPECT_EQ(message.CountItems(), 6);

  PMessage stop;
  // A null key ends the list, so "late" behind it is not read.
  PLooper::BuildMessage(stop, 'stop', {{"b:yes", true}, {nullptr, 0}, {"i:late", 1}});
  EXPECT_TRUE(stop.GetBool("yes"));
  EXPECT_EQ(stop.CountItems(), 1);

  PMessage pointer;
  PLooper::BuildMessage(pointer, 'pntr', {{"p:ptr", static_cast<const void*>(&dummy)}});
  EXPECT_EQ(pointer.GetPointer("ptr"), &dummy);

  PMessage eight;
  PLooper::BuildMessage(eight, 'many',
                        {{"i:1", 1},
                         {"i:2", 2},
                         {"i:3", 3},
                         {"i:4", 4},
                         {"i:5", 5},
                         {"i:6", 6},
                         {"i:7", 7},
                         {"i:8", 8}});
  EXPECT_EQ(eight.CountItems(), 7);  // at most seven pairs
}

TEST(PLooper, NamesAndLocks) {
  std::string long_name(70, 'x');
  PLooper named(long_name.c_str());
  // The looper cuts its own name to 63 characters, while its lock keeps all 70.
  EXPECT_EQ(std::string(named.Name()), std::string(63, 'x'));
  EXPECT_STREQ(named.LooperLock().Name(), long_name.c_str());
  EXPECT_STREQ(named.QueueLock().Name(), "datalist");
  PLooper unnamed(nullptr);
  EXPECT_STREQ(unnamed.Name(), "unnamed looper");
  EXPECT_STREQ(unnamed.LooperLock().Name(), "unnamed looper lock");
  // Null is treated differently here: the constructor puts in a default name, SetName leaves the
  // name empty.
  unnamed.SetName(nullptr);
  EXPECT_STREQ(unnamed.Name(), "");
}

TEST(PLooper, BoundLockRefusesOtherThreadsAtOnce) {
  PLooper looper("APP");
  // Binds the lock to the test's thread. Lock then returns false on any other thread even though
  // nobody holds it at that moment.
  looper.SetLockOwner(CurrentThreadId());
  bool locked = true;
  std::thread([&] { locked = looper.Lock(); }).join();
  EXPECT_FALSE(locked);
  EXPECT_TRUE(looper.Lock());
  looper.Unlock();

  // The looper's own thread cannot lock either: the message is dropped.
  Log log;
  FilterData data{&log, "f", true};
  looper.AddFilter('drop', &RecordingFilter, &data);
  looper.PostWhat('drop');
  // A dropped call is deleted unrun; its captured guard tells us when the
  // looper got that far, so the lock owner is not reset under its feet.
  std::atomic<bool> ran{false};
  std::atomic<bool> gone{false};
  struct Guard {
    explicit Guard(std::atomic<bool>* flag) : flag(flag) {}
    ~Guard() { flag->store(true); }
    std::atomic<bool>* flag;
  };
  auto guard = std::make_shared<Guard>(&gone);
  looper.RunLambda([&ran, guard] { ran = true; });
  // Gives up the test's own share, leaving the lambda as sole owner, so gone is set when the
  // looper deletes the call and not when the test ends.
  guard.reset();
  looper.Run();
  // The 'drop' message was queued ahead of the lambda, so once gone is set it has been passed over
  // as well and the empty log is final.
  ASSERT_TRUE(Eventually([&] { return gone.load(); }));
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(log.Entries().empty());
  // Owner 0 lifts the binding, after which the same looper dispatches normally.
  looper.SetLockOwner(0);
  looper.PostFields('drop', {{"i:n", 5}});
  ASSERT_TRUE(Eventually([&] { return log.Entries().size() == 1; }));
  EXPECT_EQ(log.Entries()[0], "f:5");
  looper.Quit();
}

TEST(PLooper, QuitDeletesAllButTheApplication) {
  std::atomic<int> deleted{0};
  auto* looper = new CountedLooper("worker", &deleted);
  looper->Run();
  looper->Quit();  // from another thread: waits, then deletes
  EXPECT_EQ(deleted.load(), 1);

  auto* self_quitting = new CountedLooper("self", &deleted);
  self_quitting->Run();
  // The looper's own thread handles the request and deletes the looper, possibly before this
  // call's caller goes on, so the pointer is not used again and the deletion has to be waited for.
  self_quitting->PostWhat(PLooper::kQuitRequest);
  ASSERT_TRUE(Eventually([&] { return deleted.load() == 2; }));

  CountedLooper app("APP", &deleted);
  app.Run();
  app.PostWhat(PLooper::kQuitRequest);
  ASSERT_TRUE(Eventually([&] { return app.IsQuitting(); }));
  // The count stays at 2 because app quits without being deleted, which also is why it may still
  // be asked IsQuitting above.
  EXPECT_EQ(deleted.load(), 2);
}

TEST(PLooper, ReleaseReferenceQuits) {
  std::atomic<int> deleted{0};
  auto* looper = new CountedLooper("refs", &deleted);
  // A new looper starts with one reference. With this second one, the first release returns false
  // and the next returns true, after quitting and deleting the looper.
  looper->AcquireReference();
  EXPECT_FALSE(looper->ReleaseReference());
  EXPECT_TRUE(looper->ReleaseReference());
  EXPECT_EQ(deleted.load(), 1);
}

// A handler that ends its own looper, by quitting it or by dropping its last
// reference, ends the dispatch loop without the loop touching the freed
// looper again, at whichever stage of the dispatch the handler ran and
// whether or not it claimed the message.
TEST(PLooper, HandlersMayEndTheirOwnLooper) {
  struct Shared {
    PLooper* looper;
    std::atomic<bool>* ended;
    bool handled;
    bool release;  // drop the last reference instead of quitting
  };
  // Static, so that the local EndingContext and the lambdas without captures can call it.
  static auto end_looper = [](Shared* shared) {
    // Sets ended when this thread finishes. The test therefore looks at the results only after the
    // dispatch loop has been left, when any late use of the freed looper would already have
    // happened.
    SignalAtThreadEnd(shared->ended);
    if (shared->release)
      shared->looper->ReleaseReference();
    else
      shared->looper->Quit();
    // Reads from shared, which lives on the test's stack; the looper may be freed by now.
    return shared->handled;
  };
  struct EndingContext : PContext {
    explicit EndingContext(Shared* s) : PContext(nullptr, "ending_target"), shared(s) {}
    bool MessageReceived(PMessage*) override { return end_looper(shared); }
    Shared* shared;
  };
  enum Stage { kFunction, kLambda, kCallback, kTarget, kFilter, kQuitFilter };
  struct Case {
    Stage stage;
    bool handled;
    bool release;
  };
  const Case cases[] = {
      {kFunction, true, false},    {kFunction, false, false}, {kFunction, false, true},
      {kLambda, true, false},      {kLambda, true, true},     {kCallback, true, false},
      {kCallback, false, true},    {kTarget, false, false},   {kTarget, true, true},
      {kFilter, true, false},      {kFilter, false, false},   {kFilter, false, true},
      {kQuitFilter, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "stage " << c.stage << " handled " << c.handled << " release " << c.release);
    std::atomic<int> deleted{0};
    std::atomic<bool> ended{false};
    auto* looper = new CountedLooper("ending", &deleted);
    Shared shared{looper, &ended, c.handled, c.release};
    EndingContext target(&shared);
    // A second filter after the ending one: an unclaimed message goes on to it.
    static Log unused_log;
    static FilterData after{&unused_log, "after", true};
    auto filter = [](void* data, PMessage*) { return end_looper(static_cast<Shared*>(data)); };
    switch (c.stage) {
      case kFunction:
        looper->RunFunction([&shared](PMessage*, void*) { return end_looper(&shared); });
        break;
      case kLambda:
        // A lambda gives no answer, so handled has no effect at this stage.
        looper->RunLambda([&shared] { end_looper(&shared); });
        break;
      case kCallback:
        looper->PostFieldsWithCallback(
            'call', [](void* data, PMessage*) { return end_looper(static_cast<Shared*>(data)); },
            &shared, {});
        break;
      case kTarget:
        looper->PostWhatTo('trgt', &target);
        break;
      case kFilter:
        // Added first because the newest filter is asked first: the ending filter runs ahead of
        // it, and this one must then stay silent even if the message was not claimed.
        looper->AddFilter('filt', &RecordingFilter, &after);
        looper->AddFilter('filt', filter, &shared);
        looper->PostWhat('filt');
        break;
      case kQuitFilter:
        // The quit-request filter quits the looper itself and refuses.
        looper->AddFilter(PLooper::kQuitRequest, filter, &shared);
        looper->PostWhat(PLooper::kQuitRequest);
        break;
    }
    // All setup and posting comes before the start, because from here on the looper may delete
    // itself at any time and its pointer must not be used.
    looper->Run();
    ASSERT_TRUE(Eventually([&] { return ended.load(); }));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_TRUE(unused_log.Entries().empty());
  }
}

TEST(PLooper, MessagesPostedWhileQuittingAreNeverDispatched) {
  Log log;
  FilterData data{&log, "f", true};
  PLooper looper("APP");
  looper.AddFilter('late', &RecordingFilter, &data);
  looper.Run();
  looper.Quit();  // from another thread: returns once the looper's thread ended
  EXPECT_EQ(looper.ThreadId(), 0);
  looper.PostWhat('late');  // waits, to be released with the looper
  // Needs no waiting: the looper's thread has ended, so nothing can add an entry later.
  EXPECT_TRUE(log.Entries().empty());
}

TEST(PLooper, FunctionsAndLambdas) {
  PLooper looper("APP");
  std::atomic<int> calls{0};
  // Starts as non-null, so the final check fails unless the function ran and was given null.
  void* seen_user_data = &calls;
  looper.RunFunction([&](PMessage* message, void* user_data) {
    EXPECT_EQ(message->what, uint32_t('temp'));
    // Written before calls goes up, so the value is settled once the test sees the full count.
    seen_user_data = user_data;
    calls++;
    return true;
  });
  auto owned = std::make_shared<int>(3);
  looper.RunLambda([&calls, owned] { calls += *owned; });
  PMessage message('post');
  // Not passed on: the function given to PostFunction receives null instead.
  message.user_data = &calls;
  looper.PostFunction(message, [&](PMessage*, void* user_data) {
    EXPECT_EQ(user_data, nullptr);
    calls++;
    return true;
  });
  looper.Run();
  // The function adds 1, the lambda 3 and the posted function 1, which makes 5.
  ASSERT_TRUE(Eventually([&] { return calls.load() == 5; }));
  EXPECT_EQ(seen_user_data, nullptr);
  looper.Quit();
  EXPECT_EQ(owned.use_count(), 1);  // the lambda's copy was freed
}

TEST(PLooper, QueuedMessagesAreReleasedWithTheLooper) {
  auto owned = std::make_shared<int>(1);
  {
    // Never run, so its destructor at the end of the block has to free the queued lambda, whose
    // copy of owned would otherwise keep the use count at 2.
    PLooper looper("APP");
    looper.RunLambda([owned] {});
    PMessage message('keep');
    looper.PostMessage(message);
  }
  EXPECT_EQ(owned.use_count(), 1);  // freed without running
}
