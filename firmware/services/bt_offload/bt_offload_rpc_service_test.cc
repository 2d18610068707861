#include "vek/mf_services/bt_offload/bt_offload_rpc_service.h"

#include <array>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "rpc_call.h"
#include "testing/fake_offload_port.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kSnoopLogChunkBytes;

namespace vek::mf_services::bt_offload {
namespace {

using pw::rpc::internal::Hash;
using pw::rpc::internal::Packet;

template <typename Message>
Message Decode(const Packet& packet, const pb_msgdesc_t* fields) {
  Message message{};
  pb_istream_t input = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(packet.payload().data()), packet.payload().size());
  EXPECT_TRUE(pb_decode(&input, fields, &message));
  return message;
}

template <typename Message>
std::vector<std::byte> Encode(const Message& message, const pb_msgdesc_t* fields) {
  std::vector<std::byte> out(64);
  pb_ostream_t output =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(out.data()), out.size());
  EXPECT_TRUE(pb_encode(&output, fields, &message));
  out.resize(output.bytes_written);
  return out;
}

class Validation : public MfgValidation {
 public:
  pw::Status EnableHWInterface() override { return pw::OkStatus(); }
  pw::Status DisableHWInterface() override { return pw::OkStatus(); }
  pw::Status HandleMfgTest(TestCommand) override { return pw::OkStatus(); }
  pw::Result<TestResults> HandleMfgTestAll() override {
    return TestResults{true, false, true, true, false, true};
  }
};

class BtOffloadRpcTest : public ::testing::Test {
 protected:
  explicit BtOffloadRpcTest(bool diagnostics = true)
      : service_(port_, snapshot_, diagnostics, {&validation_}) {
    caller_.server().RegisterService(service_);
  }

  Packet Call(const char* method, pw::span<const std::byte> request = {}) {
    return caller_.Call(BtOffloadRpcService::kServiceId, Hash(method, std::strlen(method)),
                        request);
  }

  std::vector<size_t> PullSnoopChunks(std::vector<std::byte>* all = nullptr) {
    std::vector<size_t> sizes;
    for (int i = 0; i < 20; ++i) {
      const Packet answer = Call("GetSnoopLogDataNextChunk");
      EXPECT_EQ(answer.status(), pw::OkStatus());
      const auto chunk = Decode<vek_services_bt_offload_GetSnoopLogResponseData>(
          answer, &vek_services_bt_offload_GetSnoopLogResponseData_msg);
      if (chunk.done) {
        EXPECT_EQ(chunk.data.size, 0u);
        return sizes;
      }
      sizes.push_back(chunk.data.size);
      if (all != nullptr) {
        const auto* bytes = reinterpret_cast<const std::byte*>(chunk.data.bytes);
        all->insert(all->end(), bytes, bytes + chunk.data.size);
      }
    }
    ADD_FAILURE() << "no done";
    return sizes;
  }

  testing::FakeOffloadPort port_;
  Validation validation_;
  std::array<std::byte, BtOffloadRpcService::kSnoopSnapshotBytes> snapshot_{};
  rpc_services::test::RpcCaller caller_;
  BtOffloadRpcService service_;
};

TEST_F(BtOffloadRpcTest, SnoopLogOffIsPermissionDenied) {
  EXPECT_EQ(Call("GetSnoopLogDataNextChunk").status(), pw::Status::PermissionDenied());
}

TEST_F(BtOffloadRpcTest, EmptySnoopLogGivesFileHeaderThenDone) {
  port_.snoop.Enable();
  std::vector<std::byte> all;
  EXPECT_EQ(PullSnoopChunks(&all), (std::vector<size_t>{16}));
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(std::memcmp(all.data(), "btsnoop", 7), 0);
}

TEST_F(BtOffloadRpcTest, DumpGoesOutInChunksOfAtMost713) {
  port_.snoop.Enable();
  // 16-byte header, 11 records of 24 + 104 and one of 24 + 52: 1500 bytes.
  std::vector<std::byte> packet(104, std::byte{0x04});
  for (int i = 0; i < 11; ++i) port_.snoop.AddRx(packet);
  packet.resize(52);
  port_.snoop.AddTx(packet);
  EXPECT_EQ(PullSnoopChunks(), (std::vector<size_t>{kSnoopLogChunkBytes, kSnoopLogChunkBytes, 74}));
  // The dump does not consume the log: the next one is whole again.
  EXPECT_EQ(PullSnoopChunks(), (std::vector<size_t>{kSnoopLogChunkBytes, kSnoopLogChunkBytes, 74}));
}

