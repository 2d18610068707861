// Answers a statistics request with a table of queue counters. Dispatch turns away other message
// types, has CollectQueueStatistics fill a heap-allocated response and posts it as the reply's
// payload. The table is finished before the reply is posted, so that reply is missing from its own
// counts.
#define PW_LOG_MODULE_NAME "MF"

#include "vek/mf_services/mf_statistics/mf_statistics_service.h"

#include <cstring>

#include "pw_log/log.h"

namespace vek::mf_services::mf_statistics {
namespace {

// A null name leaves the field as it was, which is empty after the reset in
// CollectQueueStatistics. A 20-character name keeps its first 15.
void CopyName(char (&to)[QueueStatsResponse::kNameBytes], const char* name) {
  if (name == nullptr) return;
  std::strncpy(to, name, QueueStatsResponse::kNameBytes - 1);
  to[QueueStatsResponse::kNameBytes - 1] = '\0';
}

}  // namespace

void MfStatisticsService::Setup() { PW_LOG_INFO("MfStatisticsService started"); }

void MfStatisticsService::Teardown() { PW_LOG_INFO("Tearing down MfStatisticsService"); }

void MfStatisticsService::CollectQueueStatistics(QueueStatsResponse& response) {
  response.entries = {};
  CopyName(response.entries[0].name, "system");
  QueueLList::GetSystemStatistics(&response.entries[0].statistics);
  size_t next = 1;
  for (QueueLList& queue : QueueLList::GetList()) {
    // Tested before the write, so `next` stays within entries 1 to 6.
    if (next == QueueStatsResponse::kEntries) {
      PW_LOG_ERROR("Unexpected extra queue");
      break;
    }
    queue.GetStatistics(&response.entries[next].statistics);
    CopyName(response.entries[next].name, queue.name());
    ++next;
  }
}

void MfStatisticsService::Dispatch(const Message* message) {
  if (message->Type() != static_cast<MessageType>(MfStatsMessageType::kQueueStatsRequest)) {
    PW_LOG_ERROR("MfStats: Invalid Command");
    return;
  }
  // The payload takes over this raw pointer, so nothing here deletes it.
  auto* response = new QueueStatsResponse();
  CollectQueueStatistics(*response);
  Message reply(static_cast<MessageType>(MfStatsMessageType::kQueueStatsResponse),
                Message::Payload(response));
  const pw::Status status = Reply(*message, std::move(reply));
  if (!status.ok()) PW_LOG_ERROR("MfStats: reply not posted: %s", status.str());
}

}  // namespace vek::mf_services::mf_statistics
