#pragma once

// A definition of chre::HostMessageHandlers that records every call the
// decoder makes, for tests and the fuzz target. Not thread-safe: one
// decoding thread at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chre/platform/shared/host_protocol_chre.h"

namespace chre_test {

struct RecordedHostMessages {
  // One line per call: the handler's name and its arguments.
  std::vector<std::string> calls;

  // The last nanoapp message, with a copy of its bytes.
  uint64_t appId = 0;
  uint32_t messageType = 0;
  uint16_t hostEndpoint = 0;
  std::vector<uint8_t> message;
  bool isReliable = false;
  uint32_t messageSequenceNumber = 0;

  std::optional<chreHostEndpointInfo> connectedEndpoint;
  std::optional<chre::BtSocketLeCocDescription> leCocSocket;
  std::optional<chre::BtSocketRfcommDescription> rfcommSocket;
  // Settings that converted and would be posted: (setting, enabled).
  std::vector<std::pair<chre::Setting, bool>> settings;

  // Runs at each handler call, before it returns (kept across resets).
  std::function<void()> onCall;
};

// The calls since the last Reset().
RecordedHostMessages& Recorded();
void ResetRecorded();

}  // namespace chre_test
