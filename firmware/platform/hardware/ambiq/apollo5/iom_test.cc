// The IOM controller with its I2C and SPI initiators on the simulated I/O
// masters: staging pieces, bus recovery of a stuck I2C target, SPI full
// duplex and its time-out count.

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "am_sim/iom.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "pw_log/host_sink.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kAfeSpiCsPad = 59;
// The recovery output, the debug input and the I2C clock in kI2cPads all name pad 5: one physical
// SCL line seen by three users. Changing the clock pad means changing all three together.
constexpr uint32_t kIom0RecoveryPad = 5;
constexpr uint32_t kIom0SclDebugPad = 5;
constexpr am_hal_gpio_pincfg_t kAfeSpiCsConfig = vek::hardware::ambiq::apollo5::pad::Output(false);
constexpr am_hal_gpio_pincfg_t kIom0RecoveryConfig =
    vek::hardware::ambiq::apollo5::pad::OpenDrain(true);
constexpr am_hal_gpio_pincfg_t kIom0SclDebugConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);
// The I2C module's clock and data, the SPI module's clock, MOSI and MISO.
constexpr am_hal_gpio_pincfg_t kI2cLine = pad::OpenDrainPeripheral();
constexpr am_hal_gpio_pincfg_t kSpiOut = pad::Peripheral(pad::kOutput);
constexpr am_hal_gpio_pincfg_t kSpiIn = pad::Peripheral(pad::kInput);
// The table entries point at the pin configurations instead of copying them, so kI2cLine, kSpiOut
// and kSpiIn need static storage for these constexpr arrays to compile.
constexpr pad::Routed kI2cPads[] = {{5, &kI2cLine}, {6, &kI2cLine}};
constexpr pad::Routed kSpiPads[] = {
    {25, &kSpiOut, pad::Rest::kPulledDown, pad::Rest::kPulledDown}, {26, &kSpiOut}, {27, &kSpiIn}};

using namespace std::chrono_literals;
using Kind = am_sim::IomTransaction::Kind;

constexpr uint32_t kI2cModule = 0;
constexpr uint32_t kSpiModule = 2;
constexpr uint8_t kTarget = 0x48;

// Runs a blocking operation on a second thread while the caller keeps ticking the simulated
// FreeRTOS port, so that a wait counted in ticks can run out. Called directly on the test's
// thread, such a wait would leave nobody to tick.
template <typename Operation>
pw::Status TickUntilDone(Operation operation) {
  // A plain object is enough here: the worker writes it before it sets the atomic flag, and the
  // caller reads it only after join().
  pw::Status result;
  std::atomic<bool> done{false};
  std::thread thread([&] {
    result = operation();
    done = true;
  });
  while (!done) freertos::test::Tick();
  thread.join();
  return result;
}

// A bus's buffers as the board gives them: 104 command-queue words and
// 128-byte staging buffers.
struct Buffers {
  // Each array fills whole 32-byte blocks: the queue is 104 * 4 = 416 bytes, or 13 blocks, and a
  // staging buffer is 4. With the alignment, no two of them share a block.
  alignas(32) std::array<uint32_t, 104> queue{};
  alignas(32) std::array<std::byte, 128> rx{};
  alignas(32) std::array<std::byte, 128> tx{};
};

class IomTest : public ::testing::Test {
 protected:
  // The fixture's members are constructed before SetUp runs, so the simulator is reset with both
  // controllers built but not yet enabled. Each test enables the bus it uses.
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
  }
  // Called only by tests that want transfers made with the scheduler running; without it the
  // initiators fall back to blocking transfers.
  void StartScheduler() { scheduler_.Start(); }

  // Declaration order matters from here on: the bus is given the buffers, and the initiator is
  // given the bus and both SCL pads, so each must be constructed before its user and destroyed
  // after it.
  Buffers i2c_buffers_;
  IomController i2c_bus_{kI2cModule,         kI2cPads,        1000000,         AM_HAL_IOM_I2C_MODE,
                         i2c_buffers_.queue, i2c_buffers_.rx, i2c_buffers_.tx, "i2c"};
  DigitalOut scl_recovery_{kIom0RecoveryPad, kIom0RecoveryConfig};
  DigitalIn scl_debug_{kIom0SclDebugPad, kIom0SclDebugConfig};
  I2cInitiator i2c_{i2c_bus_, scl_recovery_, scl_debug_};

  Buffers spi_buffers_;
  IomController spi_bus_{kSpiModule,         kSpiPads,        24000000,        AM_HAL_IOM_SPI_MODE,
                         spi_buffers_.queue, spi_buffers_.rx, spi_buffers_.tx, "spi"};
  SpiInitiator spi_{spi_bus_};
  freertos::test::SchedulerThread scheduler_;
};

