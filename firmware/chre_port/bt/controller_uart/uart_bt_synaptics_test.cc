// The Bluetooth controller's UART on the simulated UART 2 and its pads:
// forwarding to the completion-driven UART, the RTS hold of the wake state,
// the flow-control line reads, the debug channel going along with enable
// and disable, and the controller's DMA read limit.

#include "hardware/ambiq/apollo5/uart_bt_synaptics.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "am_sim/uart.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "hardware/ambiq/apollo5/uart_blocking.h"
#include "pw_log/host_sink.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using WakeState = UartBtSynaptics::BtControllerWakeState;

// The test's pads: UART 2's TX, RX, CTS and RTS, the debug channel's clock
// and data.
constexpr uint32_t kBtModule = 2;
constexpr uint32_t kTxPin = 46;
constexpr uint32_t kRxPin = 56;
constexpr uint32_t kCtsPin = 80;
constexpr uint32_t kRtsPin = 81;
constexpr uint32_t kDebugClockPin = 22;
constexpr uint32_t kDebugDataPin = 23;
// These are named objects because the pad table stores their addresses; at namespace scope they
// last for the whole run.
constexpr am_hal_gpio_pincfg_t kUartOut = pad::Peripheral(pad::kOutput);
constexpr am_hal_gpio_pincfg_t kUartIn = pad::Peripheral(pad::kInput);
constexpr am_hal_gpio_pincfg_t kRtsConfig = kUartOut;
constexpr am_hal_gpio_pincfg_t kDebugClockConfig = pad::Input(true);
constexpr am_hal_gpio_pincfg_t kDebugDataConfig = pad::Input(true);
// RTS stays with the UART asleep and comes back on start only.
constexpr pad::Routed kBtPads[] = {
    {kTxPin, &kUartOut, pad::Rest::kHigh},
    {kRxPin, &kUartIn},
    {kCtsPin, &kUartIn},
    {kRtsPin, &kRtsConfig, pad::Rest::kKept, pad::Rest::kOff, false},
};

std::string Output(uint32_t module) {
  const std::vector<uint8_t> out = am_sim::UartOutput(module);
  return std::string(out.begin(), out.end());
}

pw::ConstByteSpan Bytes(const std::string& text) {
  return pw::as_bytes(pw::span<const char>(text.data(), text.size()));
}

// The test framework builds the members before it calls SetUp, so the UART objects already exist
// when the simulated chip is reset. Nothing is enabled until a test calls Enable.
class UartBtSynapticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
  }

  // 2784 is 87 times 32, so with this alignment the buffer starts and ends on a 32-byte cache line
  // and shares no line with its neighbours.
  alignas(32) std::array<std::byte, UartBtSynaptics::kDmaBufferBytes> dma_buffer_{};
  // Members are initialised in the order of declaration, and each one here uses those before it:
  // the buffer, the configuration, the UART, then the wrapper. Reordering them would hand out
  // objects that are not built yet.
  const UartNonBlocking::Config config_ = UartBtSynaptics::NonBlockingConfig(dma_buffer_);
  UartNonBlocking uart02_{kBtModule, kBtPads, config_, "uart02"};
  DigitalInInterrupt debug_clock_{kDebugClockPin, kDebugClockConfig};
  // The same object is passed for both directions, so separate_tx() is false in the tests that use
  // this member.
  UartBtSynaptics bt_uart_{uart02_,      uart02_,       kRtsPin,         kRtsConfig,
                           debug_clock_, kDebugDataPin, kDebugDataConfig};
};

TEST_F(UartBtSynapticsTest, ControllerConfiguration) {
  const am_hal_uart_config_t& hal = config_.hal;
  EXPECT_EQ(hal.ui32BaudRate, 115200u);
  EXPECT_EQ(hal.eDataBits, AM_HAL_UART_DATA_BITS_8);
  EXPECT_EQ(hal.eParity, AM_HAL_UART_PARITY_NONE);
  EXPECT_EQ(hal.eStopBits, AM_HAL_UART_ONE_STOP_BIT);
  EXPECT_EQ(static_cast<uint32_t>(hal.eFlowControl), 0xC000u);  // RTS and CTS
  // These are the raw HAL values and not byte counts: 0 is the LEVEL_4 constant and 2 the LEVEL_16
  // constant that NonBlockingConfig sets.
  EXPECT_EQ(static_cast<uint32_t>(hal.eTXFifoLevel), 0u);
  EXPECT_EQ(static_cast<uint32_t>(hal.eRXFifoLevel), 2u);
  EXPECT_EQ(config_.dma, UartNonBlocking::Dma::kRx);
  EXPECT_EQ(config_.dma_buffer.size(), 2784u);
}

