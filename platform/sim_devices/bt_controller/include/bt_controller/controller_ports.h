#pragma once

// The two controllers an McuUartLink can be wired to (host builds):
//
// - LocalControllerPort: a Controller in this process on its own thread.
//   What the MCU does is queued for that thread, so an MCU thread never
//   waits for the controller; the controller's bytes and host-wake level go
//   to the link from that thread. Tests reach the controller with Run and
//   wait for it with WaitIdle (an event, not a time).
// - SocketControllerPort: the controller simulator's process over its
//   socket (wire.h); its bytes and host-wake frames go to the link from the
//   socket's reader thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bt_controller/controller.h"
#include "bt_controller/mcu_uart_link.h"

namespace bt_sim {

class LocalControllerPort final : public ControllerPort {
 public:
  explicit LocalControllerPort(McuUartLink& link);
  ~LocalControllerPort() override;
  LocalControllerPort(const LocalControllerPort&) = delete;
  LocalControllerPort& operator=(const LocalControllerPort&) = delete;

  void FromMcu(const uint8_t* bytes, size_t size) override;
  void McuLines(bool reg_on, bool dev_wake) override;

  // Runs `job` on the controller's thread, after what is queued.
  void Run(std::function<void(Controller&)> job);
  // Returns once the controller's thread has nothing queued or running.
  void WaitIdle();
  // For reading the controller's state (its accessors lock it).
  const Controller& controller() const { return controller_; }

 private:
  void Loop();

  McuUartLink& link_;
  Controller controller_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

class SocketControllerPort final : public ControllerPort {
 public:
  explicit SocketControllerPort(McuUartLink& link) : link_(link) {}
  ~SocketControllerPort() override;
  SocketControllerPort(const SocketControllerPort&) = delete;
  SocketControllerPort& operator=(const SocketControllerPort&) = delete;

  // False when no simulator listens at `path`.
  bool Connect(const std::string& path);

  void FromMcu(const uint8_t* bytes, size_t size) override;
  void McuLines(bool reg_on, bool dev_wake) override;

 private:
  void Send(uint8_t kind, const uint8_t* bytes, size_t size);
  void ReadLoop();

  McuUartLink& link_;
  std::mutex send_lock_;
  int fd_ = -1;
  std::thread reader_;
};

}  // namespace bt_sim
