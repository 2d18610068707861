// Register access over SPI, the interrupt's path to its dispatcher, and the
// signal dispatcher.

#include "afe_test_support.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/io_impl.h"

namespace vek::sensors::afe::ti {
namespace {

using testing::AfeBusFixture;
using testing::FakeAfeIo;

// Binds one IoImpl to the SPI node that AfeBusFixture provides. The base SetUp runs first because
// Init needs node_, and the base TearDown runs last so that io_ has let go of the node before the
// base cleans up.
class AfeAccessTest : public AfeBusFixture {
 protected:
  void SetUp() override {
    AfeBusFixture::SetUp();
    ASSERT_EQ(io_.Init(node_.get()), vud::kErrNone);
  }
  void TearDown() override {
    io_.Deinit();
    AfeBusFixture::TearDown();
  }
  gen2::IoImpl io_;
};

// Writing 0x08 reads back as 0x10: bit 3 is gone and bit 4 is set. Reading register 0x00 leaves
// bit 0 alone; the later read of 0x28 sets it, which turns the shadow into 0x10 | 1 = 0x11.
TEST_F(AfeAccessTest, ControlRegisterIsAnsweredFromItsShadow) {
  ASSERT_EQ(WriteReg24(io_, 0x00, 0x000008), vud::kErrNone);
  uint32_t value = 0;
  ASSERT_EQ(ReadReg24(io_, 0x00, value), vud::kErrNone);
  EXPECT_EQ(value, 0x000010u);
  // The chip holds what was written, without the reset bit, and the next
  // read of another register switched it to read mode.
  ASSERT_EQ(ReadReg24(io_, 0x28, value), vud::kErrNone);
  // The design id fills the 13 bits from bit 7 up, so 304 is held as 304 << 7 = 0x9800.
  EXPECT_EQ((value >> 7) & 0x1FFF, 304u);
  EXPECT_EQ(model_.Register(0, 0x00) & 1u, 1u);
  EXPECT_EQ(io_.shadow(), 0x000011u);
}

TEST_F(AfeAccessTest, RegistersTravelMostSignificantByteFirst) {
  ASSERT_EQ(WriteReg24(io_, 0x42, 0x123456), vud::kErrNone);
  EXPECT_EQ(model_.Register(0, 0x42), 0x123456u);
  EXPECT_EQ(model_.Register(0, 0x00) & 1u, 0u);  // written in write mode
  uint32_t value = 0;
  ASSERT_EQ(ReadReg24(io_, 0x42, value), vud::kErrNone);
  EXPECT_EQ(value, 0x123456u);
  // Pages: register 0x1F selects page 1.
  ASSERT_EQ(io_.ChangeRegisterPage(1), vud::kErrNone);
  ASSERT_EQ(WriteReg24(io_, 0x20, 0xABCDEF), vud::kErrNone);
  EXPECT_EQ(model_.Register(1, 0x20), 0xABCDEFu);
  // Register 0x20 on page 0 still reads zero, so the page selection redirected the write instead
  // of duplicating it.
  EXPECT_EQ(model_.Register(0, 0x20), 0u);
}

// With three-byte registers a length of 4 is refused in both directions, since it would end inside
// a second register.
TEST_F(AfeAccessTest, LengthsMustBeWholeRegisters) {
  uint8_t bytes[4] = {};
  EXPECT_EQ(io_.WriteReg(0x42, bytes, 4), vud::kErrInvalidValue);
  EXPECT_EQ(io_.ReadReg(0x42, bytes, 4), vud::kErrInvalidValue);
  // The four-byte size opens up the read of 0xFF, while a four-byte write to 0x42 is still
  // refused.
  io_.SetRegisterSize(4);
  EXPECT_EQ(io_.ReadReg(0xFF, bytes, 4), vud::kErrNone);
  EXPECT_EQ(io_.WriteReg(0x42, bytes, 4), vud::kErrInvalidValue);
  io_.SetRegisterSize(3);

  // The length of 3 is valid here, so the error can come only from the missing SPI client. The log
  // prints the register in hex without a prefix.
  gen2::IoImpl unbound;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(unbound.ReadReg(0x42, bytes, 3), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Null spi_client on register 42 read"));
}

TEST_F(AfeAccessTest, InterruptStampedBeforeEnableIsStale) {
  FakeAfeIo io;
  // With no pin, the test plays the interrupt itself by calling InterruptTaskHandler with a chosen
  // timestamp.
  gen2::afe4510::AdcRdyInterruptImpl interrupt(io, 0, Interrupt::kTypeStatus, /*has_pin=*/false);
  std::vector<uint64_t> seen;
  ASSERT_NE(interrupt.status_dispatcher().RegisterSlot(
                [&seen](const InterruptStatus& status, uint64_t ts) {
                  if (status.fifo_ready) seen.push_back(ts);
                }),
            Interrupt::StatusDispatcher::kNoSlot);
  interrupt.SetBaseMask(0xFF);
  ASSERT_EQ(interrupt.EnableInterrupt(kIntrFifoReady, true), vud::kErrNone);
  EXPECT_EQ(interrupt.type(), Interrupt::kTypeAdcReady);  // FIFO ready alone: no status read

  // Puts time on the clock first, so that enabled_at - 1 is a real earlier moment and cannot wrap
  // around.
  AdvanceMs(5);
  interrupt.Enable(true);
  const uint64_t enabled_at = vud::VudGetCurrentTimeNs();
  interrupt.InterruptTaskHandler(enabled_at - 1);
  EXPECT_TRUE(seen.empty());
  // A stamp equal to the enable time counts as fresh; one nanosecond less was dropped just above.
  interrupt.InterruptTaskHandler(enabled_at);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], enabled_at);

