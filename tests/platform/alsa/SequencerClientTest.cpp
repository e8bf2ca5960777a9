/*
 * Runs the ALSA sequencer client against the kernel's sequencer: messages sent by one client must
 * reach another, and the listed ports must match what aconnect prints. Incoming messages reach the
 * test through a callback that stores them under a mutex and wakes the waiting test. Tests that
 * need the sequencer skip when it is absent, and one runs only then. The parser of aconnect's text
 * is also checked on a fixed listing, which needs neither the sequencer nor the tool.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

#include "platform/alsa/SequencerClient.h"

namespace {

// Shared by the callback and the waiting test, which both touch messages only while holding mutex.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> messages;
};

// data is the Arrivals passed to ConnectInput. The bytes are copied, so the stored message does
// not depend on the caller's buffer.
void Arrive(const uint8_t* bytes, size_t size, void* data) {
  auto* arrivals = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> guard(arrivals->mutex);
  arrivals->messages.emplace_back(bytes, bytes + size);
  arrivals->cv.notify_all();
}

// The first match wins. The result points into ports, so it holds only while that vector is alive
// and unchanged.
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
  // Three-byte and two-byte channel messages, then a system exclusive one framed by 0xF0 and 0xF7,
  // so differing lengths must survive.
  const std::vector<std::vector<uint8_t>> sent = {
      {0x90, 60, 100}, {0x80, 60, 0},      {0xB3, 7, 99},
      {0xC2, 5},       {0xE1, 0x01, 0x40}, {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}};
  for (const auto& message : sent) ASSERT_EQ(sender->Send(message.data(), message.size()), 0);
  std::unique_lock<std::mutex> lock(arrivals.mutex);
  // The predicate is tested before sleeping, so messages that came in before the lock was taken
  // still count.
  ASSERT_TRUE(arrivals.cv.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return arrivals.messages.size() >= sent.size(); }));
  EXPECT_EQ(arrivals.messages, sent);
  // Released first, because an Arrive still running needs this mutex to finish.
  lock.unlock();
  receiver->DisconnectInput();
}

// "client:port:name" of every port in `aconnect -o` (the writable ports),
// leaving out the system's client and the one named `own`.
std::set<std::string> AconnectOutputs(const std::string& text, const std::string& own) {
  std::set<std::string> ports;
  std::istringstream lines(text);
  std::string line, client, client_name;
  while (std::getline(lines, line)) {
    if (line.rfind("client ", 0) == 0) {
      // The number starts after the seven characters of "client ": in "client 14: ..." the colon
      // is at 9, giving two characters, "14".
      client = line.substr(7, line.find(':') - 7);
      size_t open = line.find('\'');
      size_t close = line.find('\'', open + 1);
      client_name = open == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
      continue;
    }
    size_t open = line.find('\'');
    // Searching from the end keeps an apostrophe inside a port name.
    size_t close = line.rfind('\'');
    if (open == std::string::npos || close <= open || client == "0" || client_name == own)
      continue;
    std::string number = line.substr(0, open);
    number.erase(0, number.find_first_not_of(' '));
    number.erase(number.find_last_not_of(' ') + 1);
    std::string name = line.substr(open + 1, close - open - 1);
    // Names are padded with blanks, so 'Timer           ' becomes "Timer"; an all-blank name
    // becomes empty, as npos + 1 is 0.
    name.erase(name.find_last_not_of(' ') + 1);
    ports.insert(client + ":" + number + ":" + name);
  }
  return ports;
}

// ListPorts leaves out the asking client, but aconnect is another process and sees it, hence the
// name given to AconnectOutputs.
TEST(SequencerClient, WritablePortsAreTheOnesAconnectLists) {
  if (!SequencerAvailable()) GTEST_SKIP() << "no /dev/snd/seq: the kernel sequencer is not loaded";
  std::string aconnect = platform::FindProgram("aconnect");
  if (aconnect.empty()) GTEST_SKIP() << "aconnect is not installed";
  auto client = OpenAlsaSequencerClient("Quorl port list");
  ASSERT_TRUE(client);
  std::vector<SequencerPortInfo> ports;
  client->ListPorts(true, &ports);
  std::set<std::string> ours;
  for (const SequencerPortInfo& port : ports) {
    std::string name = port.name;
    // Trimmed as in AconnectOutputs, or padded names would differ.
    name.erase(name.find_last_not_of(' ') + 1);
    ours.insert(std::to_string(port.client) + ":" + std::to_string(port.port) + ":" + name);
  }
  platform::CapturedProcess process;
  ASSERT_EQ(process.Start(aconnect, {"-o"}), 0);
  std::string output;
  platform::CapturedRun run = process.Finish(60000, output);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << output;
  EXPECT_EQ(ours, AconnectOutputs(output, "Quorl port list")) << output;
}

// Of five ports three remain: client 0 and the client named as own drop out.
TEST(SequencerClient, AconnectListingIsReadAsItPrintsIt) {
  const std::string text =
      "client 0: 'System' [type=kernel]\n"
      "    0 'Timer           '\n"
      "client 14: 'Midi Through' [type=kernel]\n"
      "    0 'Midi Through Port-0'\n"
      "client 128: 'Quorl port list' [type=user,pid=5]\n"
      "    1 'Input           '\n"
      "client 24: 'USB Keys' [type=kernel,card=2]\n"
      "    0 'USB Keys MIDI 1 '\n"
      "   12 'USB Keys MIDI 2'\n";
  EXPECT_EQ(AconnectOutputs(text, "Quorl port list"),
            (std::set<std::string>{"14:0:Midi Through Port-0", "24:0:USB Keys MIDI 1",
                                   "24:12:USB Keys MIDI 2"}));
}

TEST(SequencerClient, RefusesMessagesItCannotSend) {
  if (!SequencerAvailable()) GTEST_SKIP() << "no /dev/snd/seq: the kernel sequencer is not loaded";
  auto client = OpenAlsaSequencerClient("Quorl test");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Send(nullptr, 3), -1);
  // Properly framed, so its length is what is left to refuse.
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
