// The board's shell for test programs that link the command table without a
// board: `help` lists the table through it; nothing runs on it.

#include "pw_span/span.h"
#include "sensor_framework_stand_in.h"
#include "xrb/rpc/rpc.h"
#include "xrb/rpc/sablen_commands.h"
#include "xrb/tty.h"

namespace xrb {

rpc::AsynchronousHandler& RpcHandler() {
  static const rpc::Table table(testing::SablenRpcTableWithoutSensorFramework());
  static Tty tty{pw::span<const Tty::Output>()};
  static rpc::AsynchronousHandler handler(&tty, table);
  return handler;
}

}  // namespace xrb
