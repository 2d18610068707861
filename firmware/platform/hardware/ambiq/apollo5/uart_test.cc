// The UART drivers on the simulated UARTs: time-outs on the kernel's clock,
// the polled path before the scheduler, reconfiguration, stale bytes at
// enable, completions and misuse.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "am_sim/sim.h"
#include "am_sim/uart.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "hardware/ambiq/apollo5/uart_non_blocking.h"
#include "pw_log/host_sink.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kModule = 1;
// Its TX and RX pads; asleep TX is held high.
constexpr uint32_t kTxPin = 12;
// kPads stores the address of this configuration and of the next, so both need static storage,
// which constexpr objects at namespace scope have.
constexpr am_hal_gpio_pincfg_t kUartOut = pad::Peripheral(pad::kOutput);
constexpr am_hal_gpio_pincfg_t kUartIn = pad::Peripheral(pad::kInput);
constexpr pad::Routed kPads[] = {{kTxPin, &kUartOut, pad::Rest::kHigh}, {14, &kUartIn}};

// Building the string from the byte range keeps zero bytes, so comparisons cover the whole output
// and not just the part before a terminator.
std::string Output(uint32_t module) {
  const std::vector<uint8_t> out = am_sim::UartOutput(module);
  return std::string(out.begin(), out.end());
}

// The span only views `text`. A string made from a literal in the argument dies at the end of the
// calling statement, so the view must not be used after that.
pw::ConstByteSpan Bytes(const std::string& text) {
  return pw::as_bytes(pw::span<const char>(text.data(), text.size()));
}

// Runs `operation` on its own thread, announcing kernel ticks until it ends.
template <typename Operation>
auto TickUntilDone(Operation operation) {
  // The result type must be default-constructible and assignable, because the worker thread fills
  // this object in through a reference.
  decltype(operation()) result{};
  std::atomic<bool> done{false};
  std::thread thread([&] {
    result = operation();
    done = true;
  });
  while (!done) freertos::test::Tick();
  // Joining before the return makes the worker's write to `result` visible here and ends its use
  // of these locals. An operation that never returns keeps the tick loop above running forever.
  thread.join();
  return result;
}

// GoogleTest builds a new fixture for each test and constructs uart_ before SetUp runs, so the
// driver already exists when the simulator is reset. It starts disabled, and each test enables it
// itself.
class UartBlockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
  }
  UartBlocking uart_{kModule, kPads, kUartDefaultConfig};
};

TEST_F(UartBlockingTest, EnableConfiguresThePortAndDisableReleasesIt) {
  // Here an operation on a disabled UART returns a status, whereas the completion-driven driver
  // treats the same mistake as fatal.
  EXPECT_EQ(uart_.SetBaudRate(9600), pw::Status::FailedPrecondition());
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  const am_sim::UartState state = am_sim::GetUartState(kModule);
  ASSERT_TRUE(state.config.has_value());
  // The rate is still the default, which also shows that the refused 9600 was not remembered and
  // applied by Enable.
  EXPECT_EQ(state.config->ui32BaudRate, 115200u);
  EXPECT_EQ(state.config->eDataBits, AM_HAL_UART_DATA_BITS_8);
  EXPECT_EQ(state.config->eParity, AM_HAL_UART_PARITY_NONE);
  EXPECT_EQ(state.config->eFlowControl, AM_HAL_UART_FLOW_CTRL_NONE);
  EXPECT_EQ(am_sim::GetPinState(kTxPin).config, kUartOut.ui32Word);
  ASSERT_EQ(uart_.Disable(), pw::OkStatus());
  EXPECT_EQ(am_sim::GetPinState(kTxPin).config, 0u);
  EXPECT_FALSE(am_sim::GetUartState(kModule).initialised);
  EXPECT_EQ(uart_.Write(Bytes("x")), pw::Status::FailedPrecondition());
}

