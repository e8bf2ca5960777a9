#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "framework/app/PClock.h"
#include "framework/app/PLock.h"
#include "framework/app/PSemaphore.h"
#include "framework/app/PThread.h"
#include "framework/support/PString.h"

// Hash of a job for duplicate-free enqueueing: PStrings by their text, plain
// records by their bytes. Other job types pass their own hash.
template <typename Job>
struct PJobHash {
  size_t operator()(const Job& job) const {
    if constexpr (std::is_same_v<Job, PString>) {
      return std::hash<std::string_view>()(std::string_view(job.Text(), size_t(job.Length())));
    } else if constexpr (std::has_unique_object_representations_v<Job>) {
      return std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(&job), sizeof(Job)));
    } else {
      return std::hash<Job>()(job);
    }
  }
};

// Jobs of one type served, one at a time, by one named background thread.
//
// The handle is owned by value by its owner; the queue proper lives in a
// reference-counted shared state that outlives the handle while the worker
// still runs, so Stop need not wait for a long job. The handler returns true
// to go on serving, false to end the worker.
//
// Jobs are served in the order added unless a priority function or selectors
// pick another. AddJob, AddJobUnique, RemoveJobsIf, FindJob and JobCount may
// be called from any thread (also from the handler); the setters belong
// before the first job.
template <typename Job, typename Hash = PJobHash<Job>, typename Equal = std::equal_to<Job>>
class TWorkerQueue {
 public:
  // Queued jobs, oldest first. Taking the first or last job is O(1).
  using JobList = std::deque<Job>;
  // Returns the index of the job to serve next (0 .. count - 1).
  using PriorityFunction = int32_t (*)(const JobList& jobs);
  // A job's rank (0 .. kRanks - 1, clamped): the oldest job of the highest
  // rank queued is served next. Each rank keeps a queue of its own, so the
  // choice costs no scan of a long queue.
  static constexpr int32_t kRanks = 4;
  using RankFunction = int32_t (*)(const Job& job);
  using Handler = std::function<bool(Job)>;
  using Selector = std::function<bool(const Job&)>;

  struct SharedState {
    std::atomic<bool> stopped{true};
    PSemaphore wake;  // one release per job added and one per stop
    PSemaphore done;  // released when the worker leaves its loop
    PLock job_lock;
    PString thread_name;
    PriorityFunction priority_function = nullptr;
    RankFunction rank_function = nullptr;
    Handler handler;
    Selector first_selector;
    Selector second_selector;
    JobList jobs;            // without a rank function
    JobList ranked[kRanks];  // with one: the jobs of each rank
    // How often each queued job is present; kept only once duplicate-free
    // enqueueing was used, so the check stays O(1) per job.
    std::unordered_map<Job, int32_t, Hash, Equal> counts;
    bool counting = false;
    std::atomic<bool> busy{false};
    std::atomic<bool> auto_start_done{false};
    std::atomic<int32_t> references{1};
    // How long an idle worker waits for a job before it ends (0: for ever);
    // set before the first job.
    uint64_t idle_end = 0;
    bool low_priority = false;
    // The worker ended for want of jobs; the next job starts another.
    // Under job_lock.
    bool ended_idle = false;
  };

  // Wait is how long Stop waits for a running job, in microseconds. A
  // low-priority worker runs at the lowest priority: its jobs are background
  // work that a window answering input must not share the processor with.
  TWorkerQueue(const char* name, uint64_t wait, bool low_priority, bool start_on_first_job)
      : fState(new SharedState), fWait(wait) {
    fState->thread_name = name ? name : "";
    fState->auto_start_done = !start_on_first_job;
    fState->low_priority = low_priority;
  }
  // Stops the worker unless Stop or Release already dropped the handle.
  ~TWorkerQueue() { Stop(); }
  TWorkerQueue(const TWorkerQueue&) = delete;
  TWorkerQueue& operator=(const TWorkerQueue&) = delete;

  void SetHandler(Handler handler) { fState->handler = std::move(handler); }
  // Once started, the worker ends after `microseconds` without a job and
  // the next job added starts it again: an idle queue keeps no thread.
  void SetIdleEnd(uint64_t microseconds) { fState->idle_end = microseconds; }
  void SetPriorityFunction(PriorityFunction function) { fState->priority_function = function; }
  void SetRankFunction(RankFunction function) { fState->rank_function = function; }
  void SetSelectors(Selector first, Selector second = nullptr) {
    fState->first_selector = std::move(first);
    fState->second_selector = std::move(second);
  }

