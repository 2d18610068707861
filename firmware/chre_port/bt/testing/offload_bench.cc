/*
 * Wires proxy, arbiter, collector and host around a simulated UART and runs their deferred work on
 * the calling thread. Packets for the host are collected in mHostPackets until a test takes them.
 */
#include "chre/bt/testing/offload_bench.h"

#include "freertos_test_port.h"

namespace chre::bt_test {

OffloadBench::OffloadBench()
    : proxy(
          [this](pw::bluetooth::proxy::H4PacketWithHci&& packet) {
            arbiter.handleProxyPacketToHost(std::move(packet));
          },
          [this](pw::bluetooth::proxy::H4PacketWithH4&& packet) {
            arbiter.handleProxyPacketToController(std::move(packet));
          },
          2, 0) {
  arbiter.setControllerSender(&uart);
  arbiter.setProxyHost(proxy);
  collector.setBtControllerReceiver(&arbiter);
  host.setSendPacketToHostCallback(
      [this](H4PacketType type, const uint8_t* bytes, uint32_t length) {
        std::lock_guard lock(mMutex);
        mHostPackets.push_back(HostPacket{type, Bytes(bytes, bytes + length)});
        return true;
      });
}

// Runs work still queued while the members it may use exist.
OffloadBench::~OffloadBench() { Pump(); }

// Tasks may queue work and work may wake tasks, so both must be idle before this returns. The size
// check catches work queued by the second dispatcher run.
void OffloadBench::Pump() {
  while (true) {
    dispatcher.RunUntilStalled();
    if (worker.RunPending() == 0) {
      dispatcher.RunUntilStalled();
      if (worker.size() == 0) return;
    }
  }
}

// The operation may block on work that only Pump runs, so it gets its own thread while this one
// pumps. The last Pump handles work queued just before done was set.
void OffloadBench::RunWhile(const std::function<void()>& operation) {
  std::atomic<bool> done{false};
  std::thread helper([&] {
    operation();
    done = true;
  });
  while (!done) {
    Pump();
    std::this_thread::yield();
  }
  helper.join();
  Pump();
}

void OffloadBench::PowerOn() {
  host.enableHWInterface(true, nullptr);
  RunWhile([this] { host.setPowerState(true, true); });
}

void OffloadBench::PowerOff() {
  RunWhile([this] { host.setPowerState(false, true); });
}

// The result is the one from sendHciMessage, taken before the pump; effects of the packet show up
// in TakeHostPackets.
bool OffloadBench::SendFromHost(const Bytes& h4, bool isCommand) {
  const bool sent = host.sendHciMessage(h4.data(), static_cast<uint32_t>(h4.size()), isCommand);
  Pump();
  return sent;
}

std::vector<HostPacket> OffloadBench::TakeHostPackets() {
  std::lock_guard lock(mMutex);
  return std::exchange(mHostPackets, {});
}

}  // namespace chre::bt_test
