/*
 * Reports named steps to one hook held in an atomic pointer, and supplies a hook that signals this
 * process at a chosen step. ArmStartupSignal parses its text into step, count and signal, and
 * installs that hook last, once those values are in place.
 */
#include "framework/app/PStartupSteps.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<StartupStepHook> g_hook{nullptr};

// The armed signal: set once before threads start, then only read.
std::string g_step;
std::atomic<int32_t> g_remaining{0};
int g_signal = SIGTERM;

void SignalAtStep(const char* step) {
  if (g_step != step) return;
  // fetch_sub returns the value before the decrement: armed with 3, the third mark sees 1 and
  // sends the signal, and the marks after it do not.
  if (g_remaining.fetch_sub(1) == 1) kill(getpid(), g_signal);
}

}  // namespace

void SetStartupStepHook(StartupStepHook hook) {
  g_hook.store(hook);
}

void MarkStartupStep(const char* step) {
  if (StartupStepHook hook = g_hook.load()) hook(step);
}

bool ArmStartupSignal(const char* spec) {
  if (!spec) return true;
  std::string text = spec;
  std::string step = text.substr(0, text.find(':'));
  int32_t count = 1;
  int signal_number = SIGTERM;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string rest = text.substr(colon + 1);
    size_t second = rest.find(':');
    std::string number = rest.substr(0, second);
    char* end = nullptr;
    long value = std::strtol(number.c_str(), &end, 10);
    // An empty count is refused too, so "ready:" and "ready::INT" fail, as does "ready:3x".
    if (number.empty() || *end != '\0' || value < 1 || value > 1000000) return false;
    count = int32_t(value);
    if (second != std::string::npos) {
      std::string name = rest.substr(second + 1);
      if (name == "TERM")
        signal_number = SIGTERM;
      else if (name == "INT")
        signal_number = SIGINT;
      else if (name == "HUP")
        signal_number = SIGHUP;
      else
        return false;
    }
  }
  if (step.empty()) return false;
  g_step = step;
  g_signal = signal_number;
  g_remaining.store(count);
  SetStartupStepHook(&SignalAtStep);
  return true;
}