TEST_F(UartBtSynapticsTest, EnableAndDisableTakeTheUartAndTheDebugChannel) {
  // Reading the lines of a disabled UART leaves its pads alone.
  EXPECT_FALSE(bt_uart_.GetRtsState());
  // A UART that is off is not clear to send, and the query inverts that, so CTS reads true here.
  // RTS reads false because the wake state starts as kAwake and the receive FIFO is not full.
  EXPECT_TRUE(bt_uart_.GetCtsState());
  EXPECT_EQ(am_sim::GpioConfig(kTxPin), 0u);
  EXPECT_EQ(am_sim::GpioConfig(kCtsPin), 0u);

  // The capture has to start before Enable, or the collector's message would be missed.
  pw::log_host::ScopedCapture log;
  EXPECT_FALSE(bt_uart_.IsEnabled());
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());
  EXPECT_TRUE(bt_uart_.IsEnabled());
  EXPECT_TRUE(uart02_.IsEnabled());
  EXPECT_TRUE(log.Contains("BtSynapticsDebugCollector enabled"));
  // The pad words show that both halves of Enable ran: the collector set up its data pin and the
  // UART took RTS.
  EXPECT_EQ(am_sim::GpioConfig(kDebugDataPin), kDebugDataConfig.ui32Word);
  EXPECT_EQ(am_sim::GpioConfig(kRtsPin), kRtsConfig.ui32Word);

  ASSERT_EQ(bt_uart_.Disable(), pw::OkStatus());
  EXPECT_FALSE(bt_uart_.IsEnabled());
  // This looks at the simulated module itself, so it does not depend on what the wrapper says
  // about its state.
  EXPECT_FALSE(am_sim::GetUartState(kBtModule).initialised);
  EXPECT_TRUE(log.Contains("BtSynapticsDebugCollector disabled!"));
  EXPECT_EQ(bt_uart_.debug_collector().state(), BtSynapticsDebugCollector::State::kIdle);
}

TEST_F(UartBtSynapticsTest, ReadsWritesAndRatesGoToTheUart) {
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());

  std::array<std::byte, 4> buffer{};
  // No pw::Status code is -1, so the later comparison with PW_STATUS_OK also proves that the
  // callback ran.
  std::atomic<int> read_status{-1};
  ASSERT_EQ(bt_uart_.Read(buffer, [&](pw::Status s) { read_status = s.code(); }), pw::OkStatus());
  EXPECT_TRUE(am_sim::GetUartInfo(kBtModule).rx_dma);
  // Four bytes fill the buffer exactly, so the read completes inside this call and its status can
  // be checked right after it.
  am_sim::UartReceive(kBtModule, {0x04, 0x0E, 0x04, 0x01});
  EXPECT_EQ(read_status, PW_STATUS_OK);
  EXPECT_EQ(buffer[1], std::byte{0x0E});

  std::atomic<int> write_status{-1};
  ASSERT_EQ(bt_uart_.Write(Bytes("hci"), [&](pw::Status s) { write_status = s.code(); }),
            pw::OkStatus());
  EXPECT_EQ(write_status, PW_STATUS_OK);
  EXPECT_EQ(Output(kBtModule), "hci");

  // A write held by the controller's flow control can be cancelled.
  am_sim::UartStallTx(kBtModule, true);
  write_status = -1;
  ASSERT_EQ(bt_uart_.Write(Bytes("held"), [&](pw::Status s) { write_status = s.code(); }),
            pw::OkStatus());
  // The stalled transmitter keeps the write pending, so it is the cancel that ends it; the
  // callback has run with CANCELLED by the time this returns.
  bt_uart_.CancelWrite();
  EXPECT_EQ(write_status, PW_STATUS_CANCELLED);
  am_sim::UartStallTx(kBtModule, false);

  read_status = -1;
  ASSERT_EQ(bt_uart_.Read(buffer, [&](pw::Status s) { read_status = s.code(); }), pw::OkStatus());
  bt_uart_.CancelRead();
  EXPECT_EQ(read_status, PW_STATUS_CANCELLED);

  EXPECT_EQ(bt_uart_.ConservativeReadAvailable(), 0u);
  // No read is pending after the cancel, so the byte is not delivered to a buffer and shows up in
  // the available count.
  am_sim::UartReceive(kBtModule, {0x01});
  EXPECT_EQ(bt_uart_.ConservativeReadAvailable(), 1u);

  EXPECT_EQ(bt_uart_.SetBaudRate(3000000), pw::OkStatus());
  EXPECT_EQ(bt_uart_.GetBaudRate(), 3000000u);
  // The getter could merely repeat a stored number, so the rate is also read from the simulated
  // module.
  EXPECT_EQ(am_sim::GetUartState(kBtModule).config->ui32BaudRate, 3000000u);

  pw::log_host::ScopedCapture log;
  bt_uart_.DumpRegisterStatus();
  // RXFE is the flag for an empty receive FIFO. It is 0 because the byte received above has not
  // been read.
  EXPECT_TRUE(log.Contains("RXFE: 0"));
}