  // With the threshold too the type is 3 and the status register is read.
  io.SetReg(0, 0xBC, 1u << 4);
  ASSERT_EQ(interrupt.EnableInterrupt(kIntrThreshold, true), vud::kErrNone);
  EXPECT_EQ(interrupt.type(), Interrupt::kTypeStatus);
  EXPECT_EQ((io.Reg(0, 0x0D) >> 5) & 0xF, 7u);
  interrupt.InterruptTaskHandler(enabled_at + 10);
  EXPECT_EQ(seen.size(), 1u);  // threshold only, no FIFO ready
  // Masked ids are the ones not effective.
  EXPECT_EQ(io.Reg(0, 0xB9), 0x3E7u);

  // Once disabled, even an interrupt stamped with the current time is ignored.
  interrupt.Enable(false);
  interrupt.InterruptTaskHandler(vud::VudGetCurrentTimeNs());
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(AfeAccessTest, ConfigEventsReachOnlyClientsListeningAtDispatch) {
  auto& manager = ConfigEventManager<ecg::Config>::GetInstance();
  // The manager is a singleton, so it is shut down first to reach a known state in which
  // dispatching is refused.
  manager.Deinit();
  EXPECT_EQ(manager.DispatchConfigEvent({}), vud::kErrInvalidArg);
  ASSERT_EQ(manager.Init(), vud::kErrNone);
  ecg::Config config;
  config.field_mask = 0xF;
  config.decimation_factor = 4;
  // Succeeds with nobody listening and the event is not kept: the listener added below sees 0x3
  // but not this 0xF.
  ASSERT_EQ(manager.DispatchConfigEvent(config), vud::kErrNone);  // no one listens yet
  struct Seen {
    std::vector<uint8_t> masks;
  } seen;
  vud::VudEventListener* listener = nullptr;
  ASSERT_EQ(manager.event_type()->AddListener(
                [](void* ctx, vud::VudEvent* event) {
                  static_cast<Seen*>(ctx)->masks.push_back(
                      static_cast<ConfigEvent<ecg::Config>*>(event)->config().field_mask);
                },
                &seen, &listener),
            vud::kErrNone);
  config.field_mask = 0x3;
  ASSERT_EQ(manager.DispatchConfigEvent(config), vud::kErrNone);
  config.field_mask = 0x1;  // the event carried a copy
  EXPECT_EQ(seen.masks, (std::vector<uint8_t>{0x3}));
  // The listener holds a pointer to the local `seen`, so it has to be removed before the test
  // returns.
  manager.event_type()->RemoveListener(listener);
  manager.Deinit();
}

// Both slots get the 2, then the first is removed and only the second gets the 3, which leaves a =
// 2 and b = 2 + 3 = 5. A third registration finds no room and returns kNoSlot, and unregistering
// kNoSlot changes nothing.
TEST(SignalSlotDispatcherTest, TwoSlotsAndRemovalBetweenSignals) {
  SignalSlotDispatcher<2, int> dispatcher;
  int a = 0;
  int b = 0;
  const auto first = dispatcher.RegisterSlot([&a](int v) { a += v; });
  ASSERT_NE(dispatcher.RegisterSlot([&b](int v) { b += v; }), decltype(dispatcher)::kNoSlot);
  EXPECT_EQ(dispatcher.RegisterSlot([](int) {}), decltype(dispatcher)::kNoSlot);
  dispatcher.Signal(2);
  dispatcher.UnregisterSlot(first);
  dispatcher.UnregisterSlot(decltype(dispatcher)::kNoSlot);
  EXPECT_EQ(dispatcher.count(), 1u);
  dispatcher.Signal(3);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 5);
}

}  // namespace
}  // namespace vek::sensors::afe::ti
