// Seeds of chre_host_protocol_fuzz: one valid message of every type the hub
// takes from the host, a few it refuses, and the hub's own encodings.
//   chre_host_protocol_fuzz_seeds firmware/chre/platform/shared/fuzz_corpus/host_protocol
#include <string>
#include <vector>

#include "chre/platform/shared/host_protocol_chre.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using chre::HostProtocolChre;
namespace fbs = chre::fbs;

// The builder must already be finished, because GetBufferPointer is valid only then.
vek::fuzz::Seed Bytes(flatbuffers::FlatBufferBuilder& builder) {
  return vek::fuzz::Seed(builder.GetBufferPointer(),
                         builder.GetBufferPointer() + builder.GetSize());
}

// The caller pairs the enum value with the table, as the template does not compare them. The table
// is created in the call's own argument list, so it is complete before finalize runs.
template <typename Table>
vek::fuzz::Seed Container(flatbuffers::FlatBufferBuilder& builder, fbs::ChreMessage type,
                          flatbuffers::Offset<Table> message) {
  HostProtocolChre::finalize(builder, type, message.Union(), /*hostClientId=*/7);
  return Bytes(builder);
}

}  // namespace

int main(int argc, char** argv) {
  // Each block below has a builder of its own, since a finished builder holds exactly one message.
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  {
    flatbuffers::FlatBufferBuilder b;
    const uint8_t payload[] = {1, 2, 3, 4};
    // NanoappMessage is used in both directions, so the hub's own encoder yields a message that
    // the decoder accepts. Its client id is 0, where Container would write 7.
    HostProtocolChre::encodeNanoappMessage(b, 0x476F6F676C000001, 5, 0x40, payload, 4, 0, 0, false,
                                           false, 0);
    writer.Add("nanoapp_message", Bytes(b));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("hub_info_request",
               Container(b, fbs::ChreMessage::HubInfoRequest, fbs::CreateHubInfoRequest(b)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("nanoapp_list_request", Container(b, fbs::ChreMessage::NanoappListRequest,
                                                 fbs::CreateNanoappListRequest(b)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    // Half of a load: 16 bytes sent as fragment 1 of a nanoapp whose total size is given as 32.
    auto binary = b.CreateVector(std::vector<uint8_t>(16, 0x7F));
    auto name = HostProtocolChre::addStringAsByteVector(b, "app.so");
    writer.Add("load_request",
               Container(b, fbs::ChreMessage::LoadNanoappRequest,
                         fbs::CreateLoadNanoappRequest(b, 1, 2, 3, 0x010C0000, binary, 1, 32, name,
                                                       0, false)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("unload_request", Container(b, fbs::ChreMessage::UnloadNanoappRequest,
                                           fbs::CreateUnloadNanoappRequest(b, 1, 2, false)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("debug_dump_request",
               Container(b, fbs::ChreMessage::DebugDumpRequest, fbs::CreateDebugDumpRequest(b)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("setting_change",
               Container(b, fbs::ChreMessage::SettingChangeMessage,
                         fbs::CreateSettingChangeMessage(b, fbs::Setting::BLE_AVAILABLE,
                                                         fbs::SettingState::ENABLED)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    // With both texts present, the decoder copies each one and sets both valid flags. The name is
    // 17 characters and so 18 bytes on the wire.
    auto name = HostProtocolChre::addStringAsByteVector(b, "com.example.watch");
    auto tag = HostProtocolChre::addStringAsByteVector(b, "tag");
    writer.Add("endpoint_connected",
               Container(b, fbs::ChreMessage::HostEndpointConnected,
                         fbs::CreateHostEndpointConnected(b, 0x21, 1, name, tag)));
  }
  {
    // Uses the same endpoint id, 0x21, as the seed that connects one.
    flatbuffers::FlatBufferBuilder b;
    writer.Add("endpoint_disconnected", Container(b, fbs::ChreMessage::HostEndpointDisconnected,
                                                  fbs::CreateHostEndpointDisconnected(b, 0x21)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    auto name = HostProtocolChre::addStringAsByteVector(b, "sock");
    // Every number here fits 16 bits, so the narrowing succeeds and the decoder reaches the open
    // handler. The channel is a table of its own and has to be finished before the open message
    // that refers to it.
    auto channel = fbs::CreateLeCocChannelInfo(b, 0x40, 0x41, 0x80, 512, 512, 100, 100, 10, 10);
    writer.Add(
        "socket_open_le_coc",
        Container(b, fbs::ChreMessage::BtSocketOpen,
                  fbs::CreateBtSocketOpen(b, 9, name, 0x0ABC, fbs::ChannelInfo::LeCocChannelInfo,
                                          channel.Union(), 1, 2)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    // The eight numbers all differ, so each can be recognised in the decoded description.
    auto channel = fbs::CreateRfcommChannelInfo(b, 1, 2, 3, 4, 5, 6, 7, 8, true);
    writer.Add("socket_open_rfcomm",
               Container(b, fbs::ChreMessage::BtSocketOpen,
                         fbs::CreateBtSocketOpen(b, 9, 0, 1, fbs::ChannelInfo::RfcommChannelInfo,
                                                 channel.Union(), 1, 2)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("debug_configuration", Container(b, fbs::ChreMessage::DebugConfiguration,
                                                fbs::CreateDebugConfiguration(b, true)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    // Reports error code 1 for sequence number 3.
    writer.Add("delivery_status", Container(b, fbs::ChreMessage::MessageDeliveryStatus,
                                            fbs::CreateMessageDeliveryStatus(b, 3, 1)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    writer.Add("socket_capabilities_request",
               Container(b, fbs::ChreMessage::BtSocketCapabilitiesRequest,
                         fbs::CreateBtSocketCapabilitiesRequest(b)));
  }
  {
    // Verified, then refused: a nested hub with a union of its own.
    flatbuffers::FlatBufferBuilder b;
    // Built from the inside out: vendor details, then the hub, then the request. The decoder has
    // no case for this type, so it verifies the nested tables and returns false from the default.
    auto vendor = fbs::CreateVendorHubInfo(b, b.CreateVector(std::vector<uint8_t>{'v', 0}), 1);
    auto hub = fbs::CreateMessageHub(b, 5, fbs::MessageHubDetails::VendorHubInfo, vendor.Union());
    writer.Add("register_message_hub", Container(b, fbs::ChreMessage::RegisterMessageHub,
                                                 fbs::CreateRegisterMessageHub(b, hub)));
  }
  {
    flatbuffers::FlatBufferBuilder b;
    // A message that the hub sends and does not take: client 7, success, three data pieces. It
    // verifies and is then refused by type.
    HostProtocolChre::encodeDebugDumpResponse(b, 7, true, 3);
    writer.Add("debug_dump_response", Bytes(b));
  }
  // The writer's result becomes the exit status; 2 is returned above when it cannot be opened.
  return writer.Finish();
}