TEST_F(UartBtSynapticsTest, WakeStateAsleepHoldsRtsDeasserted) {
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());
  EXPECT_FALSE(bt_uart_.GetRtsState());

  bt_uart_.SetBtControllerWakeState(WakeState::kAsleep);
  EXPECT_TRUE(bt_uart_.GetRtsState());  // with the receive FIFO empty
  EXPECT_EQ(am_sim::GpioConfig(kRtsPin), am_hal_gpio_pincfg_output.ui32Word);
  EXPECT_TRUE(am_sim::GpioPadLevel(kRtsPin));

  // Sleep and wake-up of the UART leave the held pad alone.
  PowerManager::Instance().EnterSleep();
  PowerManager::Instance().ExitSleep();
  EXPECT_EQ(bt_uart_.ConservativeReadAvailable(), 0u);
  // The kRtsPin entry in kBtPads keeps the pad through sleep and wake-up. If waking gave it back
  // to the UART, RTS could be asserted and the controller could send while the state is still
  // kAsleep.
  EXPECT_EQ(am_sim::GpioConfig(kRtsPin), am_hal_gpio_pincfg_output.ui32Word);

  bt_uart_.SetBtControllerWakeState(WakeState::kAwake);
  EXPECT_EQ(am_sim::GpioConfig(kRtsPin), kRtsConfig.ui32Word);
  EXPECT_FALSE(bt_uart_.GetRtsState());
  // Back with the UART, RTS follows its receive FIFO.
  am_sim::UartReceive(kBtModule, std::vector<uint8_t>(AM_HAL_UART_FIFO_DEPTH, 0x55));
  // No read is pending, so nothing drains the FIFO and a full depth of bytes fills it. RTS then
  // reads deasserted although the state is kAwake.
  EXPECT_TRUE(bt_uart_.GetRtsState());
}

TEST_F(UartBtSynapticsTest, CtsStateIsTheInverseOfClearToSend) {
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());
  EXPECT_FALSE(bt_uart_.GetCtsState());
  // The simulator's argument is the permission to send, so false withdraws it and the query turns
  // true.
  am_sim::UartSetCts(kBtModule, false);
  EXPECT_TRUE(bt_uart_.GetCtsState());
  am_sim::UartSetCts(kBtModule, true);
  EXPECT_FALSE(bt_uart_.GetCtsState());
}

