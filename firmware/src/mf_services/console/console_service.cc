// Passes console bytes from the transport to the RPC handler and holds the channel back while the
// handler is full. DoOnMessage stores what was not taken and answers UNAVAILABLE; OnRoom offers
// the stored bytes again and resumes the channel once they are gone. Both use the buffer under
// mutex_.
#define PW_LOG_MODULE_NAME "Console"

#include "vek/mf_services/console/console_service.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::console {

void ConsoleService::Setup() {
  PW_CHECK_NOTNULL(transport_, "Console has no transport");
  xrb::RpcHandler().SetRoomListener(this);
  PW_CHECK_OK(transport_->AddMessageListener(ap::MessageService::kConsole, this));
}

pw::Status ConsoleService::DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) {
  std::lock_guard lock(mutex_);
  size_t taken = 0;
  // New bytes are offered directly only when none are waiting; otherwise they would overtake the
  // stored ones.
  if (kept_begin_ == kept_end_) {
    taken = xrb::RpcHandler().Offer(data, size);
    if (taken == size) return pw::OkStatus();
    kept_begin_ = kept_end_ = 0;
  } else if (kept_begin_ > 0) {
    // The channel was opened again while bytes of its old stream waited:
    // the new stream's bytes follow them.
    std::memmove(kept_.data(), kept_.data() + kept_begin_, kept_end_ - kept_begin_);
    kept_end_ -= kept_begin_;
    kept_begin_ = 0;
  }
  const size_t rest = size - taken;
  if (rest > kept_.size() - kept_end_) {
    // Only a channel opened again twice while the shell took nothing.
    PW_LOG_WARN("Console: %u bytes dropped while the shell takes no input",
                static_cast<unsigned>(rest));
    return pw::Status::Unavailable();
  }
  std::memcpy(kept_.data() + kept_end_, data + taken, rest);
  kept_end_ += static_cast<uint32_t>(rest);
  kept_channel_ = channel;
  return pw::Status::Unavailable();
}

void ConsoleService::OnRoom() {
  uint8_t channel = 0;
  {
    std::lock_guard lock(mutex_);
    if (kept_begin_ == kept_end_) return;
    // If 4 of 10 stored bytes are taken, kept_begin_ becomes 4 and the other 6 wait for the next
    // call.
    kept_begin_ += static_cast<uint32_t>(
        xrb::RpcHandler().Offer(kept_.data() + kept_begin_, kept_end_ - kept_begin_));
    if (kept_begin_ != kept_end_) return;
    kept_begin_ = kept_end_ = 0;
    channel = kept_channel_;
  }
  // Called after the lock is released, because a resumed channel can lead back into DoOnMessage,
  // which takes mutex_ itself.
  transport_->ResumeMessages(channel);
}

}  // namespace vek::mf_services::console
