#include "ovmi_tlv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data_filter_service_v01.h"
#include "ovmi_client.h"

namespace {

using ovmi::tlv::Kind;
using Bytes = std::vector<uint8_t>;

// A set-option indication for handle 85779 (0x00014F13), encapsulation on.
const Bytes kSetOption = {0x01, 0x04, 0x00, 0x13, 0x4F, 0x01, 0x00, 0x10, 0x01, 0x00, 0x01};

TEST(OvmiTlvTest, SetOptionHasItsWireForm) {
  dfs_remote_socket_set_option_ind_msg_v01 option{};
  option.socket_handle = 85779;
  option.is_udp_encaps_valid = 1;
  option.is_udp_encaps = 1;
  Bytes wire;
  ASSERT_TRUE(ovmi::tlv::encode(0x35, Kind::kIndication, &option, sizeof(option), wire));
  EXPECT_EQ(wire, kSetOption);

  // Absent flag: the optional TLV is left out.
  option.is_udp_encaps_valid = 0;
  ASSERT_TRUE(ovmi::tlv::encode(0x35, Kind::kIndication, &option, sizeof(option), wire));
  EXPECT_EQ(wire, Bytes(kSetOption.begin(), kSetOption.begin() + 7));
}

TEST(OvmiTlvTest, RequestIndicationDecodesInAnyOrderSkippingUnknownTypes) {
  // Port range first, an unknown optional TLV 0x20, then the socket list
  // (two entries) and the identifier 7.
  const Bytes wire = {0x11, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x9C, 0x4A,
                      0x9C,                          // adjacent, 40000-40010
                      0x20, 0x02, 0x00, 0xAA, 0xBB,  // unknown
                      0x01, 0x15, 0x00, 0x02,        // two sockets
                      0x04, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00,  // IPv4 UDP any
                      0x06, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xC4, 0x13,  // IPv6 TCP 5060
                      0x10, 0x02, 0x00, 0x07, 0x00};
  dfs_remote_socket_request_ind_msg_v01 request;
  ASSERT_TRUE(ovmi::tlv::decode(0x32, Kind::kIndication, wire.data(), wire.size(), &request,
                                sizeof(request)));
  EXPECT_EQ(request.socket_info_len, 2u);
  EXPECT_EQ(request.socket_info[0].ip_family, 4u);
  EXPECT_EQ(request.socket_info[0].xport_prot, 17u);
  EXPECT_EQ(request.socket_info[0].port_no, 0);
  EXPECT_EQ(request.socket_info[1].ip_family, 6u);
  EXPECT_EQ(request.socket_info[1].xport_prot, 6u);
  EXPECT_EQ(request.socket_info[1].port_no, 5060);
  EXPECT_EQ(request.identifier_valid, 1);
  EXPECT_EQ(request.identifier, 7);
  EXPECT_EQ(request.port_range_valid, 1);
  EXPECT_EQ(request.port_range.port_property, 1u);
  EXPECT_EQ(request.port_range.min_port, 40000);
  EXPECT_EQ(request.port_range.max_port, 40010);

  // Encoded again and decoded, the record is the same.
  Bytes again;
  ASSERT_TRUE(ovmi::tlv::encode(0x32, Kind::kIndication, &request, sizeof(request), again));
  dfs_remote_socket_request_ind_msg_v01 back;
  ASSERT_TRUE(
      ovmi::tlv::decode(0x32, Kind::kIndication, again.data(), again.size(), &back, sizeof(back)));
  EXPECT_EQ(std::memcmp(&back, &request, sizeof(back)), 0);
}

TEST(OvmiTlvTest, MalformedMessagesAreRefusedAndLeaveAZeroRecord) {
  struct Case {
    const char* what;
    Bytes wire;
  };
  const Case cases[] = {
      {"truncated header", {0x01, 0x04}},
      {"length past the end", {0x01, 0x05, 0x00, 0x13, 0x4F, 0x01, 0x00}},
      {"repeated TLV", {0x01, 0x04, 0x00, 1, 0, 0, 0, 0x01, 0x04, 0x00, 2, 0, 0, 0}},
      {"mandatory handle missing", {0x10, 0x01, 0x00, 0x01}},
      {"value too short", {0x01, 0x03, 0x00, 0x13, 0x4F, 0x01}},
      {"value too long", {0x01, 0x05, 0x00, 0x13, 0x4F, 0x01, 0x00, 0x00}},
      {"flag too long", {0x01, 0x04, 0x00, 1, 0, 0, 0, 0x10, 0x02, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    dfs_remote_socket_set_option_ind_msg_v01 option;
    std::memset(&option, 0xFF, sizeof(option));
    EXPECT_FALSE(ovmi::tlv::decode(0x35, Kind::kIndication, c.wire.data(), c.wire.size(), &option,
                                   sizeof(option)))
        << c.what;
    const dfs_remote_socket_set_option_ind_msg_v01 zero{};
    EXPECT_EQ(std::memcmp(&option, &zero, sizeof(option)), 0) << c.what;
  }

  // A list whose count promises more elements than its value holds.
  const Bytes shortList = {0x10, 0x05, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00};
  dfs_remote_socket_release_ind_msg_v01 release;
  EXPECT_FALSE(ovmi::tlv::decode(0x34, Kind::kIndication, shortList.data(), shortList.size(),
                                 &release, sizeof(release)));
  // Unknown messages and records of another size.
  EXPECT_FALSE(ovmi::tlv::decode(0x99, Kind::kIndication, kSetOption.data(), kSetOption.size(),
                                 &release, sizeof(release)));
  EXPECT_FALSE(ovmi::tlv::decode(0x35, Kind::kIndication, kSetOption.data(), kSetOption.size(),
                                 &release, sizeof(release)));
  // A release without its list is a valid message that holds nothing.
  ASSERT_TRUE(ovmi::tlv::decode(0x34, Kind::kIndication, nullptr, 0, &release, sizeof(release)));
  EXPECT_EQ(release.socket_handles_valid, 0);
}

TEST(OvmiTlvTest, EncodingRefusesListsBeyondTheirCapacity) {
  auto request = std::make_unique<dfs_remote_socket_allocated_req_msg_v01>();
  std::memset(request.get(), 0, sizeof(*request));
  request->socket_list_len = 256;
  Bytes wire;
  EXPECT_FALSE(ovmi::tlv::encode(0x33, Kind::kRequest, request.get(), sizeof(*request), wire));
  EXPECT_TRUE(wire.empty());
  // The full list of 255 fits in one message.
  request->socket_list_len = 255;
  ASSERT_TRUE(ovmi::tlv::encode(0x33, Kind::kRequest, request.get(), sizeof(*request), wire));
  EXPECT_EQ(wire.size(), 3u + 1u + 255u * 19u);
}

TEST(OvmiTlvTest, ClientRequestsAndIndicationsTravelEncoded) {
  uint32_t handle = 0;
  dfs_bind_client_req_msg_v01 bound{};
  ovmi::testing::registerService(
      DFS_SERVICE_ID_V01,
      [&](unsigned int id, const uint8_t* req, unsigned int len, Bytes& resp) {
        EXPECT_TRUE(ovmi::tlv::decode(id, Kind::kRequest, req, len, &bound, sizeof(bound)));
        resp = {0x02, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00};
        return 0;
      },
      [](unsigned int, const uint8_t*, unsigned int) { return 0; });
  ovmi_idl_service_object dfs{6, 1, 16, DFS_SERVICE_ID_V01, 39281, 29, 29, 10};
  ovmi_client_type client = nullptr;
  ovmi_client_os_params params{};
  ASSERT_EQ(ovmi_client_init_instance(
                &dfs, 0xFFFF,
                [](ovmi_client_type c, unsigned int id, void* buf, unsigned int len, void* data) {
                  dfs_remote_socket_set_option_ind_msg_v01 option;
                  if (ovmi_client_message_decode(c, OVMI_IDL_INDICATION, id, buf, len, &option,
                                                 sizeof(option)) == 0) {
                    *static_cast<uint32_t*>(data) = option.socket_handle;
                  }
                },
                &handle, &params, 10000, &client),
            0);
  dfs_bind_client_req_msg_v01 bind{};
  bind.tlv13_valid = 1;
  bind.tlv13 = 1;
  dfs_simple_resp_msg_v01 answer{};
  EXPECT_EQ(ovmi_client_send_msg_sync(client, OVMI_DFS_BIND_CLIENT_REQ_V01, &bind, sizeof(bind),
                                      &answer, sizeof(answer), 10000),
            0);
  EXPECT_EQ(bound.tlv13_valid, 1);
  EXPECT_EQ(bound.tlv12_valid, 0);
  EXPECT_EQ(answer.resp.result, 1u);
  EXPECT_EQ(answer.resp.error, 41u);

  EXPECT_EQ(ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x35, kSetOption.data(),
                                    static_cast<unsigned>(kSetOption.size())),
            1);
  EXPECT_EQ(handle, 85779u);
  ovmi_client_release(client);
  ovmi::testing::unregisterService(DFS_SERVICE_ID_V01);
}

}  // namespace
