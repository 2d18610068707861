// The companion phone's answers, frame by frame.

#include "testing/wear_comms_phone.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "offload_location.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "testing/wire.h"

namespace bt_sim {
namespace {

namespace wire = vek::mf_services::wear_comms_offload::testing;

const Bytes kChallenge{'a', 'b', 'c'};
const Bytes kReply{'x', 'y', 'z'};

TEST(WearCommsPhoneTest, AnswersAndCountsEachKindOfFrame) {
  Bytes short_header = wire::HandshakeFrame(kChallenge);
  short_header[1] = static_cast<uint8_t>(short_header[1] - 1);
  const struct {
    const char* what;
    Bytes known_challenge;
    Bytes frame;
    std::vector<Bytes> answers;
    WearCommsPhone::Counts counts;
  } cases[] = {
      {"its challenge",
       kChallenge,
       wire::HandshakeFrame(kChallenge),
       {wire::HandshakeFrame(kReply)},
       {.handshakes_answered = 1}},
      {"another challenge",
       kChallenge,
       wire::HandshakeFrame({'a', 'b', 'd'}),
       {},
       {.challenges_refused = 1}},
      {"any challenge when none is known",
       {},
       wire::HandshakeFrame({'q'}),
       {wire::HandshakeFrame(kReply)},
       {.handshakes_answered = 1}},
      {"a request to the echo endpoint",
       kChallenge,
       wire::RequestFrame(3, 8, 0x51, {1, 2, 3}),
       {wire::ResponseFrame(0x51, {1, 2, 3})},
       {.requests_echoed = 1}},
      {"a request elsewhere",
       kChallenge,
       wire::RequestFrame(3, 9, 0x51, {1}),
       {},
       {.requests_elsewhere = 1}},
      {"a message", kChallenge, wire::MessageFrame(8, {1}), {}, {.other_messages = 1}},
      {"a header longer than the frame", kChallenge, short_header, {}, {.unreadable = 1}},
      {"a header alone", kChallenge, {0x00, 0x04, 0x00, 0x00}, {}, {.unreadable = 1}},
      {"a body that is no message",
       kChallenge,
       {0x00, 0x06, 0x00, 0x00, 0x3A, 0x09},
       {},
       {.unreadable = 1}},
  };
  for (const auto& c : cases) {
    WearCommsPhone phone({c.known_challenge, kReply, 8});
    EXPECT_EQ(phone.OnFrame(c.frame), c.answers) << c.what;
    const WearCommsPhone::Counts& counts = phone.counts();
    EXPECT_EQ(counts.handshakes_answered, c.counts.handshakes_answered) << c.what;
    EXPECT_EQ(counts.challenges_refused, c.counts.challenges_refused) << c.what;
    EXPECT_EQ(counts.requests_echoed, c.counts.requests_echoed) << c.what;
    EXPECT_EQ(counts.requests_elsewhere, c.counts.requests_elsewhere) << c.what;
    EXPECT_EQ(counts.other_messages, c.counts.other_messages) << c.what;
    EXPECT_EQ(counts.unreadable, c.counts.unreadable) << c.what;
  }
}

using Wrapper = gnss_offload_offload_location_MessageWrapper;

Bytes Encode(const Wrapper& wrapper) {
  Bytes bytes(128);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper));
  bytes.resize(stream.bytes_written);
  return bytes;
}

Bytes Request(bool start, int data_type, uint64_t id) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  if (start) {
    wrapper.which_message = gnss_offload_offload_location_MessageWrapper_request_start_tag;
    auto& m = wrapper.message.request_start;
    m.has_data_type = m.has_request_id = true;
    m.data_type = static_cast<gnss_offload_offload_location_GnssDataType>(data_type);
    m.request_id = id;
  } else {
    wrapper.which_message = gnss_offload_offload_location_MessageWrapper_request_stop_tag;
    auto& m = wrapper.message.request_stop;
    m.has_data_type = m.has_request_id = true;
    m.data_type = static_cast<gnss_offload_offload_location_GnssDataType>(data_type);
    m.request_id = id;
  }
  return wire::RequestFrame(1, 132, 7, Encode(wrapper));
}

// The MessageWrapper inside a message frame to the watch's endpoint 131.
Wrapper Payload(const Bytes& frame) {
  Wrapper wrapper = gnss_offload_offload_location_MessageWrapper_init_zero;
  for (size_t at = 0; at + 1 < frame.size(); ++at) {
    // Each case's frame holds the payload at its end: find the shortest
    // tail that decodes as the frame's own payload.
    const Bytes tail(frame.begin() + static_cast<long>(at), frame.end());
    if (wire::MessageFrame(131, tail) != frame) continue;
    pb_istream_t stream = pb_istream_from_buffer(tail.data(), tail.size());
    EXPECT_TRUE(pb_decode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper));
    return wrapper;
  }
  ADD_FAILURE() << "no message to endpoint 131";
  return wrapper;
}

TEST(WearCommsPhoneTest, AcknowledgesGnssStreamsAndSendsTheirFixesEachSecond) {
  WearCommsPhone phone({kChallenge, kReply, 8, 132, 131, 473977020, 85455980});
  EXPECT_TRUE(phone.Tick(100).empty());

  std::vector<Bytes> answers = phone.OnFrame(Request(true, 1, 5));
  ASSERT_EQ(answers.size(), 1u);
  Wrapper ack = Payload(answers[0]);
  ASSERT_EQ(ack.which_message, gnss_offload_offload_location_MessageWrapper_response_tag);
  EXPECT_EQ(ack.message.response.request_type,
            gnss_offload_offload_location_RequestType_REQUEST_TYPE_START);
  EXPECT_EQ(ack.message.response.data_type, 1);
  EXPECT_EQ(ack.message.response.request_id, 5u);
  EXPECT_EQ(ack.message.response.status, 1u);

  std::vector<Bytes> fixes = phone.Tick(1700000000);
  ASSERT_EQ(fixes.size(), 1u);
  Wrapper fix = Payload(fixes[0]);
  ASSERT_EQ(fix.which_message, gnss_offload_offload_location_MessageWrapper_gnss_location_tag);
  EXPECT_EQ(fix.message.gnss_location.utc_time_ns, 1700000000LL * 1000000000LL);
  EXPECT_EQ(fix.message.gnss_location.latitude_e7, 473977020);
  EXPECT_EQ(fix.message.gnss_location.longitude_e7, 85455980);

  ASSERT_EQ(phone.OnFrame(Request(true, 3, 6)).size(), 1u);
  fixes = phone.Tick(1700000001);
  ASSERT_EQ(fixes.size(), 2u);
  Wrapper cn0 = Payload(fixes[1]);
  ASSERT_EQ(cn0.which_message, gnss_offload_offload_location_MessageWrapper_gnss_cn0_tag);
  EXPECT_EQ(cn0.message.gnss_cn0.cn0_dbhz, WearCommsPhone::kCn0DbHz);

  answers = phone.OnFrame(Request(false, 1, 7));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Payload(answers[0]).message.response.request_type,
            gnss_offload_offload_location_RequestType_REQUEST_TYPE_STOP);
  EXPECT_EQ(phone.Tick(1700000002).size(), 1u);  // C/N0 only
  phone.Disconnect();
  EXPECT_TRUE(phone.Tick(1700000003).empty());
  EXPECT_EQ(phone.counts().stream_starts, 2u);
  EXPECT_EQ(phone.counts().stream_stops, 1u);
  EXPECT_EQ(phone.counts().fixes_sent, 4u);
  EXPECT_EQ(phone.counts().requests_elsewhere, 0u);
}

}  // namespace
}  // namespace bt_sim