TEST(UartConfigTest, HalCodes) {
  const am_hal_uart_config_t odd7 = ToHalConfig({57600, 2, 7, 1, 3});
  EXPECT_EQ(odd7.eDataBits, AM_HAL_UART_DATA_BITS_7);
  EXPECT_EQ(odd7.eParity, AM_HAL_UART_PARITY_ODD);
  EXPECT_EQ(odd7.eStopBits, AM_HAL_UART_TWO_STOP_BITS);
  // The last field works as a two-bit mask: 1 gives 0x8000, 2 gives 0x4000, and 3 gives both,
  // 0x8000 | 0x4000 = 0xC000.
  EXPECT_EQ(static_cast<uint32_t>(odd7.eFlowControl), 0xC000u);
  const am_hal_uart_config_t even = ToHalConfig({9600, 1, 9, 0, 1});
  // A request for 9 data bits comes out as 8, while the 7 above is kept.
  EXPECT_EQ(even.eDataBits, AM_HAL_UART_DATA_BITS_8);
  EXPECT_EQ(even.eParity, AM_HAL_UART_PARITY_EVEN);
  EXPECT_EQ(static_cast<uint32_t>(even.eFlowControl), 0x8000u);
  EXPECT_EQ(static_cast<uint32_t>(ToHalConfig({9600, 0, 8, 0, 2}).eFlowControl), 0x4000u);
}

TEST_F(UartBlockingTest, WriteBeforeTheSchedulerIsPolledAndFlushed) {
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  // The count is taken after Enable, so a flush made while enabling cannot pass for the one
  // expected from Write.
  const uint32_t flushes = am_sim::GetUartState(kModule).flushes;
  EXPECT_EQ(uart_.Write(Bytes("boot")), pw::OkStatus());
  EXPECT_EQ(Output(kModule), "boot");
  EXPECT_EQ(am_sim::GetUartState(kModule).flushes, flushes + 1);
  EXPECT_EQ(am_sim::GetUartInfo(kModule).int_enable, 0u);  // no interrupt was involved
}

TEST_F(UartBlockingTest, SameBaudRateTouchesNoHardware) {
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  // Enable makes HAL calls of its own, so the log is emptied before the call under test.
  am_sim::ClearCallLog();
  EXPECT_EQ(uart_.SetBaudRate(115200), pw::OkStatus());
  EXPECT_TRUE(am_sim::CallLog().empty());
  EXPECT_EQ(uart_.SetBaudRate(9600), pw::OkStatus());
  EXPECT_EQ(am_sim::GetUartState(kModule).config->ui32BaudRate, 9600u);
  EXPECT_EQ(uart_.baud_rate(), 9600u);
  // This is the counterpart of the empty log above: a real change of rate does leave entries, so
  // the emptiness there means something.
  EXPECT_FALSE(am_sim::CallLog().empty());
}

TEST_F(UartBlockingTest, ReadTimesOutWithNothingAndTheUartStaysUsable) {
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();

  std::array<std::byte, 4> buffer{};
  const pw::StatusWithSize timed_out =
      TickUntilDone([&] { return uart_.TryReadExactlyFor(buffer, 10ms); });
  EXPECT_EQ(timed_out.status(), pw::Status::DeadlineExceeded());
  EXPECT_EQ(timed_out.size(), 0u);
  // The expired read must withdraw its transfer from the HAL. One left pending could still write
  // into the caller's buffer after the call had returned.
  EXPECT_EQ(am_sim::GetUartInfo(kModule).rx_aborts, 1u);
  EXPECT_FALSE(am_sim::GetUartInfo(kModule).rx_pending);

  // A partial read reports what arrived.
  am_sim::UartReceive(kModule, {'a', 'b'});
  const pw::StatusWithSize partial =
      TickUntilDone([&] { return uart_.TryReadExactlyFor(buffer, 10ms); });
  // Two of the four requested bytes arrived, so the status is an error while the size is 2.
  // Callers have to look at the size even when the read fails.
  EXPECT_EQ(partial.status(), pw::Status::DeadlineExceeded());
  EXPECT_EQ(partial.size(), 2u);

  am_sim::UartReceive(kModule, {'w', 'x', 'y', 'z'});
  // All four bytes are queued before the call, so the read can finish at once and needs no helper
  // thread to announce ticks.
  const pw::StatusWithSize read = uart_.TryReadExactlyFor(buffer, 10ms);
  EXPECT_EQ(read.status(), pw::OkStatus());
  EXPECT_EQ(read.size(), 4u);
  // The "ab" handed over by the partial read must not be delivered a second time ahead of these
  // bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "wxyz");

  EXPECT_EQ(uart_.Write(Bytes("still here")), pw::OkStatus());
  EXPECT_EQ(Output(kModule), "still here");
  EXPECT_EQ(am_sim::GetUartInfo(kModule).int_enable, 0u);  // completions disabled them
  // The checks after Start are all EXPECT, which carry on after a failure. A failing ASSERT would
  // return from the test and skip this call.
  scheduler.Stop();
}

