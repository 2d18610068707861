#pragma once

// The interfaces of the DSP link: what channel users call (AdspTransport),
// what the device layer calls back (AdspDeviceOps), the device layer itself
// (AdspDevice), and the base of every channel object (Connection).

#include <cstdint>

#include "pw_status/status.h"
#include "vek/hardware/adsp/packet.h"

namespace vek::hardware::adsp {

class AdspTransport {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // Runs on the DSP link thread; must hand work on promptly.
    virtual void OnMessage(int channel, const uint8_t* data, uint32_t length) = 0;
  };

  virtual ~AdspTransport() = default;
  // Any thread. True when the packet was queued, false when the transmit
  // queue was full.
  virtual bool Send(int channel, const void* data, uint32_t length) = 0;
  virtual void Register(int channel, Listener& listener) = 0;
};

// What the device layer calls back into.
class AdspDeviceOps {
 public:
  virtual ~AdspDeviceOps() = default;
  virtual void PrepareTransfer(const packet* tx, packet* rx) = 0;
  virtual void StartTransfer() = 0;
  virtual void AbortTransfer() = 0;
  virtual void TransferDone(pw::Status status) = 0;
  virtual void NotifyReady() = 0;
  virtual void NotifyComplete() = 0;
  virtual void HandleReady() = 0;
  virtual void HandleComplete() = 0;
  virtual bool IsPeerReady() = 0;
  virtual void WakelockAcquire() = 0;
  virtual void WakelockRelease() = 0;
};

class AdspDevice {
 public:
  virtual ~AdspDevice() = default;
  virtual void PrepareTransfer(const packet* tx, packet* rx) = 0;
  virtual void StartTransfer() = 0;
  virtual void AbortTransfer() = 0;
  virtual void TransferDone(pw::Status status) = 0;
  virtual void NotifyReady() = 0;
  virtual void NotifyComplete() = 0;
  virtual void HandleReady() = 0;
  virtual void HandleComplete() = 0;
  virtual bool IsPeerReady() = 0;
  virtual void WakelockAcquire() = 0;
  virtual void WakelockRelease() = 0;
  virtual void Enable(AdspDeviceOps* ops) = 0;
  virtual void EnterSleep() = 0;
};

// A channel object: registers itself on the transport under its channel and
// receives that channel's payloads through its own OnMessage.
class Connection : public AdspTransport::Listener {
 public:
  Connection(int channel, AdspTransport& transport) : channel_(channel), transport_(transport) {}

  void Register() { transport_.Register(channel_, *this); }
  int channel() const { return channel_; }
  AdspTransport& transport() { return transport_; }

  void OnMessage(int, const uint8_t* data, uint32_t length) final { OnMessage(data, length); }

 protected:
  virtual void OnMessage(const uint8_t* data, uint32_t length) = 0;
  bool Send(const void* data, uint32_t length) { return transport_.Send(channel_, data, length); }

 private:
  int channel_;
  AdspTransport& transport_;
};

}  // namespace vek::hardware::adsp
