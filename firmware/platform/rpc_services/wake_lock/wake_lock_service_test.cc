/*
 * Drives the wake lock service with hand-encoded request packets through RpcCaller. One test runs
 * the Apollo5 implementation and watches its bit in the core wake manager's mask; the other uses a
 * stub that fails, to tell a failure in the response from one in the packet's status.
 */
#include "vek/hardware/ambiq/apollo5/wake_lock_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "rpc_call.h"

namespace vek::rpc_services::wake_lock {
namespace {

using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;
using Bytes = std::vector<std::byte>;

class FailingWakeLock final : public WakeLockService {
 protected:
  pw::Status DoWakeLockSet(WakeLockState) override { return pw::Status::Unavailable(); }
};

class WakeLockServiceTest : public ::testing::Test {
 protected:
  // Calls WakeLockSet with `request` (the raw payload); the response's
  // packet.
  Packet Call(const Bytes& request) {
    return caller_.Call(WakeLockService::kServiceId, WakeLockService::kWakeLockSetMethodId,
                        request);
  }
  // The payload is the key 0x08 (field 1, varint) and the value in groups of seven bits, low group
  // first. 2 gives 08 02; 255 needs a second byte and gives 08 FF 01.
  static Bytes State(uint8_t state) {
    if (state == 0) return {};  // proto3 leaves a zero out
    if (state < 0x80) return {std::byte{0x08}, std::byte{state}};
    return {std::byte{0x08}, std::byte(static_cast<uint8_t>(state | 0x80)),
            std::byte(static_cast<uint8_t>(state >> 7))};
  }
  // The response's status field (absent = 0).
  static uint8_t ResponseStatus(const Packet& packet) {
    // Skips the key byte and reads one byte of varint, which is enough for statuses below 128.
    return packet.payload().size() >= 2 ? static_cast<uint8_t>(packet.payload()[1]) : 0;
  }

  pw::rpc::Server& server() { return caller_.server(); }

  rpc_services::test::RpcCaller caller_;
};

TEST_F(WakeLockServiceTest, OneHoldsAndEveryOtherValueReleases) {
  hardware::ambiq::apollo5::WakeLockService service;
  server().RegisterService(service);
  // Slots count down from the top bit: slot 0 is bit 31, slot 31 is bit 0.
  const uint32_t bit = 1u << (31 - service.core_wake_lock().slot());
  const auto held = [&] {
    return (hardware::cpu::CoreWakeManager::Instance().held_mask() & bit) != 0;
  };
  EXPECT_TRUE(held()) << "held from construction";

  for (uint8_t release : {0, 2, 255}) {
    // Locks anew in each round, so that the release has something to undo.
    Call(State(1));
    EXPECT_TRUE(held());
    const Packet response = Call(State(release));
    EXPECT_EQ(response.type(), PacketType::kResponse);
    EXPECT_EQ(response.status(), pw::OkStatus());
    EXPECT_EQ(ResponseStatus(response), 0);
    EXPECT_FALSE(held()) << static_cast<int>(release);
  }
  // No count of its own: two holds and one release leave it released.
  Call(State(1));
  Call(State(1));
  Call(State(0));
  EXPECT_FALSE(held());
  // The service is a local and the server belongs to the fixture, so it must be unregistered
  // before it is destroyed.
  server().UnregisterService(service);
}

TEST_F(WakeLockServiceTest, FailureIsInTheResponseAndUndecodableRequestsAreRefused) {
  FailingWakeLock service;
  server().RegisterService(service);
  const Packet failed = Call(State(1));
  EXPECT_EQ(failed.status(), pw::OkStatus());
  EXPECT_EQ(ResponseStatus(failed), WakeLockService::kResponseFailed);

  const Packet garbage = Call({std::byte{0x08}});  // a key without its value
  // Decoding fails before the method runs, so here the error is in the packet's status.
  EXPECT_EQ(garbage.status(), pw::Status::DataLoss());
  server().UnregisterService(service);
}

}  // namespace
}  // namespace vek::rpc_services::wake_lock