TEST_F(UartBlockingTest, WriteTimesOutOnAStalledTransmitter) {
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();
  am_sim::UartStallTx(kModule, true);
  const pw::StatusWithSize timed_out =
      TickUntilDone([&] { return uart_.TryWriteFor(Bytes("held"), 5ms); });
  EXPECT_EQ(timed_out.status(), pw::Status::DeadlineExceeded());
  EXPECT_EQ(timed_out.size(), 0u);
  EXPECT_EQ(am_sim::GetUartInfo(kModule).tx_aborts, 1u);
  am_sim::UartStallTx(kModule, false);
  // Releasing the transmitter must not let the abandoned "held" trickle out. The time-out aborted
  // that write, so the next output is "free" alone.
  EXPECT_EQ(Output(kModule), "");
  EXPECT_EQ(uart_.Write(Bytes("free")), pw::OkStatus());
  EXPECT_EQ(Output(kModule), "free");
  scheduler.Stop();
}

TEST_F(UartBlockingTest, SleepsBetweenOperationsAndWakesForTheNext) {
  ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  PowerManager::Instance().EnterSleep();
  EXPECT_FALSE(am_sim::GetUartState(kModule).powered);
  // The transmit line is held high while asleep.
  EXPECT_TRUE(am_sim::GetPinState(kTxPin).level);
  PowerManager::Instance().ExitSleep();
  // The write has to find the module powered again and lose no bytes. Whether ExitSleep alone
  // restores the power is not checked here.
  EXPECT_EQ(uart_.Write(Bytes("awake")), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetUartState(kModule).powered);
  EXPECT_EQ(Output(kModule), "awake");
}

// --- The completion-driven UART -------------------------------------------

constexpr uint32_t kBtModule = 2;
// Two 32-byte cache lines, so a transfer of any size up to the whole buffer still fits after
// rounding up to whole lines.
constexpr size_t kDmaBytes = 64;

// Drivers are locals of the tests, so they are destroyed before the fixture. That order matters
// because a driver keeps a reference to config_ and uses the staging buffer through it.
class UartNonBlockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
  }

  static UartNonBlocking::Config MakeConfig(UartNonBlocking::Dma dma, pw::ByteSpan buffer) {
    // Flow control 3 turns on both directions, which the register dump test sees as RTSEN 1 and
    // CTSEN 1.
    am_hal_uart_config_t hal = ToHalConfig({115200, 0, 8, 0, 3});
    hal.eTXFifoLevel = AM_HAL_UART_FIFO_LEVEL_4;
    hal.eRXFifoLevel = AM_HAL_UART_FIFO_LEVEL_16;
    return {hal, dma, buffer};
  }

  // The driver refuses a cached staging buffer that is not on whole cache lines, hence the
  // alignment. It is declared before config_, whose initialiser takes a span of it.
  alignas(32) std::array<std::byte, kDmaBytes> dma_buffer_{};
  UartNonBlocking::Config config_ = MakeConfig(UartNonBlocking::Dma::kRx, dma_buffer_);
};

