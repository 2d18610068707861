#pragma once

// What the Ostel session's fuzz targets give a session: a message sender
// that drops what the session sends, a failure handler that counts, and a
// widget lookup that finds nothing.

#include <cstddef>
#include <string_view>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_status/status.h"

namespace display_offload::render_session_manager::fuzzing {

class DropSender final : public platform::MessageSender {
 public:
  void sendMessage(OwnedBuffer, size_t, OwnedBuffer, size_t) override {}
};

class CountFailures final : public platform::FailureHandler {
 public:
  void onFailure(int, std::string_view) override { ++failures; }
  size_t failures = 0;
};

inline pw::Status NoWidgets(int, char*, int) { return pw::Status::NotFound(); }

}  // namespace display_offload::render_session_manager::fuzzing
