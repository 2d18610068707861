/*
 * Carries a link's requests through the service's own queue: the DoSchedule methods post the
 * client's cookie and return, and Dispatch later takes the cookie out and runs the matching work.
 */
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"

#include "pw_assert/check.h"

namespace vek::mf_services::pellak_data_link {

using msgframework::Message;

// A failed post is fatal here, as it is for writes and closes, so a request is never dropped
// silently.
void PellakDataLinkWorkerService::DoScheduleRead(uint8_t cookie) {
  PW_CHECK_OK(PostPrivate({MessageType::kPellakDataLinkWorkerRead, cookie}));
}

void PellakDataLinkWorkerService::DoScheduleWrite(uint8_t cookie) {
  PW_CHECK_OK(PostPrivate({MessageType::kPellakDataLinkWorkerWrite, cookie}));
}

void PellakDataLinkWorkerService::DoScheduleClose(uint8_t cookie) {
  PW_CHECK_OK(PostPrivate({MessageType::kPellakDataLinkWorkerClose, cookie}));
}

void PellakDataLinkWorkerService::Dispatch(const Message* message) {
  // Posting widened an 8-bit cookie, so narrowing restores it.
  const uint8_t cookie = static_cast<uint8_t>(message->Value());
  switch (message->Type()) {
    case MessageType::kPellakDataLinkWorkerRead:
      Read(cookie);
      break;
    case MessageType::kPellakDataLinkWorkerWrite:
      Write(cookie);
      break;
    case MessageType::kPellakDataLinkWorkerClose:
      Close(cookie);
      break;
    default:
      break;
  }
}

}  // namespace vek::mf_services::pellak_data_link
