// wear_comms_ap_client: the application processor's side of the wear-comms
// offload, as the companion service and its developer utility speak to the
// MCU. It keeps the "Bluetooth" data link ("/dev/pellak_bt") and the
// sensor framework's first link channel ("/dev/pellak", server "ChreMsg")
// open while it runs and takes one command a line on standard input:
//
//   endpoint NAME NUMBER   the phone's endpoint NAME has id number NUMBER
//                          (lookups from the MCU are answered from these)
//   bluetooth              the Bluetooth stack's bring-up: PrepareTransport,
//                          PowerControl (on), then LE_Read_Buffer_Size, whose
//                          answer the offload's proxy reads for its credits
//   init                   OffloadInit
//   start SESSION CHALLENGE REPLY
//                          StartChannelOffload with the phone's challenge
//                          and the reply it must give (text, at most 64 bytes)
//   socket ID HANDLE LOCAL_CID REMOTE_CID MTU MPS CREDITS
//                          the host's socket-open request for an LE
//                          credit-based channel, offloaded to the wear-comms
//                          service (both directions with MTU, MPS, CREDITS)
//   send-test COUNT SIZE INTERVAL_MS
//                          the utility starts the test nanoapp's request
//                          session to the phone's echo endpoint
//   quit
//
// Numbers are decimal or 0x-hexadecimal. Every control message comes from
// host endpoint 0x0031, the utility's from 0x9027. What the MCU sends is
// printed as it arrives, one line each:
//   event init_response result=N
//   event status_update session=0xN status=CONNECTED (or the status's name)
//   event endpoints_update NAME... (the MCU's local endpoints)
//   event lookup_request NAME... (N known), answered with the known endpoints
//   socket_open_response id=N success=0|1 reason=TEXT
// Each command ends with "ok COMMAND" or "failed COMMAND: why". Waits are
// bounded on the wall clock; the program exits 0 at "quit" or the end of
// its input.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "blocking_data_link.h"
#include "chre_msg_client.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "nanoapp_cli_util.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "testing/wire.h"
#include "vek/shared/nanoapp_ids.h"
#include "wcomms.pb.h"

namespace {

using namespace std::chrono_literals;
using namespace vek::e2e::chremsg;
namespace wire = vek::mf_services::wear_comms_offload::testing;
using vek::e2e::BlockingLink;
using vek::shared::data_link::VekDataLink;

constexpr uint64_t kWearCommsAppId = vek::nanoapp_ids::kWearCommsOffload;
constexpr uint32_t kControlType = 1;  // control messages to the service
constexpr uint64_t kTestAppId = vek::nanoapp_ids::kWearCommsOffloadTest;
constexpr uint32_t kCliType = 0x9027;
constexpr uint16_t kControlEndpoint = 0x0031;
constexpr uint16_t kUtilityEndpoint = 0x9027;
// The wear-comms service's endpoint id at the socket manager: "Norv" and
// the service's number.
constexpr int64_t kWearCommsSocketEndpoint =
    static_cast<int64_t>(vek::nanoapp_ids::kWearCommsOffload);
constexpr size_t kMaxSecretBytes = 64;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

// A number within [0, max], decimal or 0x-hexadecimal.
std::optional<uint64_t> Number(const std::string& text, uint64_t max) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || value > max) return std::nullopt;
  return value;
}

const char* StatusName(wcomms_OffloadStatus status) {
  switch (status) {
    case wcomms_OffloadStatus_OFFLOAD_STATUS_CONNECTED:
      return "CONNECTED";
    case wcomms_OffloadStatus_OFFLOAD_STATUS_PASSTHROUGH:
      return "PASSTHROUGH";
    case wcomms_OffloadStatus_OFFLOAD_STATUS_ERROR:
      return "ERROR";
    case wcomms_OffloadStatus_OFFLOAD_STATUS_START_OFFLOAD_RESPONSE:
      return "START_OFFLOAD_RESPONSE";
    case wcomms_OffloadStatus_OFFLOAD_STATUS_DISCONNECTED:
      return "DISCONNECTED";
    case wcomms_OffloadStatus_OFFLOAD_STATUS_STOP_OFFLOAD_RESPONSE:
      return "STOP_OFFLOAD_RESPONSE";
    default:
      return "UNSPECIFIED";
  }
}

// The "Bluetooth" link's messages: {command, packet id, arg1, arg2} in
// little-endian words, then the H4 packet.
std::string BluetoothMessage(std::vector<uint32_t> words, const std::vector<uint8_t>& packet = {}) {
  std::string bytes;
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
  bytes.append(packet.begin(), packet.end());
  return bytes;
}

