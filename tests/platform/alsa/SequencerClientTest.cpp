#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/alsa/SequencerClient.h"

namespace {

struct Arrivals {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> messages;
};

void Arrive(const uint8_t* bytes, size_t size, void* data) {
  auto* arrivals = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> guard(arrivals->mutex);
  arrivals->messages.emplace_back(bytes, bytes + size);
  arrivals->cv.notify_all();
}

const SequencerPortInfo* FindPort(const std::vector<SequencerPortInfo>& ports, const char* client,
                                  const char* name) {
  for (const SequencerPortInfo& port : ports)
    if (port.client_name == client && port.name == name) return &port;
  return nullptr;
}

// Needs the kernel's sequencer (absent in most containers).
TEST(SequencerClient, OneClientsOutputArrivesByteExactAtAnothersInput) {
  if (!SequencerAvailable()) GTEST_SKIP() << "no /dev/snd/seq: the kernel sequencer is not loaded";
  auto sender = OpenAlsaSequencerClient("Quorl test sender");
  auto receiver = OpenAlsaSequencerClient("Quorl test receiver");
  ASSERT_TRUE(sender && receiver);

  std::vector<SequencerPortInfo> writable, readable;
  sender->ListPorts(true, &writable);
  receiver->ListPorts(false, &readable);
  ASSERT_NE(FindPort(writable, "Quorl test receiver", "Input"), nullptr);
  EXPECT_EQ(FindPort(writable, "Quorl test sender", "Input"), nullptr);  // not our own
  const SequencerPortInfo* source = FindPort(readable, "Quorl test sender", "Output");
  ASSERT_NE(source, nullptr);

  Arrivals arrivals;
  ASSERT_EQ(receiver->ConnectInput(source->client, source->port, &Arrive, &arrivals), 0);
  const std::vector<std::vector<uint8_t>> sent = {
      {0x90, 60, 100}, {0x80, 60, 0},      {0xB3, 7, 99},
      {0xC2, 5},       {0xE1, 0x01, 0x40}, {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}};
  for (const auto& message : sent) ASSERT_EQ(sender->Send(message.data(), message.size()), 0);
  std::unique_lock<std::mutex> lock(arrivals.mutex);
  ASSERT_TRUE(arrivals.cv.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return arrivals.messages.size() >= sent.size(); }));
  EXPECT_EQ(arrivals.messages, sent);
  lock.unlock();
  receiver->DisconnectInput();
}

TEST(SequencerClient, RefusesMessagesItCannotSend) {
  if (!SequencerAvailable()) GTEST_SKIP() << "no /dev/snd/seq: the kernel sequencer is not loaded";
  auto client = OpenAlsaSequencerClient("Quorl test");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Send(nullptr, 3), -1);
  std::vector<uint8_t> huge(70000, 0x01);
  huge.front() = 0xF0;
  huge.back() = 0xF7;
  EXPECT_EQ(client->Send(huge.data(), huge.size()), -1);
}

TEST(SequencerClient, AbsentSequencerGivesNoClient) {
  if (SequencerAvailable()) GTEST_SKIP() << "the kernel sequencer is loaded here";
  EXPECT_EQ(OpenAlsaSequencerClient("Quorl test"), nullptr);
}

}  // namespace
