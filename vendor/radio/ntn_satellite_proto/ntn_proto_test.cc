// The satellite protocol's byte form: what the service on the other side of
// sendBlob reads and writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ntn_satellite_sdk.pb.h"

namespace {

using namespace NtnSatelliteSdkProto;

std::vector<uint8_t> Bytes(const google::protobuf::MessageLite& message) {
  std::string out;
  EXPECT_TRUE(message.SerializeToString(&out));
  return {out.begin(), out.end()};
}

TEST(NtnProtoTest, RequestEnvelopesEncodeAsTheServiceReadsThem) {
  struct Case {
    const char* name;
    ReqMsg message;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    ReqMsg m;
    // Zero is the default and is not written, yet the member itself is: tag 0x0A (field 1,
    // length-delimited) with length 0.
    m.mutable_register_msg()->set_transaction_id(0);
    cases.push_back({"register with tid 0", m, {0x0A, 0x00}});
  }
  {
    ReqMsg m;
    // Calling the mutable accessor is enough to select the member, even with no field set.
    m.mutable_request_capabilities_msg();
    cases.push_back({"capabilities", m, {0x22, 0x00}});
  }
  {
    ReqMsg m;
    // 0x4A is field 9, length-delimited. Its 9 bytes are the id (08 05), the text (12 03 and three
    // letters) and the priority (18 01).
    SendSatelliteMessage* send = m.mutable_send_message_msg();
    send->set_transaction_id(5);
    send->set_message("abc");
    send->set_priority(SATELLITE_PRIORITY_TYPE_EMERGENCY);
    cases.push_back(
        {"send message", m, {0x4A, 0x09, 0x08, 0x05, 0x12, 0x03, 0x61, 0x62, 0x63, 0x18, 0x01}});
  }
  {
    ReqMsg m;
    // Field 18 gives tag 18 * 8 + 2 = 146, which exceeds 127 and takes two bytes, 92 01. The id
    // 300 is 2 * 128 + 44, so it becomes AC 02.
    m.mutable_resume_request_msg()->set_transaction_id(300);
    cases.push_back({"resume (field 18)", m, {0x92, 0x01, 0x03, 0x08, 0xAC, 0x02}});
  }
  cases.push_back({"no member", ReqMsg(), {}});
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.message), c.bytes) << c.name;
  }
}

TEST(NtnProtoTest, SelectionSpecifierPacksItsLists) {
  SatelliteSystemSelectionSpecifiers specifier;
  specifier.set_selector("");
  specifier.add_values_2(1);
  specifier.add_values_2(300);
  // Packed form: one tag (0x1A, field 3) and one length cover both values, 01 and AC 02, instead
  // of a tag for each.
  EXPECT_EQ(Bytes(specifier), (std::vector<uint8_t>{0x1A, 0x03, 0x01, 0xAC, 0x02}));

  SatelliteSystemSelectionSpecifiers back;
  std::string wire = specifier.SerializeAsString();
  ASSERT_TRUE(back.ParseFromString(wire));
  // Fatal on mismatch, since values_2(1) below needs two elements.
  ASSERT_EQ(back.values_2_size(), 2);
  EXPECT_EQ(back.values_2(1), 300u);
  EXPECT_EQ(back.values_1_size(), 0);
}

TEST(NtnProtoTest, ValuesAndFieldsOutsideTheSchemaSurviveAReEncode) {
  // transaction_status_msg {transaction_id: 7, sat_status: 99}, then field 30
  // (varint 1) that this schema does not know.
  const std::string wire("\x2A\x04\x08\x07\x10\x63\xF0\x01\x01", 9);
  RespMsg reply;
  ASSERT_TRUE(reply.ParseFromString(wire));
  ASSERT_EQ(reply.msg_type_case(), RespMsg::kTransactionStatusMsg);
  EXPECT_EQ(static_cast<int>(reply.transaction_status_msg().sat_status()), 99);
  // Unknown fields are written after the known ones, so the bytes match because field 30 already
  // comes last in the input.
  EXPECT_EQ(reply.SerializeAsString(), wire);
}

TEST(NtnProtoTest, MalformedBlobsAreRefused) {
  // In turn: a length of 5 with one byte following, a tag varint that does not end, and a correct
  // length whose inner varint is cut off.
  for (const std::string& wire : {std::string("\x2A\x05\x08", 3), std::string("\xFF", 1),
                                  std::string("\x2A\x02\x08\xFF", 4)}) {
    RespMsg reply;
    EXPECT_FALSE(reply.ParseFromString(wire)) << wire.size();
  }
}

TEST(NtnProtoTest, EnumerationNamesAndParsing) {
  EXPECT_EQ(SatelliteStatus_Name(SATELLITE_STATUS_NOT_AUTHORIZED),
            "SATELLITE_STATUS_NOT_AUTHORIZED");
  // For a number without an enumerator, the generated name function returns an empty string.
  EXPECT_EQ(SatelliteStatus_Name(static_cast<SatelliteStatus>(14)), "");
  EXPECT_EQ(SatelliteDeviceHoldPosition_Name(SATELLITE_DEVICE_POSITION_PORTRAIT),
            "SATELLITE_DEVICE_POSITION_PORTRAIT");

  // Starts from another enumerator, so the result has to come from the parse. Names are matched
  // letter for letter, so the string must keep the schema's spelling.
  SatellitePositionFixReqCause cause = SATELLITE_GNSS_POSITION_FIX_REQ_CAUSE_NORMAL;
  EXPECT_TRUE(
      SatellitePositionFixReqCause_Parse("SATELLITE_GNSS_POSITION_FIX_REQ_CAUSE_UNKOWN", &cause));
  EXPECT_EQ(cause, 0);
  SatelliteStatus status = SATELLITE_STATUS_SUCCESS;
  // A failed parse leaves the output variable as it was.
  EXPECT_FALSE(SatelliteStatus_Parse("SATELLITE_STATUS_UNKNOWN", &status));
  EXPECT_EQ(status, SATELLITE_STATUS_SUCCESS);
}

}  // namespace
