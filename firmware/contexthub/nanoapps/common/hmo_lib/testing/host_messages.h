// The whole messages of one tag that the test harness's host received from
// the health metrics messenger: each message comes as parts of type
// 2 * tag + 1 and ends with a part of type 2 * tag + 2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nanoapp_test/harness.h"

namespace hmo_test {

inline std::vector<std::string> JoinedHostMessages(const nanoapp_test::Harness& harness,
                                                   uint32_t tag) {
  std::vector<std::string> messages;
  std::string joined;
  for (const auto& m : harness.host_messages()) {
    if (m.message_type != 2 * tag + 1 && m.message_type != 2 * tag + 2) continue;
    joined.append(m.bytes.begin(), m.bytes.end());
    if (m.message_type == 2 * tag + 2) messages.push_back(std::move(joined)), joined.clear();
  }
  return messages;
}

}  // namespace hmo_test
