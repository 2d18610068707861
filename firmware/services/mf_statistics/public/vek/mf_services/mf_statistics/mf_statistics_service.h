#pragma once

// The framework statistics service (ServiceId 17, "MfStats", on
// "service_queue"). A request kQueueStatsRequest is answered (to its source, with its
// cookie) by kQueueStatsResponse carrying a QueueStatsResponse: entry 0 "system" with the
// sums over every queue, entries 1 to 6 the queues of the global list, newest
// first. A seventh queue is not reported; the walk logs "Unexpected extra
// queue" once and the reply is still sent. Other message types are logged
// ("MfStats: Invalid Command") and dropped.
//
// Each queue's counters are copied under the queue lock one queue at a time,
// so the lines are no single snapshot.

#include <array>
#include <cstddef>

#include "vek/msgframework/message.h"
#include "vek/msgframework/queue.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::mf_statistics {

using msgframework::Message;
using msgframework::MessageType;
using msgframework::QueueLList;
using msgframework::Service;
using msgframework::ServiceId;

enum class MfStatsMessageType : MessageType {
  kQueueStatsRequest = MessageTypeOf(kMfStatsService, 0x01),
  kQueueStatsResponse = MessageTypeOf(kMfStatsService, 0x02),
};

class QueueStatsResponse : public Message::PayloadBase {
 public:
  static constexpr size_t kNameBytes = 16;  // 15 characters and a NUL
  static constexpr size_t kEntries = 7;     // "system" and six queues

  struct Entry {
    char name[kNameBytes];
    QueueLList::Statistics statistics;
  };
  static_assert(sizeof(Entry) == 28);

  std::array<Entry, kEntries> entries{};
};

class MfStatisticsService final : public Service {
 public:
  static constexpr ServiceId kServiceId = kMfStatsService;

  MfStatisticsService() : Service(kServiceId, "MfStats") {}

  void Setup() override;
  void Teardown() override;
  void Dispatch(const Message* message) override;

  // Fills `response` from the system counters and the global queue list.
  static void CollectQueueStatistics(QueueStatsResponse& response);
};

}  // namespace vek::mf_services::mf_statistics
