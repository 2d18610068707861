// The link transport on the simulated IOS pair: the three-way completion,
// failures, aborts and sleep.

#include "hardware/ambiq/apollo5/korrima_spi_transport.h"

#include <cstring>
#include <vector>

#include "am_sim/ios.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The context is recorded along with the outcome because it shows which side came last: the DMA
// interrupt or the call to InitiateTransfer.
struct Result {
  bool success;
  bool in_interrupt;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { am_sim::PowerOnReset(); }

  // The handler is registered after Enable, as a disabled transport ignores it. The lambda
  // captures nothing, so it converts to a C function pointer and finds the fixture through its
  // context.
  void Enable() {
    transport_.Enable();
    krm_Transport& t = transport_.transport();
    t.functions->SetResultHandler(
        t.handle,
        [](void* ctx, bool success) {
          static_cast<TransportTest*>(ctx)->results_.push_back(
              {success, hostsim::InInterruptContext()});
        },
        this);
  }
  void Prepare() {
    krm_Transport& t = transport_.transport();
    t.functions->PrepareTransfer(t.handle, tx_, rx_, sizeof(tx_));
  }
  void Initiate() {
    krm_Transport& t = transport_.transport();
    t.functions->InitiateTransfer(t.handle);
  }
  void Abort() {
    krm_Transport& t = transport_.transport();
    t.functions->AbortTransfer(t.handle);
  }
  // The application processor clocks a transfer.
  am_sim::IosClockResult Clock(size_t size = 1032) {
    return am_sim::IosClock(1, mosi_, miso_, size);
  }

  // Instance 1 receives and instance 2 transmits. The pad group is empty, so these tests route no
  // pads.
  KorrimaSpiTransportFullDuplex transport_{1, 2, {}};
  // All four buffers have the size that Prepare passes and Clock uses by default; a different
  // clocked length counts as a failed transfer.
  uint8_t tx_[1032];
  uint8_t rx_[1032];
  uint8_t mosi_[1032];
  uint8_t miso_[1032];
  std::vector<Result> results_;
};

TEST_F(TransportTest, EnableConfiguresBothInstances) {
  Enable();
  for (uint32_t m : {1u, 2u}) {
    const am_sim::IosInfo info = am_sim::GetIos(m);
    EXPECT_TRUE(info.powered && info.configured) << m;
    EXPECT_EQ(info.interface_select, 1u);
    EXPECT_EQ(info.ro_base, 8u);
    EXPECT_EQ(info.fifo_base, 8u);
    EXPECT_EQ(info.ram_base, 0x40u);
    EXPECT_EQ(info.fifo_threshold, 0x20u);
    EXPECT_EQ(info.full_duplex, 1u);
  }
  // The receiver enables one interrupt source and the transmitter two, the two bits of 0xC00.
  EXPECT_EQ(am_sim::GetIos(1).int_enable, 0x40u);
  EXPECT_EQ(am_sim::GetIos(2).int_enable, 0xC00u);
  EXPECT_EQ(NVIC_GetPriority(static_cast<IRQn_Type>(IOSLAVEFD0_IRQn)), 0x40u);
  EXPECT_TRUE(NVIC_GetEnableIRQ(static_cast<IRQn_Type>(IOSLAVEFD1_IRQn)));
}

// Clock finishes both halves, and the second finds completion_armed_ still 0 and leaves. Initiate
// then finds it 1 and delivers the result in its own context.
TEST_F(TransportTest, BothHalvesFirstThenInitiate) {
  Enable();
  std::memset(tx_, 0xA5, sizeof(tx_));
  std::memset(mosi_, 0x3C, sizeof(mosi_));
  Prepare();
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 1u);  // held through the transfer
  ASSERT_EQ(Clock(), am_sim::IosClockResult::kDelivered);
  EXPECT_TRUE(results_.empty());
  Initiate();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].success);
  EXPECT_FALSE(results_[0].in_interrupt);  // delivered from InitiateTransfer
  EXPECT_EQ(miso_[1031], 0xA5);
  EXPECT_EQ(rx_[0], 0x3C);
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
}

// Here Initiate only sets completion_armed_, and the second half to finish delivers from its
// interrupt.
TEST_F(TransportTest, InitiateFirstThenTheSecondHalfDelivers) {
  Enable();
  Prepare();
  Initiate();
  EXPECT_TRUE(results_.empty());
  Clock();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].success);
  EXPECT_TRUE(results_[0].in_interrupt);
}

TEST_F(TransportTest, OneFailedHalfFailsTheTransfer) {
  Enable();
  // One half fails per round while the other succeeds, so a result that looked at only one of them
  // would be caught.
  for (uint32_t failing : {1u, 2u}) {
    Prepare();
    am_sim::IosFailNextDma(failing);
    Initiate();
    Clock();
    ASSERT_FALSE(results_.empty());
    EXPECT_FALSE(results_.back().success) << failing;
  }
  // A transfer of the wrong length fails too.
  Prepare();
  Initiate();
  EXPECT_EQ(Clock(100), am_sim::IosClockResult::kSizeMismatch);
  EXPECT_FALSE(results_.back().success);
}

// The zero lock count matters: a Prepare that returned early after taking the power lock would
// keep the device awake for good.
TEST_F(TransportTest, PrepareOnADisabledTransportDoesNothing) {
  Prepare();
  EXPECT_FALSE(am_sim::GetIos(1).dma_armed);
  EXPECT_EQ(Clock(), am_sim::IosClockResult::kNotConfigured);
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
}

// Initiate leaves completion_armed_ at 1 when the transfer is aborted. The second Prepare has to
// clear it, or the DMA and Initiate would no longer meet correctly.
TEST_F(TransportTest, AnAbortedTransferLeavesTheTransportReady) {
  Enable();
  Prepare();
  Initiate();
  Abort();
  EXPECT_FALSE(am_sim::GetIos(1).dma_armed);
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
  EXPECT_EQ(Clock(), am_sim::IosClockResult::kNotArmed);
  EXPECT_TRUE(results_.empty());
  Prepare();  // the next transfer starts normally
  Initiate();
  Clock();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].success);
}

TEST_F(TransportTest, SleepPowersDownAndTheNextTransferWakes) {
  Enable();
  PowerManager::Instance().EnterSleep();
  EXPECT_FALSE(am_sim::GetIos(1).powered);
  EXPECT_FALSE(NVIC_GetEnableIRQ(static_cast<IRQn_Type>(IOSLAVEFD0_IRQn)));
  PowerManager::Instance().ExitSleep();
  // ExitSleep is not relied on for the wake-up: PrepareTransfer calls WakeUp itself, which
  // restores power and the interrupt lines that EnterSleep turned off.
  Prepare();  // wakes the instances and their interrupts
  EXPECT_TRUE(am_sim::GetIos(1).powered);
  EXPECT_TRUE(NVIC_GetEnableIRQ(static_cast<IRQn_Type>(IOSLAVEFD0_IRQn)));
  Initiate();
  Clock();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].success);
}

using TransportDeathTest = TransportTest;

// Each statement runs in a child process, so its Enable doesn't reach the parent, and the second
// block can enable the transport again without failing the enabled-once check.
TEST_F(TransportDeathTest, MisuseIsFatal) {
  EXPECT_DEATH(
      {
        Enable();
        Prepare();
        Prepare();
      },
      "A link transfer is in progress");
  EXPECT_DEATH(
      {
        Enable();
        hostsim::RunAsInterrupt([&] { Prepare(); });
      },
      "Check failed: !pw::interrupt::InInterruptContext");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