TEST_F(BtOffloadRpcTest, ControllerControls) {
  EXPECT_EQ(Call("Enable").status(), pw::OkStatus());
  ASSERT_NE(port_.sink, nullptr);
  EXPECT_EQ(port_.sink->SendPacketToAP(4, {}), pw::OkStatus());  // dropped
  EXPECT_EQ(Call("Disable").status(), pw::OkStatus());
  vek_services_bt_offload_SetPowerStateRequest power{true};
  EXPECT_EQ(Call("SetPowerState", Encode(power, &vek_services_bt_offload_SetPowerStateRequest_msg))
                .status(),
            pw::OkStatus());
  vek_services_bt_offload_ChangeBaudRateRequest baud{921600};
  EXPECT_EQ(Call("ChangeBaudRate", Encode(baud, &vek_services_bt_offload_ChangeBaudRateRequest_msg))
                .status(),
            pw::OkStatus());
  EXPECT_EQ(Call("HciReset").status(), pw::OkStatus());
  EXPECT_EQ(port_.calls,
            (std::vector<std::string>{"hw 1", "hw 0", "power 1 1", "test baud 921600", "reset"}));
  port_.test_status = pw::Status::DeadlineExceeded();
  EXPECT_EQ(Call("HciReset").status(), pw::Status::DeadlineExceeded());
  EXPECT_EQ(Call("StartGattOffload").status(), pw::Status::Unimplemented());
  EXPECT_EQ(Call("StopGattOffload").status(), pw::Status::Unimplemented());
}

TEST_F(BtOffloadRpcTest, ReadLocalVersionAndMfgValidation) {
  port_.local_version = {0x04, 0x0E, 0x0C, 0x01, 0x01, 0x10, 0x0B,
                         0x34, 0x12, 0x0B, 0x0F, 0x00, 0x78, 0x56};
  const Packet version = Call("ReadLocalVersion");
  EXPECT_EQ(version.status(), pw::OkStatus());
  const auto v = Decode<vek_services_bt_offload_ReadLocalVersionResponse>(
      version, &vek_services_bt_offload_ReadLocalVersionResponse_msg);
  EXPECT_EQ(v.hci_version, 0x0Bu);
  EXPECT_EQ(v.hci_revision, 0x1234u);
  EXPECT_EQ(v.lmp_version, 0x0Bu);
  EXPECT_EQ(v.manufacturer_name, 0x000Fu);
  EXPECT_EQ(v.lmp_subversion, 0x5678u);

  const Packet mfg = Call("MfgValidation");
  EXPECT_EQ(mfg.status(), pw::OkStatus());
  const auto m = Decode<vek_services_bt_offload_MfgValidationResponse>(
      mfg, &vek_services_bt_offload_MfgValidationResponse_msg);
  EXPECT_TRUE(m.bt_regoff);
  EXPECT_FALSE(m.uart_tx_rx);
  EXPECT_TRUE(m.uart_rts);
  EXPECT_TRUE(m.host_wake);
  EXPECT_FALSE(m.dev_wake);
  EXPECT_TRUE(m.motion_gate);
}

TEST(BtOffloadRpcNoValidatorTest, MfgValidationIsInternal) {
  testing::FakeOffloadPort port;
  std::array<std::byte, BtOffloadRpcService::kSnoopSnapshotBytes> snapshot{};
  BtOffloadRpcService service(port, snapshot, true, {});
  rpc_services::test::RpcCaller caller;
  caller.server().RegisterService(service);
  EXPECT_EQ(caller.Call(BtOffloadRpcService::kServiceId, Hash("MfgValidation")).status(),
            pw::Status::Internal());
}

// A build without diagnostics offers none of the controller's tests and
// controls; the snoop log stays available.
class BtOffloadRpcReleaseTest : public BtOffloadRpcTest {
 protected:
  BtOffloadRpcReleaseTest() : BtOffloadRpcTest(false) {}
};

TEST_F(BtOffloadRpcReleaseTest, ControllerMethodsAreRefused) {
  for (const char* method :
       {"Enable", "Disable", "SetPowerState", "MfgValidation", "HciReset", "ReadLocalVersion",
        "ChangeBaudRate", "LatencyProbe", "LoopbackThroughput"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Call(method).status(), pw::Status::PermissionDenied());
  }
  EXPECT_TRUE(port_.calls.empty());
  EXPECT_EQ(port_.sink, nullptr);
  port_.snoop.Enable();
  EXPECT_EQ(PullSnoopChunks(), (std::vector<size_t>{16}));
}

}  // namespace
}  // namespace vek::mf_services::bt_offload