TEST_F(IomTest, EnableConfiguresTheControllerAndTheI2cTiming) {
  // The depth follows from the 104-word queue that the fixture hands over, so resizing
  // Buffers::queue can change this number.
  EXPECT_EQ(i2c_bus_.queue_depth(), 4u);
  // A transfer before Enable is refused with FailedPrecondition instead of touching the module.
  std::array<std::byte, 1> byte{};
  EXPECT_EQ(i2c_.ReadFor(pw::i2c::Address::SevenBit(kTarget), byte, 100ms),
            pw::Status::FailedPrecondition());
  ASSERT_EQ(i2c_.Enable(), pw::OkStatus());
  const am_sim::IomInfo info = am_sim::GetIom(kI2cModule);
  EXPECT_TRUE(info.enabled);
  EXPECT_EQ(info.config->ui32ClockFreq, 1000000u);
  EXPECT_EQ(info.config->ui32NBTxnBufLength, 104u);
  EXPECT_EQ(info.int_enable, 0x401u);
  // 1 MHz: high count 4, low count 8, hold 4 + 2.
  EXPECT_EQ(AM_REG_IOM(kI2cModule, AM_REG_IOM_I2C_TIMING) & 0xFFFF00u, 0x068400u);
  // The pads it was handed are its own while it is on.
  EXPECT_EQ(am_sim::GetPinState(5).config, kI2cLine.ui32Word);
  EXPECT_EQ(am_sim::GetPinState(6).config, kI2cLine.ui32Word);
  // Disable both deinitialises the module and gives the pads back; kI2cPads names no resting
  // state, and pad 6 then reads as configuration 0.
  i2c_.Disable();
  EXPECT_FALSE(am_sim::GetIom(kI2cModule).initialised);
  EXPECT_EQ(am_sim::GetPinState(6).config, 0u);
}

TEST_F(IomTest, ASleepingSpiControllerRestsItsPadsAndTakesThemBackOnTheNextTransfer) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  StartScheduler();
  EXPECT_EQ(am_sim::GetPinState(25).config, kSpiOut.ui32Word);
  // Pad 25 names a pulled-down rest in kSpiPads and goes there, while pad 27 names none and goes
  // to 0.
  spi_bus_.EnterSleep();
  EXPECT_EQ(am_sim::GetPinState(25).config, am_hal_gpio_pincfg_pulleddn_disabled.ui32Word);
  EXPECT_EQ(am_sim::GetPinState(27).config, 0u);
  const std::array<std::byte, 2> tx{std::byte{1}, std::byte{2}};
  // No wake-up call comes before this: the transfer itself has to wake the controller and route
  // the pads again. The empty read span makes it a pure write.
  ASSERT_EQ(spi_.WriteRead(tx, pw::ByteSpan()), pw::OkStatus());
  EXPECT_EQ(am_sim::GetPinState(25).config, kSpiOut.ui32Word);
  EXPECT_EQ(am_sim::GetPinState(27).config, kSpiIn.ui32Word);
  scheduler_.Stop();
}

