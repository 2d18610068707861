// The system and audio control channels and their RPC services against the
// simulated DSP.

#include <cstring>
#include <string>
#include <vector>

#include "adsp_rpc.pb.h"
#include "gtest/gtest.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "rpc_call.h"
#include "testing/adsp_fixture.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/adsp/rpc_services.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {
namespace {

using testing::AdspMetric;

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

template <typename Message>
std::vector<std::byte> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<std::byte> out(300);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(out.data()), out.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  out.resize(stream.bytes_written);
  return out;
}

class ChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_.Register();
    audio_.Register();
    link_.Start();
  }

  testing::AdspLink link_;
  SystemChannel system_{link_.adsp()};
  AudioControlChannel audio_{link_.adsp()};
};

TEST_F(ChannelsTest, EchoFromTheDspIsAnsweredWithOneLess) {
  struct Case {
    const char* request;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"echo 3 some text", {std::string("echo 2 some text") + '\0'}},
      {"echo 1 x", {std::string("echo 0 x") + '\0'}},
      {"echo 0 last", {}},
  };
  for (const Case& c : cases) {
    link_.dsp().ClearReceived();
    link_.dsp().SetEchoAnswers(false);
    link_.dsp().Queue(kSystemChannel, c.request, std::strlen(c.request));
    link_.Pump();
    std::vector<std::string> replies;
    for (const auto& p : link_.dsp().ReceivedOn(kSystemChannel)) replies.push_back(Text(p.payload));
    EXPECT_EQ(replies, c.replies) << c.request;
  }
}

TEST_F(ChannelsTest, EchoRequestsAreNumberedFromThree) {
  ASSERT_EQ(system_.Echo(1, 7, "hi"), pw::OkStatus());
  link_.Pump();
  auto sent = link_.dsp().ReceivedOn(kSystemChannel);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0].payload), "echo 7 hi");  // no terminator
  link_.dsp().ClearReceived();
  ASSERT_EQ(system_.Echo(3, 0, "x"), pw::OkStatus());
  link_.Pump();
  sent = link_.dsp().ReceivedOn(kSystemChannel);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(Text(sent[0].payload), "echo 0 [0] x");
  EXPECT_EQ(Text(sent[2].payload), "echo 0 [2] x");
}

TEST_F(ChannelsTest, LinkTestOverRpcReportsEverySuccess) {
  SystemService service(system_, link_.adsp());
  rpc_services::test::RpcCaller caller;
  caller.server().RegisterService(service);
  adsp_System_LinkTestRequest request = {10};
  const auto bytes = Encode(&adsp_System_LinkTestRequest_msg, request);
  const pw::rpc::internal::Packet answer = link_.Run([&] {
    return caller.Call(SystemService::kServiceId, pw::rpc::internal::Hash("LinkTest"), bytes);
  });
  ASSERT_EQ(answer.status(), pw::OkStatus());
  adsp_System_LinkTestResponse response = adsp_System_LinkTestResponse_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(answer.payload().data()), answer.payload().size());
  ASSERT_TRUE(pb_decode(&stream, &adsp_System_LinkTestResponse_msg, &response));
  EXPECT_EQ(response.num_tests, 10u);
  EXPECT_EQ(response.success, 10u);
  EXPECT_EQ(response.slow, 0u);
}

TEST_F(ChannelsTest, UnansweredLinkTestsAreSlow) {
  link_.dsp().SetEchoAnswers(false);
  const LinkTestResult result = link_.Run([&] { return system_.AdspLinkTest(2); }, 5);
  EXPECT_EQ(result.tests, 2u);
  EXPECT_EQ(result.successes, 0u);
  EXPECT_EQ(result.slow, 2u);
}

TEST(LinkTestDataTest, Layout) {
  const auto data = create_link_test_data(1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "echo 1 link_test ");
  EXPECT_EQ(data[17], 0);
  EXPECT_EQ(data[18], 18);
  EXPECT_EQ(data[253], 253);
  EXPECT_EQ(data[254], 0);
}

