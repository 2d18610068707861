#pragma once

// One synchronous unary call over an RPC client: the answer's status and
// payload, or DEADLINE_EXCEEDED when nothing came back in time. A late
// answer is dropped.

#include <chrono>
#include <cstdint>
#include <vector>

#include "pw_bytes/span.h"
#include "pw_rpc/client.h"
#include "pw_status/status.h"

namespace mcu_supervisord {

struct UnaryAnswer {
  pw::Status status = pw::Status::DeadlineExceeded();
  std::vector<std::byte> payload;
};

UnaryAnswer CallUnary(pw::rpc::Client& client, uint32_t channel, uint32_t service,
                      const char* method, pw::ConstByteSpan request,
                      std::chrono::milliseconds timeout);

}  // namespace mcu_supervisord
