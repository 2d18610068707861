#include "vek/rpc_services/debug_log_rpc_service.h"

#include <gtest/gtest.h>

#include "rpc_call.h"

namespace vek::rpc_services::debug_log {
namespace {

using pw::rpc::internal::PacketType;

struct CountingFlush : DebugLogFlush {
  void RequestFlush() override { ++flushes; }
  int flushes = 0;
};

TEST(DebugLogServiceRpcServiceTest, FlushRequestsAFlushOfTheDebugLogAndAnswersOk) {
  test::RpcCaller caller;
  CountingFlush debug_log;
  DebugLogServiceRpcService service(debug_log);
  caller.server().RegisterService(service);

  for (int flushes : {1, 2}) {
    const pw::rpc::internal::Packet answer = caller.Call(DebugLogServiceRpcService::kServiceId,
                                                         DebugLogServiceRpcService::kFlushMethodId);
    EXPECT_EQ(answer.type(), PacketType::kResponse);
    EXPECT_EQ(answer.status(), pw::OkStatus());
    EXPECT_TRUE(answer.payload().empty());
    EXPECT_EQ(debug_log.flushes, flushes);
  }
  caller.server().UnregisterService(service);
}

}  // namespace
}  // namespace vek::rpc_services::debug_log