TEST_F(IomTest, I2cWriteReadKeepsTheBusAndRefusesLongBuffers) {
  am_sim::IomAddI2cDevice(kI2cModule, kTarget);
  am_sim::IomSetI2cRegisters(kI2cModule, kTarget, 0x10, {0xA1, 0xB2, 0xC3});
  ASSERT_EQ(i2c_.Enable(), pw::OkStatus());
  StartScheduler();
  const auto address = pw::i2c::Address::SevenBit(kTarget);

  // I2C refuses 5000 bytes outright, where the SPI initiator splits the same length into pieces.
  // The empty transaction list shows that the refusal comes before anything reaches the bus.
  std::vector<std::byte> big(5000);
  EXPECT_EQ(i2c_.WriteFor(address, big, 100ms), pw::Status::InvalidArgument());
  EXPECT_TRUE(am_sim::IomTransactions(kI2cModule).empty());

  const std::array<std::byte, 1> reg = {std::byte{0x10}};
  std::array<std::byte, 3> value{};
  ASSERT_EQ(i2c_.WriteReadFor(address, reg, value, 100ms), pw::OkStatus());
  EXPECT_EQ(value, (std::array<std::byte, 3>{std::byte{0xA1}, std::byte{0xB2}, std::byte{0xC3}}));
  const std::vector<am_sim::IomTransaction> t = am_sim::IomTransactions(kI2cModule);
  ASSERT_EQ(t.size(), 2u);
  // No stop between the phases; only the read is waited for.
  EXPECT_TRUE(t[0].cont);
  EXPECT_FALSE(t[0].callback);
  EXPECT_FALSE(t[1].cont);
  EXPECT_TRUE(t[1].callback);

  // No simulated device answers at 0x22. The read after it shows that a refused address doesn't
  // leave the bus unusable for the right one.
  EXPECT_EQ(i2c_.ReadFor(pw::i2c::Address::SevenBit(0x22), value, 100ms), pw::Status::NotFound());
  EXPECT_EQ(i2c_.ReadFor(address, value, 100ms), pw::OkStatus());  // after a refusal
  scheduler_.Stop();
}

TEST_F(IomTest, BlockingTransfersBeforeTheSchedulerBounceMisalignedBuffers) {
  am_sim::IomAddI2cDevice(kI2cModule, kTarget);
  ASSERT_EQ(i2c_.Enable(), pw::OkStatus());
  // The 4-byte alignment makes the second write's start, one byte in, certain to be misaligned.
  // Without it the array could land so that the bounce path isn't exercised. The first byte, 0x20,
  // is the register address and the other eight are values.
  alignas(4) std::array<std::byte, 9> data = {std::byte{0x20}, std::byte{1}, std::byte{2},
                                              std::byte{3},    std::byte{4}, std::byte{5},
                                              std::byte{6},    std::byte{7}, std::byte{8}};
  const auto address = pw::i2c::Address::SevenBit(kTarget);
  ASSERT_EQ(i2c_.WriteFor(address, data, 100ms), pw::OkStatus());
  // The simulated controller refuses misaligned words: this one is bounced.
  ASSERT_EQ(i2c_.WriteFor(address, pw::ConstByteSpan(data).subspan(1), 100ms), pw::OkStatus());
  const std::vector<uint8_t> regs = am_sim::IomI2cRegisters(kI2cModule, kTarget);
  // The first write puts 1 into register 0x20. The second starts at data[1], so its leading 1
  // becomes the register address and the next byte, 2, lands in register 0x01.
  EXPECT_EQ(regs[0x20], 1);
  EXPECT_EQ(regs[0x01], 2);  // the second write's first byte is a register address
  const std::vector<am_sim::IomTransaction> t = am_sim::IomTransactions(kI2cModule);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].kind, Kind::kBlocking);
}

TEST_F(IomTest, StuckTargetTimesOutIsClockedFreeAndTheNextTransferSucceeds) {
  am_sim::IomAddI2cDevice(kI2cModule, kTarget);
  ASSERT_EQ(i2c_.Enable(), pw::OkStatus());
  StartScheduler();
  am_sim::IomHoldSdaLow(kI2cModule, kIom0RecoveryPad, 9);
  const auto address = pw::i2c::Address::SevenBit(kTarget);
  std::array<std::byte, 2> value{};
  pw::log_host::ScopedCapture log;
  // The read can only end by its time-out, so ticks have to pass while it waits. The recovery runs
  // inside the same call, which is why the bus is already free when it returns.
  EXPECT_EQ(TickUntilDone([&] { return i2c_.ReadFor(address, value, 100ms); }),
            pw::Status::DeadlineExceeded());
  EXPECT_FALSE(am_sim::IomBusStuck(kI2cModule));
  EXPECT_TRUE(i2c_bus_.enabled());
  EXPECT_EQ(am_sim::GetIom(kI2cModule).cq_aborts, 2u);  // the time-out's, and the reset's
  EXPECT_TRUE(log.Contains("IOM Module 0 SCL pin is high before clock pulse"));
  EXPECT_TRUE(log.Contains("IOM Module 0 SCL pin is high after clock pulse"));

  // 24 pulses of 10 us: rising every 10 us, each high for 5 us.
  std::vector<uint64_t> rises;
  std::vector<uint64_t> falls;
  // Rises and falls are kept apart so that each rise can be checked against the previous rise for
  // the period and against a fall for the high time.
  for (const am_sim::SclEdge& edge : am_sim::IomSclEdges(kI2cModule)) {
    (edge.level ? rises : falls).push_back(edge.at_us);
  }
  size_t pulses = 0;
  for (size_t i = 0; i < rises.size(); ++i) {
    // The first rise has no predecessor and counts as correctly spaced.
    const bool spaced = i == 0 || rises[i] - rises[i - 1] == 10;
    const bool high_5us = std::find(falls.begin(), falls.end(), rises[i] + 5) != falls.end();
    // Counts the current unbroken run. A pulse of the right width at the wrong distance starts a
    // new run at 1, and one of the wrong width drops the count to 0. With 5 us pulses rising at 0,
    // 40 and 50 us the count goes 1, 1, 2.
    pulses = spaced && high_5us ? pulses + 1 : (high_5us ? 1 : 0);
    // Stopping here keeps edges that follow the run from resetting the count.
    if (pulses == 24) break;
  }
  EXPECT_EQ(pulses, 24u);

  // The bus isn't enabled again first: recovery must leave the controller configured and ready by
  // itself.
  EXPECT_EQ(i2c_.ReadFor(address, value, 100ms), pw::OkStatus());
  scheduler_.Stop();
}

