#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/alsa/SequencerClient.h"

namespace audiotest {

using Bytes = std::vector<uint8_t>;

// An in-process sequencer client: a fixed port list, and every message sent
// recorded as bytes. Input bytes are pushed by the test from a thread of its
// own, as the real client's input thread would.
class LoopbackClient : public SequencerClient {
 public:
  explicit LoopbackClient(std::vector<std::string> outputs, std::vector<std::string> inputs = {})
      : outputs_(std::move(outputs)), inputs_(std::move(inputs)) {}

  int32_t ListPorts(bool writable, std::vector<SequencerPortInfo>* out) override {
    const auto& names = writable ? outputs_ : inputs_;
    for (size_t i = 0; i < names.size(); i++)
      out->push_back({20 + int32_t(i), 0, "card", names[i]});
    return int32_t(names.size());
  }
  int32_t ConnectOutput(int32_t client, int32_t port) override {
    connects++;
    connected = client;
    return refuse_connect ? -1 : 0;
  }
  void DisconnectOutput() override { connected = -1; }
  int32_t Send(const uint8_t* bytes, size_t size) override {
    std::lock_guard<std::mutex> guard(mutex);
    sent.emplace_back(bytes, bytes + size);
    return 0;
  }
  int32_t ConnectInput(int32_t client, int32_t port, SequencerInputFunction function,
                       void* data) override {
    input = function;
    input_data = data;
    return 0;
  }
  void DisconnectInput() override { input = nullptr; }

  std::vector<Bytes> Take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Bytes> out;
    out.swap(sent);
    return out;
  }

  std::vector<std::string> outputs_, inputs_;
  int connects = 0;
  int connected = -1;
  bool refuse_connect = false;
  std::mutex mutex;
  std::vector<Bytes> sent;
  SequencerInputFunction input = nullptr;
  void* input_data = nullptr;
};

}  // namespace audiotest
