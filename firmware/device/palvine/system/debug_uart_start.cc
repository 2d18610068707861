// The "nff1" builds' debug UART reader: the static read task on UART 0 and
// its detached thread.

#include "vek/device/palvine/debug_uart_start.h"
#include "boot/init_priority.h"
#include "hardware/cpu/core_wake_lock.h"
#include "pw_thread/thread.h"
#include "vek/device/palvine/debug_uart_reader.h"
#include "vek/device/palvine/thread_options.h"
#include "xrb/board.h"
#include "xrb/rpc/rpc.h"

namespace vek::device::palvine::system {
namespace {

// The debug UART's bytes into the shell.
__attribute__((init_priority(VEK_INIT_PRIORITY_COMPOSITION_ROOT)))
DebugUartReader debug_uart_reader(xrb::Board::Instance().debug_uart(),
                                  hardware::cpu::CoreWakeManager::Instance(), xrb::RpcHandler());

}  // namespace

void StartDebugUartReader() {
  pw::thread::DetachedThread(DebugUartReadThreadOptions(), [] { debug_uart_reader.Run(); });
}

}  // namespace vek::device::palvine::system
