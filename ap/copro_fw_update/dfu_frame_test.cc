// DFU frames against zlib's CRC-32 as Python computes it (zlib.crc32 over
// the frame with its CRC field 0), and the checks on received frames.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/zlink_interface.h"

namespace {

// The channel's side of send_aon_request: the packets it was given.
class RecordingChannel final : public zlink_interface {
 public:
  int register_cb(zlink_event_cb, zlink_error_cb) override { return 0; }
  int send_request(const uint8_t* data, size_t length) override {
    sent.emplace_back(data, data + length);
    return static_cast<int>(length);
  }
  int read_response(uint8_t*, size_t) override { return -1; }
  int connect_interface(bool) override { return 0; }
  void disconnect_interface() override {}
  std::vector<std::vector<uint8_t>> sent;
};

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(DfuFrameTest, SentFramesCarryZlibCrcOverTheWholeFrame) {
  RecordingChannel channel;
  const std::vector<uint8_t> zeros(12, 0);
  EXPECT_EQ(send_aon_request(&channel, SESSION_END_RESP, zeros.data(), zeros.size()), 28);
  const std::vector<uint8_t> request = mg_updt_req_payload();
  EXPECT_EQ(send_aon_request(&channel, MG_UPDT_REQ, request.data(), request.size()), 36);
  EXPECT_EQ(send_aon_request(&channel, MG_UPDT_RESP, nullptr, 0), 16);
  ASSERT_EQ(channel.sent.size(), 3u);

  // python3: zlib.crc32(struct.pack('<4I', 12, 0x0A0B0C0D, 28, 0) + bytes(12))
  EXPECT_EQ(channel.sent[0], Hex("0c0000000d0c0b0a1c000000835b3ec3000000000000000000000000"));
  // python3: zlib.crc32(struct.pack('<4I', 1, 0x0A0B0C0D, 36, 0) +
  //                     struct.pack('<3I', 1, 0, 0) + b'IMG UPDT')
  EXPECT_EQ(channel.sent[1], Hex("010000000d0c0b0a240000005a9ec739010000000000000000000000"
                                 "494d472055504454"));
  EXPECT_EQ(channel.sent[2].size(), 16u);
  EXPECT_EQ(dfu_read_le32(&channel.sent[2][8]), 16u);
}

TEST(DfuFrameTest, NoChannelLogsAndGivesZero) {
  vek::android_log::ScopedCapture log;
  EXPECT_EQ(send_aon_request(nullptr, SESSION_END_RESP, nullptr, 0), 0);
  EXPECT_TRUE(log.Contains("zlinkInterface != nullptr"));
  RecordingChannel channel;
  const std::vector<uint8_t> huge(kDfuMaxFrame, 0);
  EXPECT_LT(send_aon_request(&channel, IMG_OFFSET_RESP, huge.data(), huge.size()), 0);
  EXPECT_TRUE(channel.sent.empty());
}

TEST(DfuFrameTest, ReceivedFramesAreReadFromTheirFirst44Bytes) {
  // Made with Python's zlib: an offset request of 60 bytes whose payload
  // words are 1..11, and an image-information request of 20 bytes.
  const std::vector<uint8_t> long_frame = Hex(
      "050000000d0c0b0a3c0000000d3aa19b0100000002000000030000000400000005000000060000000700000008"
      "000000090000000a0000000b000000");
  pw::Result<dfu_frame_record> record = parse_dfu_frame(long_frame.data(), long_frame.size());
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->type, static_cast<uint32_t>(IMG_OFFSET_REQ));
  EXPECT_EQ(record->length, 60u);
  for (size_t i = 0; i < kDfuRecordWords; ++i) EXPECT_EQ(record->payload[i], i + 1);

  const std::vector<uint8_t> short_frame = Hex("030000000d0c0b0a14000000397eb33c02000000");
  record = parse_dfu_frame(short_frame.data(), short_frame.size());
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->type, static_cast<uint32_t>(IMG_INFO_REQ));
  EXPECT_EQ(record->payload[0], 2u);
  for (size_t i = 1; i < kDfuRecordWords; ++i) EXPECT_EQ(record->payload[i], 0u);
}

TEST(DfuFrameTest, DamagedFramesAreDropped) {
  const std::vector<uint8_t> good = Hex("030000000d0c0b0a14000000397eb33c02000000");
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t size;
    pw::Status status;
  } cases[] = {
      {"payload bit flipped (CRC)", 16, 0x03, good.size(), pw::Status::DataLoss()},
      {"CRC changed", 12, 0x38, good.size(), pw::Status::DataLoss()},
      {"magic", 4, 0x0E, good.size(), pw::Status::InvalidArgument()},
      {"length beyond the bytes", 8, 0x18, good.size(), pw::Status::InvalidArgument()},
      {"length below the header", 8, 0x0C, good.size(), pw::Status::InvalidArgument()},
      {"cut short", 0, 0x03, 18, pw::Status::InvalidArgument()},
      {"header only, cut", 0, 0x03, 12, pw::Status::InvalidArgument()},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = good;
    frame[c.at] = c.value;
    EXPECT_EQ(parse_dfu_frame(frame.data(), c.size).status(), c.status) << c.what;
  }
  // A claim of a whole GiB is refused whatever the buffer holds.
  std::vector<uint8_t> claim = good;
  dfu_write_le32(&claim[8], 1u << 30);
  EXPECT_EQ(parse_dfu_frame(claim.data(), claim.size()).status(), pw::Status::InvalidArgument());
}

}  // namespace