TEST_F(ChannelsTest, LinkStatsByVersion) {
  link_.dsp().SetStatsVersion(3);
  AdspLinkStatsRecord record = link_.Run([&] { return system_.AdspLinkStats(); });
  EXPECT_EQ(record.version, 3u);
  EXPECT_EQ(AdspMetric("link_stats_version"), 3u);
  EXPECT_EQ(AdspMetric("link_read"), 101u);
  EXPECT_EQ(AdspMetric("link_tx_queue_cur_size"), 113u);
  EXPECT_EQ(AdspMetric("link_stats_ver_mismatch"), 0u);

  link_.dsp().SetStatsVersion(2);
  record = link_.Run([&] { return system_.AdspLinkStats(); });
  EXPECT_EQ(record.version, 2u);
  EXPECT_EQ(AdspMetric("link_stats_ver_mismatch"), 1u);
  EXPECT_EQ(AdspMetric("link_stats_no_data"), 0u);
  EXPECT_EQ(AdspMetric("link_read"), 101u);  // unchanged

  link_.dsp().SetStatsVersion(0);
  link_.Run([&] { return system_.AdspLinkStats(); });
  EXPECT_EQ(AdspMetric("link_stats_no_data"), 1u);
  EXPECT_EQ(AdspMetric("link_stats_ver_mismatch"), 0u);
}

TEST_F(ChannelsTest, DspLogLinesAreLogged) {
  pw::log_host::ScopedCapture logs;
  const char line[] = "log 3 dsp says hello";
  link_.dsp().Queue(kSystemChannel, line, sizeof(line));
  const char bad[] = "log x";
  link_.dsp().Queue(kSystemChannel, bad, sizeof(bad));
  link_.Pump();
  EXPECT_TRUE(logs.Contains("dsp says hello"));
  EXPECT_TRUE(logs.Contains("ADSP log request failed to parse"));
}

TEST_F(ChannelsTest, FirstAudioRequestIsPrecededByFirstAudioMessage) {
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kAudioStart); }),
            pw::OkStatus());
  EXPECT_TRUE(audio_.AdspAudioStatusGet());
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kHwEnable); }),
            pw::OkStatus());
  EXPECT_TRUE(audio_.AdspHotwordStatusGet());
  const auto sent = link_.dsp().ReceivedOn(kAudioControlChannel);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{8, 0, 0}));
  EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(sent[2].payload, (std::vector<uint8_t>{3, 0, 0}));
  EXPECT_EQ(audio_.success_count(), 3u);
}

TEST_F(ChannelsTest, AudioErrorStatusesMapToStatus) {
  const std::pair<uint8_t, pw::Status> cases[] = {{1, pw::Status::InvalidArgument()},
                                                  {2, pw::Status::Unavailable()},
                                                  {9, pw::Status::Unknown()}};
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kVadEnable); }),
            pw::OkStatus());
  for (const auto& [dsp_status, expected] : cases) {
    link_.dsp().SetAudioStatus(dsp_status);
    EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kAudioStart); }),
              expected);
    EXPECT_FALSE(audio_.AdspAudioStatusGet());
  }
  AudioControlMessage bad{11, 0, 0};
  EXPECT_EQ(audio_.SendAudioControlMessage(bad), pw::Status::InvalidArgument());
}

TEST_F(ChannelsTest, LateAudioReplyIsStaleAndSatisfiesNothing) {
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kVadEnable); }),
            pw::OkStatus());
  link_.dsp().SetAudioAnswers(false);
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kAudioStart); }, 10),
            pw::Status::DeadlineExceeded());
  EXPECT_TRUE(logs.Contains("AudioStart: SendAudioControlMessage timed out"));
  const uint8_t late[3] = {1, 0, 0};
  link_.dsp().Queue(kAudioControlChannel, late, sizeof(late));
  link_.Pump();
  EXPECT_TRUE(logs.Contains("Stale or unexpected response message received"));
  // The next request is not answered by the late reply.
  EXPECT_EQ(link_.Run([&] { return audio_.SendMsg(AudioControlMessageType::kAudioStart); }, 10),
            pw::Status::DeadlineExceeded());
  EXPECT_FALSE(audio_.AdspAudioStatusGet());
}

TEST_F(ChannelsTest, AudioServiceStartsAndStops) {
  AudioService service(audio_);
  rpc_services::test::RpcCaller caller;
  caller.server().RegisterService(service);
  auto start = link_.Run(
      [&] { return caller.Call(AudioService::kServiceId, pw::rpc::internal::Hash("StartAudio")); });
  EXPECT_EQ(start.status(), pw::OkStatus());
  EXPECT_TRUE(audio_.AdspAudioStatusGet());
  auto stop = link_.Run(
      [&] { return caller.Call(AudioService::kServiceId, pw::rpc::internal::Hash("StopAudio")); });
  EXPECT_EQ(stop.status(), pw::OkStatus());
  EXPECT_FALSE(audio_.AdspAudioStatusGet());
}

}  // namespace
}  // namespace vek::hardware::adsp