bool CollectEndpointNames(pb_istream_t* stream, const pb_field_t*, void** arg) {
  wcomms_CommsEndpoint endpoint = wcomms_CommsEndpoint_init_zero;
  if (!pb_decode(stream, wcomms_CommsEndpoint_fields, &endpoint)) return false;
  static_cast<std::vector<std::string>*>(*arg)->emplace_back(endpoint.id);
  return true;
}

// Decodes a delimited message whose `endpoints` field lists endpoints, keeping
// their ids in `names`.
template <typename Message>
bool DecodeEndpointNames(pb_istream_t& stream, const pb_msgdesc_t* fields, Message& message,
                         std::vector<std::string>& names) {
  message.endpoints.funcs.decode = CollectEndpointNames;
  message.endpoints.arg = &names;
  return pb_decode_ex(&stream, fields, &message, PB_DECODE_DELIMITED);
}

class Client {
 public:
  bool Open() {
    chre_ = OpenChreMsg(inbox_, &server_);
    if (chre_ == nullptr) return false;
    const bool sent = Send(*chre_, server_, "hub-info",
                           HostRequest(fbs::ChreMessage::HubInfoRequest,
                                       [](auto& b) { return fbs::CreateHubInfoRequest(b); }));
    Bytes reply;
    if (!sent || !inbox_.Next(fbs::ChreMessage::HubInfoResponse, &reply, 30s)) {
      Say("no hub info");
      return false;
    }
    hub_id_ = fbs::GetMessageContainer(reply.data())->message_as_HubInfoResponse()->platform_id();
    Say("hub 0x%llx", static_cast<unsigned long long>(hub_id_));
    return true;
  }

  void Close() {
    if (bluetooth_ != nullptr) bluetooth_->Close();
  }

  // One command line; false at "quit".
  bool Run(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return true;
    const std::string& command = words[0];
    std::string why;
    if (command == "quit") return false;
    if (command == "endpoint") {
      why = Endpoint(words);
    } else if (command == "bluetooth") {
      why = Bluetooth();
    } else if (command == "init") {
      why = Control(wire::InitControl());
    } else if (command == "start") {
      why = Start(words);
    } else if (command == "socket") {
      why = Socket(words);
    } else if (command == "send-test") {
      why = SendTest(words);
    } else {
      why = "unknown command";
    }
    if (why.empty()) {
      Say("ok %s", command.c_str());
    } else {
      Say("failed %s: %s", command.c_str(), why.c_str());
    }
    return true;
  }

  // Prints (and answers) what the MCU sent.
  void Drain() {
    Bytes message;
    while (inbox_.NextAny(&message, 0ms)) Handle(message);
  }

 private:
  std::string Endpoint(const std::vector<std::string>& words) {
    if (words.size() != 3 || words[1].size() >= sizeof(wcomms_CommsEndpoint{}.id)) {
      return "usage: endpoint NAME NUMBER";
    }
    const std::optional<uint64_t> number = Number(words[2], 0xFFFFFFFF);
    if (!number.has_value()) return "bad number";
    endpoints_[words[1]] = static_cast<uint32_t>(*number);
    return "";
  }

  std::string Bluetooth() {
    if (bluetooth_ == nullptr) {
      link_ = vek::shared::data_link::CreateVekDataLink(VekDataLink::kBluetooth);
      bluetooth_ = std::make_unique<BlockingLink>(*link_);
      if (!bluetooth_->Open(30s)) {
        bluetooth_.reset();
        link_.reset();
        return "the Bluetooth link did not connect";
      }
    }
    const std::vector<uint8_t> le_read_buffer_size = {0x01, 0x02, 0x20, 0x00};
    if (!bluetooth_->Send(BluetoothMessage({/*PrepareTransport*/ 0, 1, 1})) ||
        !bluetooth_->Send(BluetoothMessage({/*PowerControl*/ 1, 2, 1, 1})) ||
        !bluetooth_->Send(BluetoothMessage(
            {/*SendHci*/ 4, 3, /*is_command=*/1, static_cast<uint32_t>(le_read_buffer_size.size())},
            le_read_buffer_size))) {
      return "not sent";
    }
    // The answer: words type + 3, packet id, length, then Command Complete
    // (0E len credits opcode status ...). Other packets before it are skipped.
    for (int packets = 0; packets < 16; ++packets) {
      const std::optional<std::string> answer = bluetooth_->Receive();
      if (!answer.has_value()) return "no answer to LE_Read_Buffer_Size";
      if (answer->size() >= 12 + 6 && static_cast<uint8_t>((*answer)[12]) == 0x0E &&
          static_cast<uint8_t>((*answer)[15]) == 0x02 &&
          static_cast<uint8_t>((*answer)[16]) == 0x20) {
        const uint8_t status = static_cast<uint8_t>((*answer)[17]);
        Say("le_read_buffer_size status=%u", status);
        return status == 0 ? "" : "LE_Read_Buffer_Size failed";
      }
    }
    return "no Command Complete for LE_Read_Buffer_Size";
  }