TEST_F(UartNonBlockingTest, StaleBytesAtEnableAreDrainedAndLogged) {
  // Enable drains 32 of these 40 bytes, so 40 - 32 = 8 are still waiting afterwards.
  am_sim::UartReceive(kBtModule, std::vector<uint8_t>(40, 0x55));
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  EXPECT_EQ(am_sim::UartPendingInput(kBtModule), 8u);  // one FIFO's worth went
  EXPECT_TRUE(log.Contains("RX FIFO was non empty during UART enable"));
  EXPECT_EQ(uart.GetBaudRate(), 115200u);
  EXPECT_TRUE(uart.IsEnabled());
}

TEST_F(UartNonBlockingTest, DmaReadAndWriteComplete) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  std::array<std::byte, 5> buffer{};
  // No pw::Status has the code -1, so this value means that the callback has not run yet.
  std::atomic<int> read_status{-1};
  ASSERT_EQ(uart.Read(buffer, [&](pw::Status s) { read_status = s.code(); }), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetUartInfo(kBtModule).rx_dma);
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 1u);  // the read holds the UART awake
  am_sim::UartReceive(kBtModule, {1, 2, 3});
  // Three of the five bytes are in, and a DMA read completes only when the whole count has
  // arrived.
  EXPECT_EQ(read_status, -1);
  am_sim::UartReceive(kBtModule, {4, 5});
  EXPECT_EQ(read_status, PW_STATUS_OK);
  // The bytes land in the staging buffer first, so finding the last one here shows that the copy
  // was made as part of completion.
  EXPECT_EQ(buffer[4], std::byte{5});
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
  // The staging region is kept coherent on whole cache lines: cleaned before
  // the read, invalidated before the bytes are copied out.
  const am_sim::State cache = am_sim::GetState();
  ASSERT_EQ(cache.dcache_cleans.size(), 1u);
  ASSERT_EQ(cache.dcache_invalidates.size(), 1u);
  // Five bytes round up to one 32-byte line; the other half of the 64-byte buffer is left alone.
  EXPECT_EQ(cache.dcache_cleans[0].size, 32u);
  EXPECT_EQ(cache.dcache_invalidates[0].size, 32u);
  EXPECT_EQ(cache.dcache_invalidates[0].start, cache.dcache_cleans[0].start);

  std::atomic<int> write_status{-1};
  // The configuration gives DMA to reads only, so this write goes through the FIFO and ends on the
  // transmit interrupt.
  ASSERT_EQ(uart.Write(Bytes("hci"), [&](pw::Status s) { write_status = s.code(); }),
            pw::OkStatus());
  EXPECT_EQ(write_status, PW_STATUS_OK);
  EXPECT_EQ(Output(kBtModule), "hci");
}

TEST_F(UartNonBlockingTest, ConfigurationFilledInAfterConstructionIsTheOneUsed) {
  // The board builds its UARTs during static initialisation, possibly
  // before the configuration it passes is filled in: the DMA read must then
  // still end on DMA completion.
  UartNonBlocking::Config late{};
  UartNonBlocking uart(kBtModule, {}, late, "uart02");
  // The assignment changes the object the driver already refers to. A driver that had copied its
  // configuration would still hold Dma::kNone.
  late = config_;
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  EXPECT_TRUE(log.Contains("Using DMA for BT RX"));
  std::array<std::byte, 2> buffer{};
  std::atomic<int> read_status{-1};
  ASSERT_EQ(uart.Read(buffer, [&](pw::Status s) { read_status = s.code(); }), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetUartInfo(kBtModule).rx_dma);
  // Exact equality also rules out the FIFO receive interrupts, which rx_interrupts() would choose
  // for any direction other than kRx.
  EXPECT_EQ(am_sim::GetUartInfo(kBtModule).int_enable, UartNonBlocking::kDmaInterrupts);
  am_sim::UartReceive(kBtModule, {0x04, 0x0E});
  EXPECT_EQ(read_status, PW_STATUS_OK);
  EXPECT_EQ(buffer[1], std::byte{0x0E});
}