// 5000 bytes make 39 full pieces of 128, which is 4992, and a last one of 8.
TEST_F(IomTest, LongSpiWriteGoesThroughTheStagingBufferInWaitedPieces) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  StartScheduler();
  std::vector<std::byte> data(5000);
  // The pattern differs between neighbouring pieces, since 128 * 7 is 128 modulo 256. The last
  // byte sent is 4999 * 7 = 34993, or 0xB1; a stale copy of the piece before would give 0x31
  // there.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>(i * 7);
  ASSERT_EQ(spi_.WriteRead(data, pw::ByteSpan()), pw::OkStatus());
  const std::vector<am_sim::IomTransaction> t = am_sim::IomTransactions(kSpiModule);
  ASSERT_EQ(t.size(), 40u);
  for (size_t i = 0; i < 39; ++i) {
    EXPECT_EQ(t[i].size, 128u) << i;
    EXPECT_TRUE(t[i].callback) << i;  // the staging buffer is reused
  }
  EXPECT_EQ(t[39].size, 8u);
  const std::vector<uint8_t> mosi = am_sim::IomSpiMosi(kSpiModule);
  ASSERT_EQ(mosi.size(), 5000u);
  EXPECT_EQ(mosi[4999], static_cast<uint8_t>(4999 * 7));
  scheduler_.Stop();
}

TEST_F(IomTest, SpiWriteReadShapes) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  StartScheduler();
  am_sim::IomSetSpiMiso(kSpiModule, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  const std::array<std::byte, 2> cmd = {std::byte{0x80}, std::byte{0x01}};
  std::array<std::byte, 6> rx;
  // The 0xEE filling tells bytes that WriteRead set to zero from bytes it never touched. Only the
  // two bytes that overlap the command are received; the other four are zeroed although the
  // simulator had more MISO data ready.
  rx.fill(std::byte{0xEE});
  ASSERT_EQ(spi_.WriteRead(cmd, rx), pw::OkStatus());
  EXPECT_EQ(rx, (std::array<std::byte, 6>{std::byte{0x11}, std::byte{0x22}, std::byte{0},
                                          std::byte{0}, std::byte{0}, std::byte{0}}));

  // A write longer than the read: the rest goes half duplex.
  am_sim::IomClearTransactions(kSpiModule);
  // Five bytes out and two in split into a full-duplex transfer of 2 and a queued, write-only
  // transfer of the remaining 3.
  const std::array<std::byte, 5> longer = {};
  std::array<std::byte, 2> shorter{};
  ASSERT_EQ(spi_.WriteRead(longer, shorter), pw::OkStatus());
  const std::vector<am_sim::IomTransaction> t = am_sim::IomTransactions(kSpiModule);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].kind, Kind::kFullDuplex);
  EXPECT_EQ(t[0].size, 2u);
  EXPECT_EQ(t[1].kind, Kind::kQueued);
  EXPECT_EQ(t[1].size, 3u);
  scheduler_.Stop();
}

