#pragma once

// The offload controller of one GNSS stream: a five-state machine that asks
// the phone to start and stop streaming, waits for the acknowledgements and
// retries a start every time its client's timer fires. Runs on the offload
// location service's thread only.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vek::gnss::offload {

class OffloadController {
 public:
  enum class State : uint8_t {
    kUnknown = 0,
    kPrimed = 1,
    kStarting = 2,
    kActive = 3,
    kInactive = 4
  };
  enum class Signal : uint8_t {
    kLinkConnected = 0,
    kLinkDisconnected = 1,
    kOffloadOptIn = 2,
    kOffloadOptOut = 3,
    kStreamStart = 4,
    kStreamStop = 5,
    kTimerExpired = 6,
    kResponseReceived = 7,
    kEntry = 8,
    kExit = 9,
  };

  // request_type: 0 unspecified, 1 start, 2 stop; status 1 means success.
  struct ResponseData {
    uint8_t request_type = 0;
    uint8_t status = 0;
  };

  class Client {
   public:
    virtual ~Client() = default;
    virtual void SendRequest(uint8_t request_type) = 0;
    virtual void StartTimer() = 0;
    virtual void StopTimer() = 0;
    virtual std::string_view ClientName() = 0;
    virtual bool OffloadOptOut() = 0;
    virtual void NotifySubscriptionDropped() = 0;
  };

  static constexpr uint8_t kRequestStart = 1;
  static constexpr uint8_t kRequestStop = 2;
  static constexpr uint8_t kStatusSuccess = 1;

  explicit OffloadController(Client& client) : client_(client) {}

  void Step(Signal signal, std::optional<ResponseData> response = std::nullopt);

  State state() const { return state_; }
  bool link_connected() const { return link_connected_; }
  bool opted_out() const { return opted_out_; }
  static const char* StateString(State state);
  static const char* SignalString(Signal signal);

 private:
  void TransitionTo(State state);
  void Handle(Signal signal, std::optional<ResponseData> response);
  void Invalid(Signal signal);
  void Start();
  void PrimedEntry();
  // Leaving Starting or Active for Primed; Starting also stops its ack timer.
  void LinkLost(bool stop_timer);
  void OptOutToPrimed(bool stop_timer);
  // Asks the provider to stop streaming and moves to `next`.
  void StopStreamTo(State next, bool stop_timer);

  Client& client_;
  State state_ = State::kUnknown;
  bool link_connected_ = false;
  bool opted_out_ = false;
};

}  // namespace vek::gnss::offload