// A board with separate receive and transmit UARTs: each direction on its
// own, rates and enables on both.
TEST_F(UartBtSynapticsTest, SeparateTransmitUart) {
  constexpr uint32_t kTxModule = 3;
  // This UART only transmits, so it needs neither DMA nor a staging buffer.
  const UartNonBlocking::Config tx_config = {
      ToHalConfig({115200, 0, 8, 0, 3}), UartNonBlocking::Dma::kNone, {}};
  UartNonBlocking tx_uart(kTxModule, {}, tx_config, "uart03");
  // A second wrapper around the fixture's receive UART and debug clock. The fixture's own bt_uart_
  // stays unused in this test, so the two never compete for them.
  UartBtSynaptics bt_uart(uart02_, tx_uart, kRtsPin, kRtsConfig, debug_clock_, kDebugDataPin,
                          kDebugDataConfig);
  ASSERT_EQ(bt_uart.Enable(), pw::OkStatus());
  EXPECT_TRUE(uart02_.IsEnabled() && tx_uart.IsEnabled());

  ASSERT_EQ(bt_uart.Write(Bytes("tx"), [](pw::Status) {}), pw::OkStatus());
  EXPECT_EQ(Output(kTxModule), "tx");
  // The receive UART must stay silent, which shows that the write went to one module only.
  EXPECT_EQ(Output(kBtModule), "");
  am_sim::UartSetCts(kBtModule, false);  // not the transmit UART's line
  // CTS comes from the transmit UART, module 3, so withdrawing it on module 2 changes nothing.
  EXPECT_FALSE(bt_uart.GetCtsState());

  EXPECT_EQ(bt_uart.SetBaudRate(921600), pw::OkStatus());
  // Both modules must follow one SetBaudRate call, because the getter reports the receive side
  // alone and would not show a difference.
  EXPECT_EQ(am_sim::GetUartState(kBtModule).config->ui32BaudRate, 921600u);
  EXPECT_EQ(am_sim::GetUartState(kTxModule).config->ui32BaudRate, 921600u);

  ASSERT_EQ(bt_uart.Disable(), pw::OkStatus());
  EXPECT_FALSE(uart02_.IsEnabled());
  EXPECT_FALSE(tx_uart.IsEnabled());
}

using UartBtSynapticsDeathTest = UartBtSynapticsTest;

TEST_F(UartBtSynapticsDeathTest, AnUnknownWakeStateIsFatal) {
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());
  // The cast gives a value that matches neither case of the switch, so control reaches PW_CRASH.
  // The crash happens in a child process.
  EXPECT_DEATH(bt_uart_.SetBtControllerWakeState(static_cast<WakeState>(2)),
               "Crash: unreachable SetBtControllerWakeState case");
}

TEST_F(UartBtSynapticsDeathTest, ADmaReadBeyondTheStagingBufferIsFatal) {
  ASSERT_EQ(bt_uart_.Enable(), pw::OkStatus());
  // 2785 bytes, one more than the staging buffer holds.
  std::vector<std::byte> too_big(UartBtSynaptics::kDmaBufferBytes + 1);
  // The fatal read takes place in a child process. In this process no read was started, so the
  // same UART can serve the read that follows.
  EXPECT_DEATH(bt_uart_.Read(too_big, [](pw::Status) {}).IgnoreError(),
               "Check failed: rx_buffer.size\\(\\) <= rx_dma->dma_buffer.size\\(\\). RX buffer "
               "larger than DMA buffer");

  // A whole staging buffer's worth is accepted and arrives complete.
  std::vector<std::byte> fits(UartBtSynaptics::kDmaBufferBytes);
  std::atomic<int> status{-1};
  ASSERT_EQ(bt_uart_.Read(fits, [&](pw::Status s) { status = s.code(); }), pw::OkStatus());
  std::vector<uint8_t> packet(UartBtSynaptics::kDmaBufferBytes);
  // Because 7 is odd, the pattern runs through all 256 byte values before it repeats, so data
  // shifted by a few bytes would not match.
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7);
  am_sim::UartReceive(kBtModule, packet);
  EXPECT_EQ(status, PW_STATUS_OK);
  // The last index is 2783, and 2783 * 7 = 19481 leaves 0x19 in a byte. The vector started zeroed,
  // so this value shows that the copy reached the end.
  EXPECT_EQ(fits.back(), std::byte{static_cast<uint8_t>((packet.size() - 1) * 7)});
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
