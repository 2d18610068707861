// What arrives on the simulated watch's standard input reaches the debug
// UART's receive line, in order, until the input ends.

#include "vek/device/palvine/debug_uart_input.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace vek::device::palvine::host {
namespace {

std::string ReadUart(uint32_t module) {
  void* handle = nullptr;
  EXPECT_EQ(am_hal_uart_initialize(module, &handle), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(am_hal_uart_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
  am_hal_uart_config_t config{};
  EXPECT_EQ(am_hal_uart_configure(handle, &config), AM_HAL_STATUS_SUCCESS);
  std::string text(am_sim::UartPendingInput(module), '\0');
  uint32_t read = 0;
  am_hal_uart_transfer_t transfer{};
  transfer.eType = AM_HAL_UART_BLOCKING_READ;
  transfer.pui8Data = reinterpret_cast<uint8_t*>(text.data());
  transfer.ui32NumBytes = static_cast<uint32_t>(text.size());
  transfer.pui32BytesTransferred = &read;
  EXPECT_EQ(am_hal_uart_transfer(handle, &transfer), AM_HAL_STATUS_SUCCESS);
  text.resize(read);
  return text;
}

TEST(DebugUartInputTest, CopiesTheInputInOrderUntilItEnds) {
  am_sim::PowerOnReset();
  // More than one read's worth, ending in a command line.
  std::string input(700, 'x');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  input += "help\r\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);

  EXPECT_EQ(FeedUartFrom(fds[0], 0), input.size());
  ::close(fds[0]);
  EXPECT_EQ(am_sim::UartPendingInput(0), input.size());
  EXPECT_EQ(ReadUart(0), input);
  EXPECT_EQ(am_sim::UartPendingInput(0), 0u);
}

TEST(DebugUartInputTest, AnUnreadableInputGivesNothing) {
  am_sim::PowerOnReset();
  EXPECT_EQ(FeedUartFrom(-1, 0), 0u);
  EXPECT_EQ(am_sim::UartPendingInput(0), 0u);
}

}  // namespace
}  // namespace vek::device::palvine::host
