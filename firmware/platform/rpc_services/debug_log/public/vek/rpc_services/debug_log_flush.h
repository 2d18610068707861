#pragma once

// What the debug log's RPC service asks of the debug log: a flush of what it
// holds to the application processor. The debug log service implements it.

namespace vek::rpc_services::debug_log {

class DebugLogFlush {
 public:
  virtual ~DebugLogFlush() = default;

  // Asks for the held records to be sent; returns at once. Any thread.
  virtual void RequestFlush() = 0;
};

}  // namespace vek::rpc_services::debug_log