  // Starts the worker thread once; later calls do nothing.
  void Start() {
    SharedState* state = fState;
    if (!state) return;
    bool expected = true;
    if (!state->stopped.compare_exchange_strong(expected, false)) return;
    if (!StartWorker(state)) state->stopped = true;
  }

  void AddJob(const Job& job) {
    SharedState* state = fState;
    if (!state) return;
    AutoStart(state);
    state->job_lock.Lock();
    QueueOf(state, job).push_back(job);
    if (state->counting) state->counts[job]++;
    const bool restart = RestartingLocked(state);
    state->job_lock.Unlock();
    state->wake.Release();
    if (restart) Restart(state);
  }

  // Adds the job unless an equal job is queued; returns whether it added.
  bool AddJobUnique(const Job& job) {
    SharedState* state = fState;
    if (!state) return false;
    AutoStart(state);
    state->job_lock.Lock();
    if (!state->counting) {
      state->counting = true;
      ForEachList(state, [state](JobList& list) {
        for (const Job& queued : list) state->counts[queued]++;
      });
    }
    bool added = false;
    int32_t& count = state->counts[job];
    if (count == 0) {
      QueueOf(state, job).push_back(job);
      count = 1;
      added = true;
    }
    const bool restart = added && RestartingLocked(state);
    state->job_lock.Unlock();
    state->wake.Release();
    if (restart) Restart(state);
    return added;
  }

  // Removes every queued job the predicate accepts; the others keep order.
  template <typename Predicate>
  void RemoveJobsIf(Predicate predicate) {
    SharedState* state = fState;
    if (!state) return;
    PAutoLock guard(state->job_lock);
    ForEachList(state, [&](JobList& list) {
      std::erase_if(list, [&](const Job& job) {
        if (!predicate(job)) return false;
        Uncount(state, job);
        return true;
      });
    });
  }

  // Index of the first queued job the selector accepts, or -1.
  int32_t FindJob(const Selector& selector) {
    SharedState* state = fState;
    if (!state) return -1;
    PAutoLock guard(state->job_lock);
    return Find(state, selector);
  }

  int32_t JobCount() {
    SharedState* state = fState;
    if (!state) return 0;
    PAutoLock guard(state->job_lock);
    size_t count = 0;
    ForEachList(state, [&](JobList& list) { count += list.size(); });
    return int32_t(count);
  }

  bool IsBusy() const { return fState && fState->busy; }

  // Ends the worker and drops the handle's reference. Waits at most the
  // handle's wait for a running job; a longer job finishes on its own and
  // the last reference frees the state.
  void Stop() {
    SharedState* state = fState;
    if (!state) return;
    fState = nullptr;
    bool expected = false;
    if (!state->stopped.compare_exchange_strong(expected, true)) {
      Release(state);  // never started, or stopped before
      return;
    }
    state->wake.Release();
    // A worker that ended idle is not waited for: it is gone. It saw the
    // stop before ending, or this sees that it ended (both under the lock).
    state->job_lock.Lock();
    const bool ended_idle = state->ended_idle;
    state->job_lock.Unlock();
    if (!ended_idle) state->done.AcquireUntil(SystemTimeMicroseconds() + int64_t(fWait));
    Release(state);
  }

  // Drops one reference; the last one frees the state with its jobs.
  static void Release(SharedState* state) {
    if (state->references.fetch_sub(1) == 1) delete state;
  }

  // Drops the handle's reference without stopping the worker.
  void Release() {
    if (fState) Release(fState);
    fState = nullptr;
  }

