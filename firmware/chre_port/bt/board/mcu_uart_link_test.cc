// The controller on the simulated MCU's UART 2 and pads, driven through the
// board's own controller UART driver: H4 both ways with reads chained from
// their completions as the offload's reader does, the RTS hold of the wake
// state, the regulator and host-wake lines, CTS.

#include "bt_controller/mcu_uart_link.h"

#include <array>
#include <atomic>
#include <vector>

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "am_hal_gpio.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "bt_controller/controller_ports.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/uart_bt_synaptics.h"

namespace bt_sim {
namespace {

using vek::hardware::ambiq::apollo5::DigitalInInterrupt;
using vek::hardware::ambiq::apollo5::UartBtSynaptics;
using vek::hardware::ambiq::apollo5::UartNonBlocking;
using WakeState = UartBtSynaptics::BtControllerWakeState;

// Positional, in the order uart, rts, reg_on, dev_wake, host_wake: two swapped pads would still
// compile.
constexpr McuPads kPads = {2, AM_BSP_GPIO_MCU_BT_RTS, AM_BSP_GPIO_BT_REG_ON,
                           AM_BSP_GPIO_BT_DEV_WAKE, AM_BSP_GPIO_BT_HOST_WAKE};

// Reads one H4 packet the way the offload's reader does: the type byte,
// then the header, then the payload, each read started from the previous
// one's completion (interrupt context).
class PacketReader {
 public:
  explicit PacketReader(UartBtSynaptics& uart) : uart_(uart) {}

  // The result covers the start of the one-byte type read; a later failure shows as done() staying
  // false.
  pw::Status Start() { return Read(0, 1); }
  bool done() const { return done_.load(); }
  // Read this after done() is true: size_ is a plain field that the completions write.
  std::vector<uint8_t> packet() const { return {buffer_.begin(), buffer_.begin() + size_}; }

 private:
  pw::Status Read(size_t at, size_t length) {
    // Set before the driver is called, because the completion can run inside uart_.Read and takes
    // its position from end_.
    end_ = at + length;
    return uart_.Read(pw::as_writable_bytes(pw::span(buffer_.data() + at, length)),
                      [this](pw::Status status) { OnRead(status); });
  }

  void OnRead(pw::Status status) {
    if (!status.ok()) return;
    // The end offset tells which step finished. For 04 0E 04 01 03 0C 00 the completions see 1, 3
    // and 7: type, header, payload.
    const size_t end = end_;
    size_ = end;
    if (end == 1) {
      Read(1, 2).IgnoreError();  // an event's header
    } else if (end == 3 && buffer_[2] != 0) {
      // The length byte is at most 255, so the payload ends at 258 at the latest and fits the
      // 260-byte buffer.
      Read(3, buffer_[2]).IgnoreError();
    } else {
      // Stored last, so a test that sees true also sees the final size_ and bytes. An event
      // without parameters ends here with 3 bytes.
      done_ = true;
    }
  }

  UartBtSynaptics& uart_;
  std::array<uint8_t, 260> buffer_{};
  size_t size_ = 0;
  size_t end_ = 0;
  std::atomic<bool> done_{false};
};

class McuUartLinkTest : public ::testing::Test {
 protected:
  // The members are already constructed when this runs. The simulator is reset first, so the link,
  // the regulator pad and the UART are set up on fresh state.
  void SetUp() override {
    am_sim::PowerOnReset();
    vek::freertos::test::ResetPort();
    link_.Attach(port_);
    ASSERT_EQ(am_hal_gpio_pinconfig(kPads.reg_on, g_AM_BSP_GPIO_BT_REG_ON), AM_HAL_STATUS_SUCCESS);
    ASSERT_EQ(uart_.Enable(), pw::OkStatus());
  }
  // Lets the controller finish its work before the link lets go of the port.
  void TearDown() override {
    port_.WaitIdle();
    link_.Detach();
  }

  void SetRegOn(bool on) {
    am_hal_gpio_state_write(kPads.reg_on, on ? AM_HAL_GPIO_OUTPUT_SET : AM_HAL_GPIO_OUTPUT_CLEAR);
    port_.WaitIdle();
  }
  // Sends bytes that the controller is ready to take: the status is checked right after the call,
  // so the completion must have run by then. WaitIdle then lets the controller answer.
  void Write(const std::vector<uint8_t>& bytes) {
    std::atomic<int> status{-1};
    ASSERT_EQ(uart_.Write(pw::as_bytes(pw::span(bytes)), [&](pw::Status s) { status = s.code(); }),
              pw::OkStatus());
    EXPECT_EQ(status, PW_STATUS_OK);
    port_.WaitIdle();
  }

