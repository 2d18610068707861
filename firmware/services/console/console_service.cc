#include "vek/mf_services/console/console_service.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"

namespace vek::mf_services::console {

void ConsoleService::Setup() {
  PW_CHECK_NOTNULL(transport_, "Console has no transport");
  xrb::RpcHandler().SetRoomListener(this);
  PW_CHECK_OK(transport_->AddMessageListener(ap::MessageService::kConsole, this));
}

pw::Status ConsoleService::DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) {
  std::lock_guard lock(mutex_);
  // Bytes still kept here belong to a stream whose channel has closed (its
  // reopening cleared the hold): they go with that stream, as the link drops
  // what it has not delivered when a channel closes.
  const size_t taken = xrb::RpcHandler().Offer(data, size);
  kept_begin_ = 0;
  // A link message holds at most kMaxMessageBytes.
  kept_end_ = static_cast<uint32_t>(std::min<size_t>(size - taken, kept_.size()));
  if (kept_end_ == 0) return pw::OkStatus();
  std::memcpy(kept_.data(), data + taken, kept_end_);
  kept_channel_ = channel;
  return pw::Status::Unavailable();
}

void ConsoleService::OnRoom() {
  uint8_t channel = 0;
  {
    std::lock_guard lock(mutex_);
    if (kept_begin_ == kept_end_) return;
    kept_begin_ += static_cast<uint32_t>(
        xrb::RpcHandler().Offer(kept_.data() + kept_begin_, kept_end_ - kept_begin_));
    if (kept_begin_ != kept_end_) return;
    kept_begin_ = kept_end_ = 0;
    channel = kept_channel_;
  }
  transport_->ResumeMessages(channel);
}

}  // namespace vek::mf_services::console
