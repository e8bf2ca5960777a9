// The engine's threads together: a device thread calling the device
// callback, the render thread mixing blocks, and an interface thread adding,
// changing, stopping, finishing and removing players, queueing synthesiser
// events and changing gain and callback. Run under ThreadSanitizer.
//
// The device is paced as a real one is, by the clock: one 10 ms buffer per
// 10 ms of the test's virtual clock, which the interface thread moves on.
// A device taking blocks as fast as they come would keep the render thread
// busy without pause, and the test would show that, not the engine.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/Eventually.h"
#include "framework/app/PClock.h"

namespace {

std::atomic<int> sDeleted{0};

class BusyPlayer : public Player {
 public:
  ~BusyPlayer() override { sDeleted++; }
  void DispatchBlockEvents(int64_t position, uint32_t frames, float*, float*, float*) override {
    blocks++;
    if (SoundfontHost* host = synth) {
      host->QueueEvent(uint32_t(position), 0x90, 0, uint8_t(48 + blocks % 24), 90);
      host->QueueEvent(uint32_t(position + frames / 2), 0x80, 0, uint8_t(48 + blocks % 24), 0);
    }
  }
  void MixAudioTracks(int64_t, uint32_t frames, float* mix) override {
    for (uint32_t i = 0; i < 2 * frames; i += 64) mix[i] += 0.01f;
  }
  int blocks = 0;  // render thread only
  SoundfontHost* synth = nullptr;
};

void Tone(int64_t, uint32_t frames, float* mix, void* data) {
  float level = *static_cast<float*>(data);
  for (uint32_t i = 0; i < 2 * frames; i++) mix[i] += level;
}

TEST(EngineThreads, InterfaceThreadChangesPlayersWhileBlocksRender) {
  AudioAlertHandler previous = SetAudioAlertHandler([](const char*, const char*) {});
  std::string folder = audiotest::MakeTempFolder("threads");
  std::string sf2 = folder + "/Sine.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2));
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  sDeleted = 0;
  int created = 0;
  {
    SoundfontHost host(0.2f, false, false, 48000);
    ASSERT_EQ(host.SelectProgram(host.LoadSoundfont(sf2.c_str()), 0, 0, 0), kOk);
    PlaybackEngine engine;
    engine.SetSoundfontHost(&host);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    // No back end of its own: the test's device thread calls back.
    ASSERT_EQ(renderer.SetDevice("None", "", 48000, 10, 0, false, nullptr), kOk);
    std::atomic<bool> device_stop{false};
    std::atomic<bool> device_done{false};
    std::thread device([&] {
      std::vector<float> left(480), right(480);
      float* outputs[2] = {left.data(), right.data()};
      while (!device_stop.load()) {
        clock.Sleep(10000);
        renderer.AsioBufferCallback(nullptr, outputs, 0, 2, 480, 0);
      }
      device_done = true;
    });
    float level = 0.001f;

    std::thread interface([&] {
      int keys[4];
      BusyPlayer* mine[4] = {};
      for (int i = 0; i < 600; i++) {
        int k = i % 4;
        if (mine[k]) {
          if (i % 3 == 0) {
            mine[k]->finished = true;  // the engine retires and deletes it
          } else {
            engine.RemovePlayer(mine[k]);
            delete mine[k];
          }
          mine[k] = nullptr;
        }
        auto* player = new BusyPlayer;
        player->synth = &host;
        player->playing = i % 2 == 0;
        player->start_sample = renderer.GetSamplePosition();
        engine.AddPlayer(player, &keys[k]);
        created++;
        mine[k] = player;
        engine.WithPlayer(&keys[(k + 1) % 4], [&](Player* p) { p->suspended = !p->suspended; });
        engine.StopPlayer(&keys[(k + 2) % 4]);
        renderer.SetMasterGain(i % 5 == 0 ? 0.5f : 1.0f);
        if (i % 7 == 0) renderer.ResetPeaks();
        if (i % 50 == 0) renderer.SetRenderCallback(&Tone, &level);
        if (i % 50 == 25) renderer.ClearRenderCallback();
        host.SetOutputGain(0, i % 2 ? 1.0f : 0.5f);
        if (i % 100 == 0) host.DropQueuedEventsAfter(uint32_t(renderer.GetSamplePosition()));
        clock.Advance(10000);
      }
      for (BusyPlayer*& player : mine) {
        engine.RemovePlayer(player);
        delete player;
        player = nullptr;
      }
    });
    interface.join();
    // Blocks go on until the finished players are retired: wait for that,
    // not for a time. The bound only ends a wait that would never end.
    EXPECT_TRUE(Eventually(
        [&] {
          clock.Advance(10000);
          return renderer.GetSamplePosition() > 48000 && engine.CountPlayers() == 0;
        },
        240000));
    // The device thread may look at the flag just before it is set and
    // then sleep past one step of the clock: the clock moves on until the
    // thread has ended.
    device_stop = true;
    EXPECT_TRUE(Eventually(
        [&] {
          clock.Advance(10000);
          return device_done.load();
        },
        240000));
    device.join();
    renderer.Stop();
    renderer.ClearRenderCallback();
    renderer.Shutdown();
    // Whatever is still retired is deleted by the next purge after 3 s.
    clock.Advance(3000001);
    BusyPlayer last;
    engine.AddPlayer(&last, &folder);
    engine.RemovePlayer(&last);
    EXPECT_EQ(engine.CountRetired(), 0);
    EXPECT_EQ(engine.CountPlayers(), 0);
    EXPECT_GT(renderer.GetSamplePosition(), 48000);
  }
  EXPECT_EQ(sDeleted, created + 1);
  audiotest::RemoveFolder(folder);
  SetAudioAlertHandler(previous);
}

}  // namespace