TEST_F(UartNonBlockingTest, CancelEndsAReadInFlightOnly) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  uart.CancelRead();  // idle: nothing happens
  EXPECT_EQ(am_sim::GetUartInfo(kBtModule).rx_aborts, 1u);
  std::array<std::byte, 4> buffer{};
  std::atomic<int> status{-1};
  ASSERT_EQ(uart.Read(buffer, [&](pw::Status s) { status = s.code(); }), pw::OkStatus());
  uart.CancelRead();
  EXPECT_EQ(status, PW_STATUS_CANCELLED);
  EXPECT_FALSE(am_sim::GetUartInfo(kBtModule).rx_pending);
  EXPECT_EQ(PowerManager::Instance().QueryLocks(), 0u);
  // Disabling with a read in flight is fatal, so this success shows that the cancel also cleared
  // the stored callback.
  EXPECT_EQ(uart.Disable(), pw::OkStatus());
}

TEST_F(UartNonBlockingTest, SetBaudRateReconfiguresOnlyOnChange) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  // Enable configures the port too, so the later check compares against this count and not against
  // zero.
  const uint32_t configures = am_sim::GetUartInfo(kBtModule).configures;
  EXPECT_EQ(uart.SetBaudRate(115200), pw::OkStatus());
  EXPECT_EQ(am_sim::GetUartInfo(kBtModule).configures, configures);
  EXPECT_EQ(uart.SetBaudRate(3000000), pw::OkStatus());
  EXPECT_EQ(uart.GetBaudRate(), 3000000u);
  EXPECT_EQ(am_sim::GetUartState(kBtModule).config->ui32BaudRate, 3000000u);
}

TEST_F(UartNonBlockingTest, RegisterDumpShowsTheFlags) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  am_sim::UartSetCts(kBtModule, false);
  EXPECT_FALSE(uart.ClearToSend());
  pw::log_host::ScopedCapture log;
  uart.DumpRegisterStatus();
  // Matching these fields as one string pins their order as well. RXFE is 1 because nothing has
  // been received.
  EXPECT_TRUE(log.Contains("RTSEN: 1\n  CTS: 0\n  CTSEN: 1\n  RXFE: 1"));
  EXPECT_TRUE(log.Contains("FESTAT: 0"));
}

using UartNonBlockingDeathTest = UartNonBlockingTest;

TEST_F(UartNonBlockingDeathTest, MisuseIsFatal) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  std::array<std::byte, 4> buffer{};
  // EXPECT_DEATH runs its statement in a child process, so this process keeps its driver state and
  // the test can go on to the next misuse.
  EXPECT_DEATH(uart.Read(buffer, [](pw::Status) {}).IgnoreError(),
               "Check failed: module_enabled_. ");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  // No bytes are ever supplied, so this read stays in flight and is what the three checks below
  // run into.
  ASSERT_EQ(uart.Read(buffer, [](pw::Status) {}), pw::OkStatus());
  EXPECT_DEATH(uart.Read(buffer, [](pw::Status) {}).IgnoreError(),
               "Check failed: rx_completion_callback_ == nullptr. ");
  EXPECT_DEATH(uart.SetBaudRate(9600).IgnoreError(),
               "Check failed: rx_completion_callback_ == nullptr. Rx ongoing");
  EXPECT_DEATH(uart.Disable().IgnoreError(), "Check failed: rx_completion_callback_ == nullptr. ");
}

TEST_F(UartNonBlockingDeathTest, DmaReadLargerThanTheDmaBufferIsFatal) {
  UartNonBlocking uart(kBtModule, {}, config_, "uart02");
  ASSERT_EQ(uart.Enable(), pw::OkStatus());
  // One byte over the limit, 65 against 64. The read of exactly 64 bytes below must be accepted,
  // so the bound is inclusive.
  std::array<std::byte, kDmaBytes + 1> too_big{};
  // The expected text is a regular expression, so the parentheses of the size() calls have to be
  // escaped.
  EXPECT_DEATH(uart.Read(too_big, [](pw::Status) {}).IgnoreError(),
               "Check failed: rx_buffer.size\\(\\) <= rx_dma->dma_buffer.size\\(\\). RX buffer "
               "larger than DMA buffer");
  std::array<std::byte, kDmaBytes> fits{};
  EXPECT_EQ(uart.Read(fits, [](pw::Status) {}), pw::OkStatus());
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