  static int32_t ThreadLoop(void* argument) {
    auto* state = static_cast<SharedState*>(argument);
    while (!state->stopped) {
      state->job_lock.Lock();
      JobList* list = &state->jobs;
      if (state->rank_function)
        for (int32_t rank = kRanks - 1; rank >= 0; rank--)
          if (!state->ranked[rank].empty()) {
            list = &state->ranked[rank];
            break;
          }
      if (list->empty() && state->idle_end == 0) {
        state->job_lock.Unlock();
        state->wake.Acquire();
        continue;
      }
      if (list->empty()) {
        state->job_lock.Unlock();
        if (state->wake.AcquireUntil(SystemTimeMicroseconds() + int64_t(state->idle_end)) == kOk)
          continue;
        // No job came: the worker ends unless one came meanwhile or the
        // queue is stopping (then Stop waits for the usual end).
        state->job_lock.Lock();
        bool empty = true;
        ForEachList(state, [&](JobList& jobs) { empty = empty && jobs.empty(); });
        if (empty && !state->stopped) {
          state->ended_idle = true;
          state->job_lock.Unlock();
          Release(state);
          return 0;
        }
        state->job_lock.Unlock();
        continue;
      }
      const int32_t index = state->rank_function ? 0 : Choose(state);
      Job job = std::move((*list)[size_t(index)]);
      if (index == 0)
        list->pop_front();
      else if (size_t(index) + 1 == list->size())
        list->pop_back();
      else
        list->erase(list->begin() + index);
      Uncount(state, job);
      state->job_lock.Unlock();
      state->busy = true;
      if (!state->handler(std::move(job))) break;
      state->busy = false;
    }
    state->busy = false;
    state->done.Release();
    Release(state);
    return 0;
  }

 private:
  // Starts a worker thread, which holds a reference of its own; false when
  // none could start.
  static bool StartWorker(SharedState* state) {
    // The worker's reference is taken before its thread exists, so a Stop
    // or destruction right after cannot free the state under it.
    state->references.fetch_add(1);
    const char* name =
        state->thread_name.Length() > 0 ? state->thread_name.Text() : "processor_thread";
    PThread thread(name, &TWorkerQueue::ThreadLoop,
                   state->low_priority ? kLowestPriority : kNormalPriority, state);
    if (thread.Status() == kOk && thread.Resume() == kOk) return true;
    Release(state);
    return false;
  }

  // With the job lock held, a job just added: whether it must start a
  // worker again (the last one ended idle, the queue is not stopped).
  static bool RestartingLocked(SharedState* state) {
    if (!state->ended_idle || state->stopped) return false;
    state->ended_idle = false;
    return true;
  }

  static void Restart(SharedState* state) {
    if (StartWorker(state)) return;
    // Without a thread the job waits for the next one added.
    PAutoLock guard(state->job_lock);
    state->ended_idle = true;
  }

  void AutoStart(SharedState* state) {
    if (!state->auto_start_done.exchange(true)) Start();
  }

  // With ranks, indexes count in serving order (the highest rank first).
  static int32_t Find(SharedState* state, const Selector& selector) {
    int32_t index = -1, at = 0;
    ForEachList(state, [&](JobList& list) {
      for (size_t i = 0; i < list.size() && index < 0; i++, at++)
        if (selector(list[i])) index = at;
    });
    return index;
  }

  static JobList& QueueOf(SharedState* state, const Job& job) {
    if (!state->rank_function) return state->jobs;
    const int32_t rank = state->rank_function(job);
    return state->ranked[rank < 0 ? 0 : rank >= kRanks ? kRanks - 1 : rank];
  }

  // The queued lists in serving order.
  template <typename Function>
  static void ForEachList(SharedState* state, Function function) {
    if (!state->rank_function) {
      function(state->jobs);
      return;
    }
    for (int32_t rank = kRanks - 1; rank >= 0; rank--) function(state->ranked[rank]);
  }

  // Called with the job lock held and at least one job queued. An index out
  // of range from the priority function serves the first job.
  static int32_t Choose(SharedState* state) {
    const int32_t count = int32_t(state->jobs.size());
    int32_t index = -1;
    if (state->priority_function) {
      index = state->priority_function(state->jobs);
    } else if (state->first_selector) {
      index = Find(state, state->first_selector);
      if (index < 0 && state->second_selector) index = Find(state, state->second_selector);
    }
    return index >= 0 && index < count ? index : 0;
  }

  static void Uncount(SharedState* state, const Job& job) {
    if (!state->counting) return;
    auto found = state->counts.find(job);
    if (found != state->counts.end() && --found->second <= 0) state->counts.erase(found);
  }

  SharedState* fState;
  uint64_t fWait;
};