TEST_F(IomTest, SpiConfigureOnlyOnChangeAndEightBitWords) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  const pw::spi::Config mode3 = {pw::spi::ClockPolarity::kActiveLow,
                                 pw::spi::ClockPhase::kFallingEdge, 8,
                                 pw::spi::BitOrder::kLsbFirst};
  ASSERT_EQ(spi_.Configure(mode3), pw::OkStatus());
  EXPECT_EQ(am_sim::GetIom(kSpiModule).config->eSpiMode, AM_HAL_IOM_SPI_MODE_3);
  EXPECT_TRUE(am_sim::GetIom(kSpiModule).lsb_first);
  // The count is taken after the first Configure, so an equal count after the second shows that an
  // unchanged configuration isn't written again.
  const uint32_t configures = am_sim::GetIom(kSpiModule).configures;
  ASSERT_EQ(spi_.Configure(mode3), pw::OkStatus());
  EXPECT_EQ(am_sim::GetIom(kSpiModule).configures, configures);
  // Only the word width differs from the accepted configuration, so the refusal can have no other
  // cause.
  pw::spi::Config wide = mode3;
  wide.bits_per_word = 16;
  EXPECT_EQ(spi_.Configure(wide), pw::Status::InvalidArgument());
}

TEST_F(IomTest, SpiTimeOutsResetTheControllerAndASuccessClearsTheCount) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  std::array<std::byte, 4> tx{};
  std::array<std::byte, 4> rx{};
  am_sim::IomSpiTimeoutNext(kSpiModule, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(spi_.WriteRead(tx, rx), pw::Status::DeadlineExceeded());
  EXPECT_EQ(spi_.consecutive_timeouts(), 3);
  EXPECT_EQ(spi_.WriteRead(tx, rx), pw::OkStatus());
  EXPECT_EQ(spi_.consecutive_timeouts(), 0);

  // Three time-outs came before the success. Had it not cleared the count, the second of these
  // four would reach the fatal limit of 5.
  am_sim::IomSpiTimeoutNext(kSpiModule, 4);
  // The earlier time-outs also aborted the queue, so the check compares with this starting value
  // and not with zero.
  const uint32_t aborts = am_sim::GetIom(kSpiModule).cq_aborts;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(spi_.WriteRead(tx, rx), pw::Status::DeadlineExceeded());
  // Every time-out below the limit resets the controller, which stays enabled.
  EXPECT_EQ(am_sim::GetIom(kSpiModule).cq_aborts, aborts + 4);
  EXPECT_TRUE(spi_bus_.enabled());
  EXPECT_EQ(spi_.WriteRead(tx, rx), pw::OkStatus());
}

using IomDeathTest = IomTest;

TEST_F(IomDeathTest, FifthSpiTimeOutInARowIsFatal) {
  ASSERT_EQ(spi_.Enable(), pw::OkStatus());
  std::array<std::byte, 4> tx{};
  std::array<std::byte, 4> rx{};
  am_sim::IomSpiTimeoutNext(kSpiModule, 5);
  // These four bring the count to 4, the highest value that still passes the check.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(spi_.WriteRead(tx, rx), pw::Status::DeadlineExceeded());
  // The death test runs its statement in a child process, where the fifth time-out raises the
  // count to 5 and fails the check. The backslashes keep the parentheses literal in the regular
  // expression.
  EXPECT_DEATH(spi_.WriteRead(tx, rx).IgnoreError(),
               "Check failed: consecutive_timeouts_ \\(=5\\) < kMaxConsecutiveTimeouts "
               "\\(=5\\). IOM module timed out 5 times in a row, crashing");
}

// Activate drives the pad low and Deactivate drives it high. Enable alone must leave it high, so
// that the target isn't selected before the first Activate.
TEST(SpiChipSelectorTest, ActiveLowOnceEnabled) {
  am_sim::PowerOnReset();
  SpiChipSelector cs(kAfeSpiCsPad, kAfeSpiCsConfig);
  EXPECT_EQ(cs.Activate(), pw::Status::FailedPrecondition());
  ASSERT_EQ(cs.Enable(), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetPinState(kAfeSpiCsPad).level);
  ASSERT_EQ(cs.Activate(), pw::OkStatus());
  EXPECT_FALSE(am_sim::GetPinState(kAfeSpiCsPad).level);
  ASSERT_EQ(cs.Deactivate(), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetPinState(kAfeSpiCsPad).level);
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
