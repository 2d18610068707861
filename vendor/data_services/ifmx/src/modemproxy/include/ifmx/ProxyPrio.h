#pragma once

// The module's client of the flow-priority service: registration (again
// after the service restarted), and flows added and deleted by a one-byte
// identifier. It has a lock of its own, taken after the module lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ifmx {

class ProxyPrio {
 public:
  static constexpr int kFirstFlowId = 100;

  explicit ProxyPrio(std::function<void()> restartCallback);
  ~ProxyPrio();
  ProxyPrio(const ProxyPrio&) = delete;
  ProxyPrio& operator=(const ProxyPrio&) = delete;

  void shscInit();
  void shscReset();
  void handleFlowpridRestart();
  static void shsCallback(uint32_t event, void* data, uint32_t len, void* context);
  // `port` in host byte order.
  bool shsAddFlow(int family, const std::string& source, const std::string& destination,
                  uint16_t port, uint8_t id);
  void shsDelFlow(uint8_t id);

  bool initialised() const { return initialised_; }
  int llcConfig() const { return llc_config_; }
  void setLlcConfig(int value) { llc_config_ = value; }
  int firstFlowId() const { return first_flow_id_; }

 private:
  // A restart thread: joined when it has ended, or with the client.
  struct Restart {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void startRestartThread();

  std::atomic<bool> initialised_{false};
  std::mutex mutex_;
  std::function<void()> restart_callback_;
  int llc_config_ = 0;
  int first_flow_id_ = kFirstFlowId;
  std::mutex restarts_mutex_;
  std::vector<Restart> restarts_;
};

}  // namespace Ifmx
