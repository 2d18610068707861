#pragma once

// The shell's `help` command. Without arguments it lists every command of
// the board's shell (xrb::RpcHandler()) as one stream line each, in table
// order, and replies nothing. With the named argument rpc=<name> naming a
// command it replies {"<name>": "<documentation>"} instead; a name that no
// command has lists them all.

#include "pw_status/status.h"
#include "xrb/rpc/rpc.h"

namespace xrb::rpc {

pw::Status Help(Context& context);

// The table record of `help`: no positional arguments.
extern const Info kHelpInfo;

}  // namespace xrb::rpc