  std::string Control(const Bytes& message) {
    if (message.empty()) return "cannot encode";
    return SendToNanoapp(*chre_, server_, "control", kWearCommsAppId, kControlType,
                         kControlEndpoint, message)
               ? ""
               : "not acknowledged";
  }

  std::string Start(const std::vector<std::string>& words) {
    if (words.size() != 4) return "usage: start SESSION CHALLENGE REPLY";
    const std::optional<uint64_t> session = Number(words[1], UINT64_MAX);
    if (!session.has_value()) return "bad session id";
    if (words[2].size() > kMaxSecretBytes || words[3].size() > kMaxSecretBytes) {
      return "challenge or reply longer than 64 bytes";
    }
    const Bytes challenge(words[2].begin(), words[2].end());
    const Bytes reply(words[3].begin(), words[3].end());
    return Control(wire::StartControl(*session, &challenge, &reply));
  }

  std::string Socket(const std::vector<std::string>& words) {
    if (words.size() != 8) return "usage: socket ID HANDLE LOCAL_CID REMOTE_CID MTU MPS CREDITS";
    std::vector<uint64_t> values;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::optional<uint64_t> value = Number(words[i], i == 1 ? INT64_MAX : 0xFFFF);
      if (!value.has_value()) return "bad number " + words[i];
      values.push_back(*value);
    }
    const auto socket_id = static_cast<int64_t>(values[0]);
    const auto as_int = [&](size_t i) { return static_cast<int32_t>(values[i]); };
    const bool sent = Send(
        *chre_, server_, "socket-open", HostRequest(fbs::ChreMessage::BtSocketOpen, [&](auto& b) {
          const auto channel = fbs::CreateLeCocChannelInfo(
              b, /*localCid=*/as_int(2), /*remoteCid=*/as_int(3), /*psm=*/0,
              /*localMtu=*/as_int(4), /*remoteMtu=*/as_int(4), /*localMps=*/as_int(5),
              /*remoteMps=*/as_int(5), /*initialRxCredits=*/as_int(6),
              /*initialTxCredits=*/as_int(6));
          const std::string name = "wear-comms";
          return fbs::CreateBtSocketOpen(
              b, socket_id,
              b.CreateVector(reinterpret_cast<const int8_t*>(name.data()), name.size()), as_int(1),
              fbs::ChannelInfo::LeCocChannelInfo, channel.Union(), static_cast<int64_t>(hub_id_),
              kWearCommsSocketEndpoint);
        }));
    return sent ? "" : "not acknowledged";
  }

  std::string SendTest(const std::vector<std::string>& words) {
    if (words.size() != 4) return "usage: send-test COUNT SIZE INTERVAL_MS";
    const std::optional<uint64_t> count = Number(words[1], 0xFFFFFFFF);
    const std::optional<uint64_t> size = Number(words[2], 0xFFFFFFFF);
    const std::optional<uint64_t> interval = Number(words[3], 0xFFFFFFFF);
    if (!count.has_value() || !size.has_value() || !interval.has_value()) return "bad number";
    nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
    request.which_request = nanoapp_cli_util_Request_wear_comms_test_nanoapp_request_tag;
    auto& inner = request.request.wear_comms_test_nanoapp_request;
    inner.which_request = nanoapp_cli_util_WearCommsTestNanoappRequest_send_configure_tag;
    auto& configure = inner.request.send_configure;
    configure.has_mode = configure.has_start = configure.has_packet_count = true;
    configure.has_packet_size = configure.has_interval_ms = true;
    configure.mode = nanoapp_cli_util_WearCommsTestNanoappRequest_SendConfigure_Mode_MODE_REQUESTS;
    configure.start = true;
    configure.packet_count = static_cast<uint32_t>(*count);
    configure.packet_size = static_cast<uint32_t>(*size);
    configure.interval_ms = *interval;
    Bytes encoded(256);
    pb_ostream_t stream = pb_ostream_from_buffer(encoded.data(), encoded.size());
    if (!pb_encode(&stream, nanoapp_cli_util_Request_fields, &request)) return "cannot encode";
    encoded.resize(stream.bytes_written);
    return SendToNanoapp(*chre_, server_, "send-test", kTestAppId, kCliType, kUtilityEndpoint,
                         encoded)
               ? ""
               : "not acknowledged";
  }

  void Handle(const Bytes& bytes) {
    const auto* container = fbs::GetMessageContainer(bytes.data());
    if (container->message_type() == fbs::ChreMessage::BtSocketOpenResponse) {
      const auto* response = container->message_as_BtSocketOpenResponse();
      const auto* reason = response->reason();
      Say("socket_open_response id=%lld success=%d reason=%s",
          static_cast<long long>(response->socketId()),
          response->status() == fbs::BtSocketOpenStatus::SUCCESS,
          reason != nullptr
              ? std::string(reinterpret_cast<const char*>(reason->data()),
                            strnlen(reinterpret_cast<const char*>(reason->data()), reason->size()))
                    .c_str()
              : "");
      return;
    }
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) return;
    const auto* message = container->message_as_NanoappMessage();
    if (message->app_id() != kWearCommsAppId || message->message() == nullptr) return;
    if (message->host_endpoint() != kControlEndpoint) {
      Say("event to another endpoint 0x%x", static_cast<unsigned>(message->host_endpoint()));
      return;
    }
    // One member of OffloadEventMessage, read by its tag so that the
    // lookup request's repeated endpoints reach their callback.
    pb_istream_t stream =
        pb_istream_from_buffer(message->message()->data(), message->message()->size());
    pb_wire_type_t wire_type;
    uint32_t member = 0;
    bool eof = false;
    if (!pb_decode_tag(&stream, &wire_type, &member, &eof) || wire_type != PB_WT_STRING) {
      Say("event unreadable (type %u)", static_cast<unsigned>(message->message_type()));
      return;
    }
    if (member != message->message_type()) {
      Say("event of type %u holds member %u", static_cast<unsigned>(message->message_type()),
          static_cast<unsigned>(member));
    }
    bool read = false;
    switch (member) {
      case wcomms_OffloadEventMessage_init_response_tag: {
        wcomms_OffloadInitResponse response = wcomms_OffloadInitResponse_init_zero;
        read = pb_decode_ex(&stream, wcomms_OffloadInitResponse_fields, &response,
                            PB_DECODE_DELIMITED);
        if (read) Say("event init_response result=%d", static_cast<int>(response.result));
        break;
      }
      case wcomms_OffloadEventMessage_status_update_tag: {
        wcomms_OffloadStatusUpdate update = wcomms_OffloadStatusUpdate_init_zero;
        read =
            pb_decode_ex(&stream, wcomms_OffloadStatusUpdate_fields, &update, PB_DECODE_DELIMITED);
        if (read) {
          Say("event status_update session=0x%llx status=%s",
              static_cast<unsigned long long>(update.session_id), StatusName(update.status));
        }
        break;
      }
      case wcomms_OffloadEventMessage_endpoint_lookup_request_tag: {
        std::vector<std::string> names;
        wcomms_EndpointLookupRequest request = wcomms_EndpointLookupRequest_init_zero;
        read = DecodeEndpointNames(stream, wcomms_EndpointLookupRequest_fields, request, names);
        if (read) AnswerLookup(names);
        break;
      }
      case wcomms_OffloadEventMessage_endpoints_update_tag: {
        std::vector<std::string> names;
        wcomms_OffloadEndpointsUpdate update = wcomms_OffloadEndpointsUpdate_init_zero;
        read = DecodeEndpointNames(stream, wcomms_OffloadEndpointsUpdate_fields, update, names);
        std::string list;
        for (const std::string& name : names) list += " " + name;
        if (read) Say("event endpoints_update%s", list.c_str());
        break;
      }
      default:
        read = true;
        Say("event of member %u", static_cast<unsigned>(member));
    }
    if (!read)
      Say("event of member %u unreadable: %s", static_cast<unsigned>(member),
          PB_GET_ERROR(&stream));
  }

  void AnswerLookup(const std::vector<std::string>& names) {
    std::string list;
    std::vector<wire::FoundEndpoint> found;
    for (const std::string& name : names) {
      list += " " + name;
      const auto known = endpoints_.find(name);
      if (known != endpoints_.end()) found.push_back({known->first.c_str(), known->second});
    }
    Say("event lookup_request%s (%zu known)", list.c_str(), found.size());
    const std::string why = Control(wire::LookupResponseControl(found));
    if (!why.empty()) Say("lookup answer %s", why.c_str());
  }

  Inbox inbox_;
  int32_t server_ = 0;
  std::unique_ptr<ChannelClient> chre_;
  uint64_t hub_id_ = 0;
  std::unique_ptr<vek::shared::data_link::DataLink> link_;
  std::unique_ptr<BlockingLink> bluetooth_;
  std::map<std::string, uint32_t> endpoints_;
};

}  // namespace

int main() {
  Client client;
  if (!client.Open()) return 1;
  Say("ready");
  std::string pending;
  bool running = true;
  while (running) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 50) > 0) {
      char buffer[512];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        running = client.Run(line);
        client.Drain();
      }
    }
    client.Drain();
  }
  client.Close();
  return 0;
}
