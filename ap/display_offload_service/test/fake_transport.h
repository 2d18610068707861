#pragma once

// A transport for tests of the service object: keeps what is written, parsed
// back, and hands over the handler the service installs.

#include <cstdint>
#include <mutex>
#include <vector>

#include "display_offload_service/display_offload_transport.h"

namespace vendor::norvale_hathwick::displayoffload3::testing {

class FakeTransport final : public DisplayOffloadTransport {
 public:
  struct State {
    std::mutex mutex;
    MessageHandler* handler = nullptr;
    int opens = 0;
    std::vector<Halv3McuMessage> written;
    // Writes taken before the transport refuses the rest with `refusal`.
    size_t room = SIZE_MAX;
    pw::Status refusal = pw::Status::ResourceExhausted();
  };
  explicit FakeTransport(State& state) : state_(state) {}
  size_t GetMaxPayloadSize() const override { return 4096; }
  void Open() override {
    std::lock_guard lock(state_.mutex);
    ++state_.opens;
  }
  void Close() override {}
  void SetMessageHandler(MessageHandler* handler) override {
    std::lock_guard lock(state_.mutex);
    state_.handler = handler;
  }
  pw::Status Write(std::vector<std::byte>&& message) override {
    Halv3McuMessage parsed;
    parsed.ParseFromArray(message.data(), static_cast<int>(message.size()));
    std::lock_guard lock(state_.mutex);
    if (state_.written.size() >= state_.room) return state_.refusal;
    state_.written.push_back(parsed);
    return pw::OkStatus();
  }
  void SetWriteCompletionCallback(WriteCompletionCallback) override {}

 private:
  State& state_;
};

// Delivers one MCU message as the transport's dispatch thread would.
inline void Deliver(FakeTransport::State& state, const Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  state.handler->HandleMessage(std::as_bytes(std::span(wire)));
}

}  // namespace vendor::norvale_hathwick::displayoffload3::testing