  // Declaration order matters: the port refers to the link, the configuration to the DMA buffer,
  // and uart_ to uart02_ and debug_clock_. Each must be constructed before its user and destroyed
  // after it.
  McuUartLink link_{kPads};
  LocalControllerPort port_{link_};
  alignas(32) std::array<std::byte, UartBtSynaptics::kDmaBufferBytes> dma_buffer_{};
  const UartNonBlocking::Config config_ = UartBtSynaptics::NonBlockingConfig(dma_buffer_);
  UartNonBlocking uart02_{kPads.uart, vek::device::palvine::bsp::UartPads(kPads.uart), config_,
                          "uart02"};
  DigitalInInterrupt debug_clock_{AM_BSP_GPIO_BT_DEBUG_CLK, g_AM_BSP_GPIO_BT_DEBUG_CLK};
  UartBtSynaptics uart_{uart02_,
                        uart02_,
                        kPads.rts,
                        g_AM_BSP_GPIO_MCU_BT_RTS,
                        debug_clock_,
                        AM_BSP_GPIO_BT_DEBUG_DATA,
                        g_AM_BSP_GPIO_BT_DEBUG_DATA};
};

TEST_F(McuUartLinkTest, RegulatorLineAndHostWakeFollowPower) {
  SetRegOn(true);
  EXPECT_TRUE(port_.controller().powered());
  EXPECT_TRUE(am_sim::GpioPadLevel(kPads.host_wake));
  SetRegOn(false);
  EXPECT_FALSE(port_.controller().powered());
  EXPECT_FALSE(am_sim::GpioPadLevel(kPads.host_wake));
}

// The read is pending before the command goes out, so the chain advances as the answer arrives.
// Opcode 0x0C03 travels low byte first, as 03 0C.
TEST_F(McuUartLinkTest, ResetIsAnsweredThroughChainedReads) {
  SetRegOn(true);
  PacketReader reader(uart_);
  ASSERT_EQ(reader.Start(), pw::OkStatus());
  Write({0x01, 0x03, 0x0C, 0x00});
  EXPECT_EQ(port_.controller().opcodes(), std::vector<uint16_t>{0x0C03});
  ASSERT_TRUE(reader.done());
  EXPECT_EQ(reader.packet(), (std::vector<uint8_t>{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
}

TEST_F(McuUartLinkTest, AnswerAlreadyWaitingCompletesEachChainedRead) {
  // The whole answer is on the receive line before the first read: every
  // read of the chain completes at once, from the previous completion.
  SetRegOn(true);
  Write({0x01, 0x03, 0x0C, 0x00});
  PacketReader reader(uart_);
  // Reads of 1, 2 and 4 bytes nest inside this call, which is why done() holds without a wait.
  ASSERT_EQ(reader.Start(), pw::OkStatus());
  ASSERT_TRUE(reader.done());
  EXPECT_EQ(reader.packet(), (std::vector<uint8_t>{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
}

TEST_F(McuUartLinkTest, AsleepHoldsTheControllersBytesUntilAwake) {
  SetRegOn(true);
  PacketReader reader(uart_);
  ASSERT_EQ(reader.Start(), pw::OkStatus());
  uart_.SetBtControllerWakeState(WakeState::kAsleep);
  EXPECT_TRUE(link_.rts_held());
  // The report is injected through the port's Run, and WaitIdle makes sure it was sent before the
  // held bytes are counted.
  port_.Run([](Controller& controller) { controller.InjectQualityReport(0x05, {0x01}); });
  port_.WaitIdle();
  // Type, event code, length 3 and three parameters make 6 bytes, held while RTS is off.
  EXPECT_EQ(link_.held_bytes(), 6u);
  EXPECT_FALSE(reader.done());

  uart_.SetBtControllerWakeState(WakeState::kAwake);
  EXPECT_FALSE(link_.rts_held());
  EXPECT_EQ(link_.held_bytes(), 0u);
  ASSERT_TRUE(reader.done());
  EXPECT_EQ(reader.packet(), (std::vector<uint8_t>{0x04, 0xFF, 0x03, 0x58, 0x05, 0x01}));
}

TEST_F(McuUartLinkTest, ControllerRtsOffHoldsWrites) {
  SetRegOn(true);
  link_.SetControllerRts(false);
  // True here means that the controller is holding the line off.
  EXPECT_TRUE(uart_.GetCtsState());
  std::atomic<int> status{-1};
  const std::array<uint8_t, 4> reset = {0x01, 0x03, 0x0C, 0x00};
  ASSERT_EQ(uart_.Write(pw::as_bytes(pw::span(reset)), [&](pw::Status s) { status = s.code(); }),
            pw::OkStatus());
  port_.WaitIdle();
  // Still the initial -1: Write accepted the bytes, but its completion has not run. The buffer and
  // status must therefore outlive the call.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(port_.controller().commands(), 0u);
  link_.SetControllerRts(true);
  port_.WaitIdle();
  EXPECT_EQ(status, PW_STATUS_OK);
  EXPECT_EQ(port_.controller().commands(), 1u);
  // The answer waits on the line for a read.
  PacketReader reader(uart_);
  ASSERT_EQ(reader.Start(), pw::OkStatus());
  EXPECT_TRUE(reader.done());
}

}  // namespace
}  // namespace bt_sim
