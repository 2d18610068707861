/*
 * Builds messages with FlatBuffers and reads them back through VudMsgGet and
 * VudFlatBuffersGetCString, checking both accepted and refused input. EchoRequestMsg supplies the
 * nested sample that the round-trip, truncation and flatc tests share. The other tests build a
 * single table directly to pin down the string rule, the schema defaults and the field slots. The
 * last test runs flatc as a separate process, so the encoding is also judged by a reader other
 * than the generated C++ code.
 */
#include "vud/vud_msg.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vud {
namespace {

// Copies the finished bytes out, because the builder's buffer goes away with the builder at the
// end of the caller.
std::vector<uint8_t> Finish(flatbuffers::FlatBufferBuilder& fbb) {
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// Wraps the text three times: echo table, request table, outer message. Each layer is a complete
// buffer with its own root, stored as a byte vector in the next, so each needs its own builder and
// must be finished before it is copied outwards.
std::vector<uint8_t> EchoRequestMsg(int req_id, const std::string& text) {
  flatbuffers::FlatBufferBuilder inner;
  inner.Finish(CreateVudMsgEchoReq(inner, VudMsgCreateUCString(inner, text.c_str())));
  flatbuffers::FlatBufferBuilder req;
  req.Finish(CreateVudMsgReq(req, kVudReqEcho, req_id, 7,
                             req.CreateVector(inner.GetBufferPointer(), inner.GetSize())));
  flatbuffers::FlatBufferBuilder msg;
  msg.Finish(
      CreateVudMsg(msg, VudMsgType::Req, msg.CreateVector(req.GetBufferPointer(), req.GetSize())));
  return Finish(msg);
}

TEST(VudMsgTest, NestedRequestReadsBackThroughEveryLayer) {
  std::vector<uint8_t> bytes = EchoRequestMsg(42, "hello");
  const VudMsg* msg;
  ASSERT_EQ(VudMsgGet(bytes.data(), bytes.size(), &msg), kErrNone);
  EXPECT_EQ(msg->msg_type(), VudMsgType::Req);
  const VudMsgReq* req;
  // The Vector overload treats the payload bytes as a new buffer and checks them on their own, one
  // call for each layer.
  ASSERT_EQ(VudMsgGet(msg->data(), &req), kErrNone);
  EXPECT_EQ(req->req_type(), kVudReqEcho);
  EXPECT_EQ(req->req_id(), 42);
  EXPECT_EQ(req->server_handle(), 7);
  const VudMsgEchoReq* echo;
  ASSERT_EQ(VudMsgGet(req->data(), &echo), kErrNone);
  const char* text;
  ASSERT_EQ(VudFlatBuffersGetCString(echo->data(), &text), kErrNone);
  EXPECT_STREQ(text, "hello");
}

TEST(VudMsgTest, NullTruncatedAndWrongBuffersAreRefused) {
  std::vector<uint8_t> bytes = EchoRequestMsg(1, "abc");
  // Starting from a non-null value shows that a refused call really writes null to the output
  // instead of leaving it alone.
  const VudMsg* msg = reinterpret_cast<const VudMsg*>(1);
  EXPECT_EQ(VudMsgGet(nullptr, 10, &msg), kErrInvalidMsg);
  EXPECT_EQ(msg, nullptr);
  // The cast selects the overload that takes a nested payload; a bare nullptr would not name the
  // type.
  EXPECT_EQ(VudMsgGet(static_cast<const flatbuffers::Vector<uint8_t>*>(nullptr), &msg),
            kErrInvalidMsg);
  for (size_t len = 0; len < bytes.size(); ++len) {
    // A prefix cut at a point where every referenced byte still lies inside
    // would be a different, valid buffer; none of these is.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + len);
    EXPECT_EQ(VudMsgGet(cut.data(), cut.size(), &msg), kErrInvalidMsg) << len;
  }
  // A root offset pointing past the end.
  std::vector<uint8_t> bad = bytes;
  // The first four bytes are the little-endian root offset. Setting the low two to f0 ff makes it
  // 0xfff0, or 65520, far beyond this small message.
  bad[0] = 0xf0;
  bad[1] = 0xff;
  EXPECT_EQ(VudMsgGet(bad.data(), bad.size(), &msg), kErrInvalidMsg);
  // A nested payload that is not a buffer of the expected table.
  flatbuffers::FlatBufferBuilder fbb;
  // Read as a buffer, this payload starts with root offset 0x7fffffff but is only 8 bytes long.
  const uint8_t junk[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4};
  fbb.Finish(CreateVudMsg(fbb, VudMsgType::Req, fbb.CreateVector(junk, sizeof(junk))));
  // The outer message still passes, since its check sees the payload only as a vector of bytes;
  // the damage shows when the next layer is opened.
  ASSERT_EQ(VudMsgGet(fbb.GetBufferPointer(), fbb.GetSize(), &msg), kErrNone);
  const VudMsgReq* req;
  EXPECT_EQ(VudMsgGet(msg->data(), &req), kErrInvalidMsg);
  EXPECT_EQ(req, nullptr);
}

// A stored string is accepted only if its last byte is NUL and no earlier byte is. So {0} is the
// empty string, while an absent vector, an empty vector, {'a', 0, 'b'} and {'a', 'b'} are all
// refused with a null output.
TEST(VudMsgTest, CStringRule) {
  struct Case {
    std::vector<int8_t> bytes;
    bool present;
    VudErr want;
    const char* text;
  };
  const Case cases[] = {
      {{}, false, kErrInvalidMsg, nullptr},
      {{}, true, kErrInvalidMsg, nullptr},
      {{0}, true, kErrNone, ""},
      {{'a', 'b', 0}, true, kErrNone, "ab"},
      {{'a', 0, 'b'}, true, kErrInvalidMsg, nullptr},
      {{'a', 'b'}, true, kErrInvalidMsg, nullptr},
  };
  for (const Case& c : cases) {
    flatbuffers::FlatBufferBuilder fbb;
    flatbuffers::Offset<flatbuffers::Vector<int8_t>> v;
    // A default Offset is zero, which the generated Create function treats as a field left out, so
    // node_path() reads back as null.
    if (c.present) v = fbb.CreateVector(c.bytes);
    fbb.Finish(CreateVudMsgRegistryGetReq(fbb, v));
    const VudMsgRegistryGetReq* req;
    ASSERT_EQ(VudMsgGet(fbb.GetBufferPointer(), fbb.GetSize(), &req), kErrNone);
    const char* out = "unset";
    EXPECT_EQ(VudFlatBuffersGetCString(req->node_path(), &out), c.want);
    if (c.text) {
      EXPECT_STREQ(out, c.text);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(VudMsgTest, WriterStoresLengthPlusOne) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsgRegistryGetReq(fbb, VudMsgCreateCString(fbb, "/settings")));
  const VudMsgRegistryGetReq* req;
  ASSERT_EQ(VudMsgGet(fbb.GetBufferPointer(), fbb.GetSize(), &req), kErrNone);
  // The terminator is stored and counted: "/settings" has 9 characters, so the vector holds 10
  // bytes.
  EXPECT_EQ(req->node_path()->size(), strlen("/settings") + 1);
}

TEST(VudMsgTest, StartSamplingDefaults) {
  flatbuffers::FlatBufferBuilder fbb;
  // Only period_ns is written. The other two values checked below come from the defaults in the
  // accessors, so a changed schema default would fail here.
  VudMsgStartSamplingReqBuilder b(fbb);
  b.add_period_ns(20000000);
  fbb.Finish(b.Finish());
  const VudMsgStartSamplingReq* req;
  ASSERT_EQ(VudMsgGet(fbb.GetBufferPointer(), fbb.GetSize(), &req), kErrNone);
  EXPECT_EQ(req->report_format(), 1);
  EXPECT_EQ(req->transform_level(), 3);
  EXPECT_EQ(req->period_ns(), 20000000);
}

// Field slots follow the documented positions: voffset = 4 + 2 * position.
TEST(VudMsgTest, FieldSlotsFollowPositions) {
  // The first 4 bytes of a vtable hold two 16-bit sizes, and each field then takes 2 bytes.
  // Position 0 is slot 4 and position 3 is slot 10. Moving a field in the schema would shift its
  // slot and misread messages built with the old order.
  EXPECT_EQ(VudMsgReq::VT_REQ_TYPE, 4);
  EXPECT_EQ(VudMsgReq::VT_DATA, 10);
  EXPECT_EQ(VudMsgResp::VT_ERR, 8);
  EXPECT_EQ(VudMsgFrag::VT_DATA, 10);
  EXPECT_EQ(VudMsgStartSamplingReq::VT_SAMPLING_ID, 4 + 2 * 16);
  EXPECT_EQ(VudMsgSensorInfoResp::VT_HIDDEN, 4 + 2 * 13);
  EXPECT_EQ(VudMsgDisplayInfoEvent::VT_TIMESTAMP_NS, 4 + 2 * 13);
  EXPECT_EQ(VudMsgStartSampleInjectionReq::VT_USE_LOW_POWER_MEM, 4 + 2 * 6);
  EXPECT_EQ(VudMsgI2cTransferReq::VT_CCC_CODE, 4 + 2 * 6);
}

// A captured message decodes with the schema compiler's JSON output.
TEST(VudMsgTest, CapturedMessageDecodesWithSchema) {
  std::vector<uint8_t> bytes = EchoRequestMsg(9, "x");
  std::string dir = ::testing::TempDir();
  std::string bin = dir + "/captured_vud_msg.bin";
  {
    // The inner scope closes the stream, so all bytes are in the file before flatc opens it.
    std::ofstream f(bin, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  // flatc needs --raw-binary to accept a buffer that has no file identifier, and --strict-json
  // puts the quotes around field names that the searches below rely on. Sending stderr into the
  // pipe lets a failed run print its reason.
  std::string cmd = std::string(VEK_FLATC_PATH) + " --json --raw-binary --strict-json -o " + dir +
                    " " + VUD_MSG_SCHEMA_PATH + " -- " + bin + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  std::string out;
  while (fgets(buf, sizeof(buf), p)) out += buf;
  // The pipe is read to its end first, so flatc can't block on a full pipe while pclose waits for
  // it.
  ASSERT_EQ(pclose(p), 0) << out;
  std::ifstream json(dir + "/captured_vud_msg.json");
  std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"msg_type\": \"Req\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"data\": ["), std::string::npos) << text;
}

}  // namespace
}  // namespace vud
