/*
 * Tests the application object without a desktop: its settings file, its main-thread tasks, its
 * message loop, the moving of document folders and an end of the process while a thread is busy or
 * held by a box. Settings and folders are real files below a temporary folder and are read back
 * after the call. Message boxes go through a replaceable function, and the captured ones land in
 * the global gShownBoxes. An application with unsaved settings writes them in its destructor, so a
 * test either saves explicitly first or lets the object die on purpose.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/storage/PBuffer.h"
#include "platform/MessageBox.h"
#include "tests/framework/app/Eventually.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder for one test, removed with everything in it at the end of the scope.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp puts the final name into the buffer it is given, so the pattern must be a writable
    // string.
    std::string pattern = TemporaryFolderTemplate("quorl_app_");
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Creates the missing parent folders first, so a test can name a deep path at once. An existing
// file is replaced.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file gives the same result as a file without content, so a test that cares must check
// for existence separately.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed flatten ends this helper before anything is written, but the calling test carries on.
void WriteSettingsFile(const std::string& path, const PMessage& message) {
  int32_t size = message.FlattenedSize();
  std::string bytes(size_t(size), '\0');
  ASSERT_EQ(message.Flatten(bytes.data(), size), kOk);
  WriteText(path, bytes);
}

}  // namespace

TEST(PApplication, GlobalPointerAndFolders) {
  EXPECT_EQ(gApplication, nullptr);
  {
    PApplication app(false);
    EXPECT_EQ(gApplication, &app);
    EXPECT_STREQ(app.Name(), "APP");
    EXPECT_GT(app.TemporaryFolder().Length(), 0);
    app.SetProgramPath("/opt/quorl/bin/quorl");
    EXPECT_STREQ(app.ProgramFolder().Text(), "/opt/quorl/bin");
    // A path without a slash has no folder part and comes back whole.
    app.SetProgramPath("quorl");
    EXPECT_STREQ(app.ProgramFolder().Text(), "quorl");
  }
  EXPECT_EQ(gApplication, nullptr);
}

TEST(PApplication, LoadSettingsReadsEachPathOnce) {
  TempFolder temp;
  PMessage first('PMSG');
  first.AddInt32("value", 1);
  PMessage second('PMSG');
  second.AddInt32("value", 2);
  WriteSettingsFile(temp / "a", first);
  WriteSettingsFile(temp / "b", second);

  PApplication app(false);
  EXPECT_EQ(app.LoadSettings((temp / "a").c_str()), kOk);
  EXPECT_EQ(app.Settings().GetInt32("value"), 1);
  WriteSettingsFile(temp / "a", second);
  // The file now holds 2, but this path was already loaded, so the call succeeds and the 1 in
  // memory stays. A different path is read and replaces the settings.
  EXPECT_EQ(app.LoadSettings((temp / "a").c_str()), kOk);  // not read again
  EXPECT_EQ(app.Settings().GetInt32("value"), 1);
  EXPECT_EQ(app.LoadSettings((temp / "b").c_str()), kOk);
  EXPECT_EQ(app.Settings().GetInt32("value"), 2);
  // Saved explicitly, so that the destructor has nothing left to write.
  app.SaveSettings(true);
}

// Copies of what a box was shown with, since the pointers handed to the box function need not
// outlive the call.
struct ShownBox {
  std::string caption, text;
  platform::MessageBoxIcon icon;
};
// Global because the function that fills it captures nothing and needs a place it can reach.
std::vector<ShownBox> gShownBoxes;

// Catches the boxes shown while it lives, instead of printing them.
class CapturedBoxes {
 public:
  CapturedBoxes() {
    // Boxes left by an earlier test must not be counted in this one.
    gShownBoxes.clear();
    previous_ = platform::SetMessageBoxFunction(
        [](const char* caption, const char* text, platform::MessageBoxIcon icon) {
          gShownBoxes.push_back({caption, text, icon});
        });
  }
  // Puts the former function back, so that a later test does not write into this list.
  ~CapturedBoxes() { platform::SetMessageBoxFunction(previous_); }

 private:
  platform::MessageBoxFunction previous_;
};

TEST(PApplication, LoadSettingsFailures) {
  TempFolder temp;
  PApplication app(false);
  app.Settings().AddInt32("kept", 5);
  // A missing file is an error too, but it leaves the settings in memory untouched, unlike the
  // damaged files below.
  EXPECT_EQ(app.LoadSettings((temp / "missing").c_str()), kError);
  EXPECT_EQ(app.Settings().GetInt32("kept"), 5);
  // A file that is there but cannot be read is set aside, told, and the
  // defaults are used.
  CapturedBoxes boxes;
  for (const char* name : {"empty", "garbage"}) {
    SCOPED_TRACE(name);
    WriteText(temp / name, std::string(name) == "empty" ? "" : "this is not a flattened message");
    // Something has to be there first, or the check for empty settings would prove nothing.
    app.Settings().AddInt32("kept", 5);
    gShownBoxes.clear();
    EXPECT_EQ(app.LoadSettings((temp / name).c_str()), kError);
    EXPECT_TRUE(app.Settings().IsEmpty());
    // The damaged file no longer stands under its own name, and the box tells the new one: the old
    // path followed by ".damaged-" and an ending that is not checked.
    EXPECT_FALSE(fs::exists(temp / name));
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_NE(gShownBoxes[0].text.find(temp / name + ".damaged-"), std::string::npos);
  }
  // The captured boxes end before the application does, so the save is done while a box would
  // still be caught.
  app.SaveSettings(true);
}

TEST(PApplication, SavedSettingsAreNotWrittenAgainByTheDestructor) {
  TempFolder temp;
  const std::string path = temp / "Settings/settings";
  {
    PApplication app(false);
    // The load fails but the path is remembered: the save below goes to it.
    EXPECT_EQ(app.LoadSettings(path.c_str()), kError);  // first start: no file
    app.Settings().AddString("name", "value");
    EXPECT_EQ(app.SaveSettings(true), kOk);  // makes the Settings folder
    ASSERT_TRUE(fs::exists(path));
    // With the file removed, a second write by the destructor would show as the file coming back.
    fs::remove(path);
  }
  EXPECT_FALSE(fs::exists(path));
  {
    PApplication app(false);
    app.LoadSettings(path.c_str());
    app.Settings().AddInt32("n", 3);
  }  // not saved: the destructor writes the file
  // A third application reads the file, which proves that the destructor wrote it.
  PApplication again(false);
  ASSERT_EQ(again.LoadSettings(path.c_str()), kOk);
  EXPECT_EQ(again.Settings().GetInt32("n"), 3);
  again.SaveSettings(true);
}

TEST(PApplication, SaveFailureReportsError) {
  TempFolder temp;
  // A regular file stands where the settings folder would have to be, so neither the folder nor
  // the file can be made.
  WriteText(temp / "file", "x");
  // Declared before the application and so destroyed after it: a box shown by the application's
  // destructor is caught as well.
  CapturedBoxes boxes;
  PApplication app(false);
  app.LoadSettings((temp / "file/settings").c_str());  // a path below a file
  ASSERT_EQ(gShownBoxes.size(), 1u) << "told at once";
  EXPECT_EQ(gShownBoxes[0].caption, "Settings");
  EXPECT_NE(gShownBoxes[0].text.find(temp / "file/settings"), std::string::npos);
  gShownBoxes.clear();
  EXPECT_EQ(app.SaveSettings(true), kError);
  ASSERT_EQ(gShownBoxes.size(), 1u);
  EXPECT_EQ(gShownBoxes[0].caption, "File Write Error");
  EXPECT_EQ(gShownBoxes[0].text, "Cannot save settings file into\n" + (temp / "file/settings"));
  EXPECT_EQ(gShownBoxes[0].icon, platform::MessageBoxIcon::kWarning);
  gShownBoxes.clear();
  // A failed save does not count as done, so the next one tries again and reports again.
  EXPECT_EQ(app.SaveSettings(true), kError);  // each failed save says so again
  EXPECT_EQ(gShownBoxes.size(), 1u);
}

// Time stands still unless the test advances it, so due times can be checked to the unit.
TEST(PApplication, TasksNotYetDueStayWhileLaterOnesRun) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  PApplication app(false);
  std::vector<int> ran;
  PSemaphore done;
  // Queued first but due 5000 later. The two tasks behind it must not wait for it, which gives the
  // order 2, 3 and then 1.
  app.AddMainThreadTask([&] { ran.push_back(1); }, nullptr, clock.SystemTime() + 5000);
  app.AddMainThreadTask([&] { ran.push_back(2); }, &done);
  app.AddMainThreadTask(
      [](int32_t argument, void* pointer) {
        static_cast<std::vector<int>*>(pointer)->push_back(argument);
      },
      3, &ran);
  app.RunDueTasks();
  EXPECT_EQ(ran, std::vector<int>({2, 3}));
  // The semaphore handed over with a task is released once that task has run.
  EXPECT_EQ(done.Count(), 1);
  EXPECT_EQ(app.TaskList()->Count(), 1);
  // 4999 is one short of the due time, so nothing runs. One more reaches it exactly, and a task
  // due now does run.
  clock.Advance(4999);
  app.RunDueTasks();
  EXPECT_EQ(ran.size(), 2u);
  clock.Advance(1);
  app.RunDueTasks();
  EXPECT_EQ(ran, std::vector<int>({2, 3, 1}));
  EXPECT_EQ(app.TaskList()->Count(), 0);
}

// A thread may be waiting for a task that will never run. The destructor must release its
// semaphore without running the task, or the waiter would block for good.
TEST(PApplication, DestructorReleasesWaitersOfQueuedTasks) {
  auto* app = new PApplication(false);
  PSemaphore completion;
  std::atomic<bool> ran{false}, released{false};
  app->AddMainThreadTask([&] { ran = true; }, &completion);
  std::thread waiter([&] {
    completion.Acquire();
    released = true;
  });
  // It does not matter whether the waiter is already blocked: a release that comes first is kept
  // in the semaphore's count.
  delete app;
  // Joined before the flags are read, so released has been set by then.
  waiter.join();
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(ran.load());
}

TEST(PApplication, RunWithoutWindowingLoopRunsTasksUntilQuit) {
  PApplication app(true);
  std::atomic<int32_t> task_thread{0};
  std::atomic<bool> got_message{false};
  app.AddFilter(
      'ping',
      [](void* data, PMessage*) {
        static_cast<std::atomic<bool>*>(data)->store(true);
        return true;
      },
      &got_message);
  // The message and the task are queued before the loop starts, so Run has to pick up work that is
  // already waiting.
  app.PostWhat('ping');
  app.AddMainThreadTask([&] {
    task_thread = CurrentThreadId();
    // Posted from inside the task, so the loop cannot end before the task has run.
    gApplication->PostWhat(PLooper::kQuitRequest);
  });
  EXPECT_EQ(app.Run(), 0);  // returns once the quit request was handled
  EXPECT_TRUE(got_message.load());
  // The task ran on the thread that called Run, which is the application's main thread here.
  EXPECT_EQ(task_thread.load(), CurrentThreadId());
  EXPECT_EQ(app.MainThreadId(), CurrentThreadId());
  EXPECT_FALSE(app.IsEventLoopRunning());
}

TEST(PApplication, ReportProgress) {
  PApplication app(false);
  app.ReportProgress("-", "Chords");  // no function: nothing happens
  std::string seen;
  app.SetProgressFunction([&](const PString& a, const PString& b, const PString& c, int64_t* v) {
    seen = std::string(a.Text()) + "|" + b.Text() + "|" + c.Text() + "|" + std::to_string(*v);
  });
  app.ReportProgress("-", "Chords");
  // The arguments left out of the call arrive as a blank third text and a counter of 0. The
  // function may follow the pointer without a check here.
  EXPECT_EQ(seen, "-|Chords||0");
}

TEST(MoveFolderTree, RenamesWhenTheDestinationIsFree) {
  TempFolder temp;
  // Neither the destination nor its parent folder exists yet, so the parent has to be made as
  // well.
  WriteText(temp / "public/Quorl/Settings/settings", "abc");
  ASSERT_EQ(MoveFolderTree((temp / "public/Quorl").c_str(), (temp / "docs/Quorl").c_str(), true),
            kOk);
  EXPECT_EQ(ReadText(temp / "docs/Quorl/Settings/settings"), "abc");
  EXPECT_FALSE(fs::exists(temp / "public/Quorl"));
}

TEST(MoveFolderTree, ExistingDestinationGetsNewerFilesOnly) {
  TempFolder temp;
  const std::string source = temp / "public/Quorl";
  const std::string destination = temp / "docs/Quorl";
  WriteText(source + "/old.txt", "source old");
  WriteText(source + "/new.txt", "source new");
  WriteText(source + "/sub/only.txt", "only in source");
  WriteText(destination + "/old.txt", "user's newer");
  WriteText(destination + "/new.txt", "user's older");
  auto now = fs::file_time_type::clock::now();
  // Times are set by hand because files written moments apart are too close to compare. For
  // old.txt the source is two hours old and the destination one, so the destination stays; for
  // new.txt it is one against three, so the source wins.
  fs::last_write_time(source + "/old.txt", now - std::chrono::hours(2));
  fs::last_write_time(destination + "/old.txt", now - std::chrono::hours(1));
  fs::last_write_time(destination + "/new.txt", now - std::chrono::hours(3));
  fs::last_write_time(source + "/new.txt", now - std::chrono::hours(1));

  ASSERT_EQ(MoveFolderTree(source.c_str(), destination.c_str(), true), kOk);
  EXPECT_EQ(ReadText(destination + "/old.txt"), "user's newer");
  EXPECT_EQ(ReadText(destination + "/new.txt"), "source new");
  EXPECT_EQ(ReadText(destination + "/sub/only.txt"), "only in source");
  // The source goes entirely, including old.txt, whose content was not taken over.
  EXPECT_FALSE(fs::exists(source));
}

TEST(MoveFolderTree, FailedCopyKeepsTheSource) {
  TempFolder temp;
  const std::string source = temp / "public/Quorl";
  const std::string destination = temp / "docs/Quorl";
  WriteText(source + "/a.txt", "a");
  WriteText(source + "/b.txt", "b");
  // A directory where a file must go makes that one copy fail.
  fs::create_directories(destination + "/b.txt");
  // One failed copy makes the whole move fail, and then nothing is removed from the source, not
  // even a.txt, which had no obstacle.
  EXPECT_EQ(MoveFolderTree(source.c_str(), destination.c_str(), true), kError);
  EXPECT_EQ(ReadText(source + "/a.txt"), "a");
  EXPECT_EQ(ReadText(source + "/b.txt"), "b");
}

TEST(MoveFolderTree, ShellCharactersInPathsAreJustNames) {
  TempFolder temp;
  // Quotes, an ampersand and a command substitution would mean something to a shell. The move has
  // to treat them as plain characters of a name.
  const std::string source = temp / "pub & rmdir \"x\"/Quorl";
  const std::string destination = temp / "docs $(touch pwned)/Quorl";
  WriteText(source + "/f.txt", "f");
  // The destination exists, so this is the merging case and not the one with a free destination.
  fs::create_directories(destination);
  ASSERT_EQ(MoveFolderTree(source.c_str(), destination.c_str(), true), kOk);
  EXPECT_EQ(ReadText(destination + "/f.txt"), "f");
  // A relative path, because a shell would have run the command in the current folder.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(MoveFolderTree, CopyOnlyKeepsTheSource) {
  TempFolder temp;
  WriteText(temp / "share/Quorl/a.txt", "a");
  // The last argument false asks for a copy and leaves the source in place.
  ASSERT_EQ(MoveFolderTree((temp / "share/Quorl").c_str(), (temp / "docs/Quorl").c_str(), false),
            kOk);
  EXPECT_EQ(ReadText(temp / "docs/Quorl/a.txt"), "a");
  EXPECT_EQ(ReadText(temp / "share/Quorl/a.txt"), "a");
}

TEST(PApplication, MoveFromCommonDocuments) {
  TempFolder temp;
  WriteText(temp / "public/Quorl/Themes/dark", "d");
  PApplication app(false);
  // The first folder is where things are moved to, the second where they come from.
  app.SetDocumentsFolders((temp / "docs").c_str(), (temp / "public").c_str());
  EXPECT_EQ(app.MoveFromCommonDocuments("Quorl"), kOk);
  EXPECT_EQ(ReadText(temp / "docs/Quorl/Themes/dark"), "d");
  EXPECT_FALSE(fs::exists(temp / "public/Quorl"));       // a writable source is moved
  EXPECT_EQ(app.MoveFromCommonDocuments("Quorl"), kOk);  // nothing left to move
  // With both folders the same there is nothing to move, and this counts as success.
  app.SetDocumentsFolders((temp / "same").c_str(), (temp / "same").c_str());
  EXPECT_EQ(app.MoveFromCommonDocuments("Quorl"), kOk);
}

// Another process of the user (the program on another display) wrote the
// settings file after this one read it: saving keeps what it wrote and puts
// only this process's changes over it, inside the nested context as well.
TEST(PApplication, SavingKeepsWhatAnotherProcessWroteMeanwhile) {
  TempFolder temp;
  const std::string path = temp / "Settings/settings";
  PMessage first('PMSG');
  first.AddInt32("top", 1);
  first.AddInt32("gone", 1);
  PMessage context('cntx');
  context.AddInt32("ours", 1);
  context.AddInt32("theirs", 1);
  first.AddMessage("app_context", context);
  WriteSettingsFile(path, first);

  PApplication app(false);
  ASSERT_EQ(app.LoadSettings(path.c_str()), kOk);
  // Three kinds of change are made after loading: an added item, a removed one and a replaced one
  // inside the nested message, which GetMessage gives access to in place.
  app.Settings().AddInt32("mine", 5);
  app.Settings().RemoveName("gone");
  app.Settings().GetMessage("app_context")->ReplaceInt32("ours", 2);

  // Starts from what was first in the file, so it still has "gone" and knows nothing of this
  // application's changes.
  PMessage other = first;
  other.ReplaceInt32("top", 7);
  other.AddString("their_new", "kept");
  other.GetMessage("app_context")->ReplaceInt32("theirs", 3);
  WriteSettingsFile(path, other);

  ASSERT_EQ(app.SaveSettings(true), kOk);
  PMessage saved;
  const std::string bytes = ReadText(path);
  ASSERT_EQ(saved.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
  EXPECT_EQ(saved.GetInt32("top"), 7);
  EXPECT_STREQ(saved.GetString("their_new"), "kept");
  EXPECT_EQ(saved.GetInt32("mine"), 5);
  // The other writer still had this item, but its removal here is a change like any other and
  // wins.
  EXPECT_EQ(saved.CountName("gone"), 0);
  PMessage* saved_context = saved.GetMessage("app_context");
  ASSERT_NE(saved_context, nullptr);
  EXPECT_EQ(saved_context->what, 'cntx');
  EXPECT_EQ(saved_context->GetInt32("ours"), 2);
  EXPECT_EQ(saved_context->GetInt32("theirs"), 3);
}

namespace {

// The stage of a message held on the application's thread: 1 once it runs
// (or shows its box), 2 once it may go on, 3 once it made its change.
std::mutex gStageLock;
// Signalled at each change of stage; waiters look at gHeldStage again under gStageLock.
std::condition_variable gStageChanged;
int32_t gHeldStage = 0;  // under gStageLock

void SetStage(int32_t stage) {
  std::lock_guard<std::mutex> hold(gStageLock);
  gHeldStage = stage;
  gStageChanged.notify_all();
}

// In the dying child: a stage that never comes ends it with `code`.
void WaitForStage(int32_t stage, int code) {
  // The comparison accepts a later stage as well, so a stage that was passed before the wait began
  // is not missed. _exit skips the destructors, so the application cannot write its settings on
  // this way out.
  std::unique_lock<std::mutex> hold(gStageLock);
  if (!gStageChanged.wait_for(hold, std::chrono::milliseconds(kWaitLimitMs),
                              [stage] { return gHeldStage >= stage; }))
    _exit(code);
}

// Stands in for a box that nobody closes. It first reports stage 1, then keeps its thread for
// good; pause returns after a handled signal, hence the loop.
void BoxHeldForGood(const char*, const char*, platform::MessageBoxIcon) {
  SetStage(1);
  for (;;) pause();
}

}  // namespace

// An end at once (a quit signal while a box is open) writes the settings
// only while nothing changes them: not in the middle of the application
// thread's message, which may be its own quit writing them, but once that
// message is over; or at once when that thread is held by a box. Each end
// is read back from the file it wrote.
TEST(PApplication, AnEndAtOnceWritesTheSettingsWhenTheApplicationsThreadIsFree) {
  TempFolder temp;
  const std::string path = temp / "Settings/settings";
  for (const bool in_box : {false, true}) {
    SCOPED_TRACE(in_box ? "held by a box" : "in the middle of a message");
    // Removes the file of the previous round, so that what is read back comes from this one.
    fs::remove(path);
    // The block runs in a child process, so its _exit calls do not end the test and its stages do
    // not carry over to the next round. The codes used by the block are not 0, so the expected 0
    // must come from EndAtOnceWhenFree itself, and another code tells which step failed.
    EXPECT_EXIT(
        {
          PApplication app(true);
          app.LoadSettings(path.c_str());  // a first start: no file yet
          platform::SetMessageBoxFunction(BoxHeldForGood);
          app.AddFilter(
              'held',
              [](void* data, PMessage*) {
                auto* application = static_cast<PApplication*>(data);
                // The case travels in the settings themselves, which lets the parent check it in
                // the written file too.
                const bool box = application->Settings().GetBool("box");
                if (!box) {
                  SetStage(1);
                  WaitForStage(2, 5);
                }
                // Without a box this comes after stage 2, so a file written during the wait would
                // lack the value. With a box it comes before the box opens.
                application->Settings().AddInt32("changed in the message", 7);
                if (!box) SetStage(3);
                if (box)
                  platform::ShowMessageBox("Held", "for good", platform::MessageBoxIcon::kError);
                return true;
              },
              &app);
          app.Settings().AddBool("box", in_box);
          app.StartLooper();
          app.PostWhat('held');
          WaitForStage(1, 6);
          if (in_box) {
            // The threads inside a box have to be held there before the end may treat them as
            // free.
            if (!platform::HoldBoxCallersForTheEnd()) _exit(2);
            app.EndAtOnceWhenFree();
            _exit(3);  // not ended: a thread held by a box is free
          }
          // In the middle of the message: nothing written, nothing ended.
          if (app.EndAtOnceWhenFree() || fs::exists(path)) _exit(4);
          SetStage(2);
          // Free a moment after the change, once the message returns.
          WaitForStage(3, 7);
          Eventually([&app] { return app.EndAtOnceWhenFree(); }, kWaitLimitMs);
          _exit(8);
        },
        testing::ExitedWithCode(0), "");
    PMessage written;
    const std::string bytes = ReadText(path);
    ASSERT_EQ(written.Unflatten(bytes.data(), int32_t(bytes.size())), kOk);
    // Finding the 7 proves that the settings were written after the message had made its change.
    EXPECT_EQ(written.GetInt32("changed in the message"), 7);
    EXPECT_EQ(written.GetBool("box"), in_box);
  }
}
