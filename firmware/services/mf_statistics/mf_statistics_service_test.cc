// The framework statistics service on a real router and queues: the reply's
// address and cookie, the queue lines newest first, and what it refuses.

#include "vek/mf_services/mf_statistics/mf_statistics_service.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"

namespace vek::mf_services::mf_statistics {
namespace {

// Gives the caller's id a route and a queue for the reply to land on. Its Dispatch stays empty
// because the tests take the reply straight from the queue.
class NamedService final : public Service {
 public:
  explicit NamedService(ServiceId id) : Service(id, "caller") {}
  void Dispatch(const Message*) override {}
  void Setup() override {}
  void Teardown() override {}
};

class MfStatisticsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.AddRoute(&shell_, &shell_queue_);
    router_.AddRoute(&service_, &service_queue_);
  }

  // Sends a request of `type` from service 28 and lets the service handle it.
  void Request(MessageType type, uint8_t cookie) {
    Message request(type);
    request.Cookie(cookie);
    // A failed ASSERT returns from this helper, so the wait below is not reached with nothing
    // queued. The calling test itself goes on.
    ASSERT_EQ(router_.DoPost(MfStatisticsService::kServiceId, kShellService, &request),
              pw::OkStatus());
    Message delivered;
    service_queue_.DoWaitNextMessage(&delivered);
    router_.Dispatch(&delivered);
  }
  size_t Depth(const QueueLList& queue) {
    QueueLList::Statistics statistics;
    queue.GetStatistics(&statistics);
    return statistics.depth;
  }
  // The reply waiting on the caller's queue.
  Message TakeReply() {
    Message reply;
    shell_queue_.DoWaitNextMessage(&reply);
    return reply;
  }
  static std::vector<std::string> Names(const QueueStatsResponse& response) {
    std::vector<std::string> names;
    for (const auto& entry : response.entries) names.emplace_back(entry.name);
    return names;
  }

  // Declaration order matters from here on: both queues are built from router_, and shell_queue_
  // comes before service_queue_, which makes service_queue the newer one in the list the tests
  // expect.
  pw::log_host::ScopedCapture log_;
  msgframework::Router router_;
  NamedService shell_{28};
  QueueLList shell_queue_{router_, "shell_queue"};
  MfStatisticsService service_;
  QueueLList service_queue_{router_, "service_queue"};
};

TEST_F(MfStatisticsServiceTest, ARequestIsAnsweredOnTheCallersQueueWithItsCookie) {
  Request(messages::AsType(MfStatsMessageType::kQueueStatsRequest), 9);
  ASSERT_EQ(Depth(shell_queue_), 1u);
  const Message reply = TakeReply();
  EXPECT_EQ(reply.Type(), messages::AsType(MfStatsMessageType::kQueueStatsResponse));
  EXPECT_EQ(reply.Cookie(), 9);
  EXPECT_EQ(reply.SourceId(), 17);
  EXPECT_EQ(reply.DestinationId(), 28);
  ASSERT_EQ(reply.Kind(), Message::PayloadKind::kPayload);
  const auto& response = static_cast<const QueueStatsResponse&>(*reply.GetPayload());
  // Two queues fill entries 1 and 2; the other four names are empty because the response is
  // cleared before the walk.
  EXPECT_EQ(Names(response),
            (std::vector<std::string>{"system", "service_queue", "shell_queue", "", "", "", ""}));
  // Each message counted: the request on "service_queue", the reply on
  // "shell_queue" was queued after the walk.
  EXPECT_EQ(response.entries[1].statistics.total_count, 1u);
  EXPECT_EQ(response.entries[2].statistics.total_count, 0u);
  // The system line is the sum of the two queues: 1 + 0.
  EXPECT_EQ(response.entries[0].statistics.total_count, 1u);
  EXPECT_FALSE(log_.Contains("Unexpected extra queue"));
}

// The fixture's two queues, the six in `more` and long_name make nine. The walk fills entries 1 to
// 6 from long_name back to q2, meets q1, logs and stops, so the fixture's queues are not reached
// and the error appears once, not three times.
TEST_F(MfStatisticsServiceTest, NineQueuesGiveTheSixNewestAndOneErrorPerRequest) {
  std::vector<std::unique_ptr<QueueLList>> more;
  for (const char* name : {"q1", "q2", "q3", "q4", "q5", "a_queue_named_20_ch"}) {
    more.push_back(std::make_unique<QueueLList>(router_, name));
  }
  QueueLList long_name(router_, "twenty_characters_xx");  // nine queues in all
  Request(messages::AsType(MfStatsMessageType::kQueueStatsRequest), 1);
  Message reply = TakeReply();
  const auto& response = static_cast<const QueueStatsResponse&>(*reply.GetPayload());
  // Both long names are cut to 15 characters, which takes the 20-character one down to
  // "twenty_characte".
  EXPECT_EQ(Names(response), (std::vector<std::string>{"system", "twenty_characte",
                                                       "a_queue_named_2", "q5", "q4", "q3", "q2"}));
  EXPECT_EQ(log_.Count("Unexpected extra queue"), 1u);
  // Lets go of the first payload. `response` refers into it and must not be read from here on.
  reply = Message();
  Request(messages::AsType(MfStatsMessageType::kQueueStatsRequest), 2);
  TakeReply();
  // The count rises from 1 to 2 because the error is logged per request, not once per run.
  EXPECT_EQ(log_.Count("Unexpected extra queue"), 2u);
}

TEST_F(MfStatisticsServiceTest, AnotherTypeOnlyLogs) {
  // Not the request type, so Dispatch returns before it builds a response and the caller's queue
  // stays empty.
  Request(0x1103, 4);
  EXPECT_EQ(Depth(shell_queue_), 0u);
  EXPECT_EQ(log_.Count("MfStats: Invalid Command"), 1u);
}

}  // namespace
}  // namespace vek::mf_services::mf_statistics
