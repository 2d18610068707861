#include "tdmx/vm_ipc_client.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tdmx/result.h"
#include "testing/intervm_fixture.h"

namespace tdmx {
namespace {

using testing::TestServer;

constexpr uint32_t kService = 5017;

template <size_t Words>
struct Record {
  uint32_t words[Words];
};

// A command or answer buffer: client 7, command `command`, size field
// `size`, the rest numbered.
template <size_t Words>
Record<Words>* Fill(GenericPayload& payload, uint32_t command, uint32_t size) {
  Record<Words>* record = nullptr;
  payload.CreatePayload(record);
  record->words[0] = 7;
  record->words[1] = command;
  record->words[2] = size;
  for (size_t i = 4; i < Words; ++i) record->words[i] = static_cast<uint32_t>(100 + i);
  return record;
}

// Answers with 24 bytes: the command's header, status 0, two words of its own.
std::vector<uint8_t> Echo24(const std::vector<uint8_t>& command) {
  std::vector<uint8_t> answer(24, 0);
  memcpy(answer.data(), command.data(), 8);
  uint32_t words[] = {24, 0, 0xA1B2C3D4, 0x01020304};
  memcpy(answer.data() + 8, words, sizeof(words));
  return answer;
}

class VmIpcClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<VmIpcClientIntf> Client() {
    return GetVmIpcClientFactIntf()->CreateVmIpcClientIntf(IpcServer{kService, 1, 1, nullptr});
  }

  vek::pathroot::TempRoot root_{"vmipc"};
  composer::RecordingDebugHandler handler_;
  composer::ScopedDebugHandler scoped_{&handler_};
  testing::RouterThread router_;
  TestServer server_{kService, Echo24};
};

TEST_F(VmIpcClientTest, TheAnswerIsCopiedWholeHeaderIncluded) {
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  GenericPayload in, out;
  Fill<6>(in, 9, 24);
  Record<6>* answer = Fill<6>(out, 0, 24);
  ASSERT_EQ(client->ProcessOps(VmIpcClientOpsSendCommand, in, &out), kOk);
  EXPECT_EQ(answer->words[0], 7u);
  EXPECT_EQ(answer->words[1], 9u);
  EXPECT_EQ(answer->words[2], 24u);
  EXPECT_EQ(answer->words[3], 0u);
  EXPECT_EQ(answer->words[4], 0xA1B2C3D4u);
  EXPECT_EQ(answer->words[5], 0x01020304u);
  ASSERT_EQ(server_.Received().size(), 1u);
  EXPECT_EQ(server_.Received()[0].size(), 24u);

  // An answer of another size than the caller expects: -12.
  GenericPayload in2, out2;
  Fill<6>(in2, 9, 24);
  Fill<5>(out2, 0, 20);
  EXPECT_EQ(client->ProcessOps(VmIpcClientOpsSendCommand, in2, &out2), kNoData);
  EXPECT_TRUE(handler_.Contains("Invalid size of response buffer expected : 20, got : 24"));
}

TEST_F(VmIpcClientTest, PayloadsThatDisagreeWithTheirSizeFieldAreRefusedUnsent) {
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  struct Case {
    const char* what;
    std::function<void(GenericPayload&, GenericPayload&)> fill;
    int rc;
  } cases[] = {
      {"16-byte command saying 20",
       [](GenericPayload& in, GenericPayload& out) {
         Fill<4>(in, 1, 20);
         Fill<6>(out, 0, 24);
       },
       kInvalid},
      {"12-byte answer element",
       [](GenericPayload& in, GenericPayload& out) {
         Fill<6>(in, 1, 24);
         Fill<3>(out, 0, 12);
       },
       kInvalid},
      {"answer buffer saying 20 in 24 bytes",
       [](GenericPayload& in, GenericPayload& out) {
         Fill<6>(in, 1, 24);
         Fill<6>(out, 0, 20);
       },
       kInvalid},
      {"empty command", [](GenericPayload&, GenericPayload& out) { Fill<6>(out, 0, 24); }, kNoData},
  };
  for (const Case& c : cases) {
    GenericPayload in, out;
    c.fill(in, out);
    EXPECT_EQ(client->ProcessOps(VmIpcClientOpsSendCommand, in, &out), c.rc) << c.what;
  }
  EXPECT_TRUE(handler_.Contains("Error, exp sz: 20, actual sz: 16"));
  EXPECT_TRUE(server_.Received().empty());
  GenericPayload in, out;
  EXPECT_EQ(client->ProcessOps(VmIpcClientOpsSendCommand, in, nullptr), kInvalid);
  EXPECT_EQ(client->ProcessOps(static_cast<VmIpcClientOps>(1), in, &out), kInvalid);
  EXPECT_TRUE(handler_.Contains("VmIpcClientUvmIntfImpl::ProcessOps: Invalid command: 1"));
}

TEST_F(VmIpcClientTest, ASecondInitKeepsOneSocketAndRoundsLeaveNoDescriptor) {
  auto client = Client();
  EXPECT_EQ(client->Deinit(), kOk);
  EXPECT_TRUE(handler_.Contains("Init is not done, init_done_ 0"));
  int before = testing::OpenDescriptors();
  ASSERT_EQ(client->Init(), kOk);
  int after_first = testing::OpenDescriptors();
  EXPECT_EQ(client->Init(), kOk);
  EXPECT_TRUE(handler_.Contains("Init is already done, init_done_ 1"));
  EXPECT_EQ(testing::OpenDescriptors(), after_first);
  ASSERT_EQ(client->Deinit(), kOk);
  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(client->Init(), kOk);
    ASSERT_EQ(client->Deinit(), kOk);
  }
  EXPECT_EQ(testing::OpenDescriptors(), before);
}

TEST_F(VmIpcClientTest, AfterTheServerDiesCommandsAreRefused) {
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  server_.Stop();
  // The death is logged, then the missing notifier.
  ASSERT_TRUE(testing::WaitForLog(handler_, "Invalid server_config_.notify_func nullptr"));
  EXPECT_TRUE(handler_.Contains("VmIpcClientUvmIntfImpl: Server Death"));
  GenericPayload in, out;
  Fill<6>(in, 9, 24);
  Fill<6>(out, 0, 24);
  EXPECT_EQ(client->ProcessOps(VmIpcClientOpsSendCommand, in, &out), kInvalid);
}

}  // namespace
}  // namespace tdmx
