#pragma once

// Back ends of the HCI shim for the tests, installed with
// `shim::SetBackendFactory`:
// - `ScriptedLink`: records what the shim writes; the test plays the
//   transport's receive thread with `DeliverEvent`.
// - `SimLink`: the controller simulator in process, on H4; its output is
//   handed to the receive callbacks on a delivery thread of its own, as a
//   transport's reader does.
// Both are owned by the test; the factory's back end forwards to them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bluetooth_hal/legacy/hci/shim.h"
#include "bt_controller/controller.h"

namespace android::hardware::bluetooth::hci::testing {

using Octets = std::vector<uint8_t>;

class LinkBase {
 public:
  virtual ~LinkBase() = default;
  virtual uint32_t Write(uint8_t type, const uint8_t* data, uint32_t length) = 0;
  virtual bool PowerUp() { return true; }
  virtual void PowerDown() {}

  void Install(PacketCallback event, PacketCallback acl, PacketCallback sco, PacketCallback iso) {
    std::lock_guard lock(mutex_);
    callbacks_ = {std::move(event), std::move(acl), std::move(sco), std::move(iso)};
  }
  void Remove() {
    std::lock_guard lock(mutex_);
    callbacks_ = {};
  }
  // Calls the receive callback of `type` (4 event, 2 ACL, 3 SCO, 5 ISO).
  void Deliver(uint8_t type, const Octets& packet) {
    PacketCallback callback;
    {
      std::lock_guard lock(mutex_);
      const int index = type == 4 ? 0 : type == 2 ? 1 : type == 3 ? 2 : type == 5 ? 3 : -1;
      if (index >= 0) callback = callbacks_[index];
    }
    if (callback) callback(packet);
  }

  bool fail_power = false;
  int baud_rate = 115200;
  int opens = 0;

 private:
  std::mutex mutex_;
  std::array<PacketCallback, 4> callbacks_;
};

// The shim's back end over one of the links above.
class LinkBackend : public shim::Backend {
 public:
  explicit LinkBackend(LinkBase& link) : link_(link) {}
  bool InitializeController() override {
    ++link_.opens;
    ready_ = !link_.fail_power && link_.PowerUp();
    return ready_;
  }
  void DeinitializeController() override {
    ready_ = false;
    link_.PowerDown();
  }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso) override {
    link_.Install(std::move(event), std::move(acl), std::move(sco), std::move(iso));
  }
  void DeinitializeCallback() override { link_.Remove(); }
  uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool) override {
    return link_.Write(type, data, length);
  }
  bool IsUserialReady() override { return ready_; }
  bool BaudrateChange(int rate) override {
    link_.baud_rate = rate;
    return true;
  }
  bool LpmEnable(bool) override { return true; }
  bool SniffOffloadEnable(bool) override { return true; }
  bool GetTransportLayerDebugDump() override { return true; }

 private:
  LinkBase& link_;
  bool ready_ = false;
};

class ScriptedLink : public LinkBase {
 public:
  uint32_t Write(uint8_t type, const uint8_t* data, uint32_t length) override {
    std::lock_guard lock(mutex_);
    written_.push_back({type, Octets(data, data + length)});
    return fail_writes ? 0 : length;
  }
  struct Written {
    uint8_t type;
    Octets bytes;
  };
  std::vector<Written> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  bool fail_writes = false;

 private:
  std::mutex mutex_;
  std::vector<Written> written_;
};

class SimLink : public LinkBase {
 public:
  SimLink()
      : controller_([this](const bt_sim::Bytes& bytes) { Queue(bytes); }),
        delivery_([this] { DeliveryThread(); }) {}
  ~SimLink() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    delivery_.join();
  }

  bt_sim::Controller& controller() { return controller_; }

  bool PowerUp() override {
    controller_.SetPowered(false);
    controller_.SetPowered(true);
    return true;
  }
  void PowerDown() override { controller_.SetPowered(false); }
  uint32_t Write(uint8_t type, const uint8_t* data, uint32_t length) override {
    Octets h4{type};
    h4.insert(h4.end(), data, data + length);
    controller_.Receive(h4.data(), h4.size());
    return length;
  }
  // Waits (real time) until every queued packet has been delivered.
  void Drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !delivering_; });
  }

 private:
  void Queue(const bt_sim::Bytes& bytes) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(bytes);
    }
    wake_.notify_all();
  }
  void DeliveryThread() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Octets h4 = std::move(queue_.front());
      queue_.pop_front();
      delivering_ = true;
      lock.unlock();
      if (!h4.empty()) Deliver(h4[0], Octets(h4.begin() + 1, h4.end()));
      lock.lock();
      delivering_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Octets> queue_;
  bool stopping_ = false;
  bool delivering_ = false;
  bt_sim::Controller controller_;
  std::thread delivery_;
};

// Installs a factory whose back ends use `link`, whatever the type.
inline void UseLink(LinkBase& link) {
  shim::SetBackendFactory(
      [&link](shim::UserialType) { return std::make_unique<LinkBackend>(link); });
}

}  // namespace android::hardware::bluetooth::hci::testing
