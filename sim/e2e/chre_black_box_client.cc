// chre_black_box_client: the application processor's side of the black-box
// exchange. It opens the sensor framework's first link channel, finds
// "ChreMsg" and sends the black-box nanoapp a snapshot request (id 5) and a
// fragment request (fragments 0 to 2) as host-protocol nanoapp messages.
// It reads the 68-byte snapshot reply, the fragments and the 8-byte echo
// with its own little-endian reader and prints one line for each; exit
// status 0 when every reply came and read well.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "chre_msg_client.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

using namespace vek::e2e::chremsg;

constexpr uint64_t kBlackBoxAppId = vek::nanoapp_ids::kBlackBox;
constexpr uint16_t kEndpoint = 0x0042;
constexpr uint32_t kSnapshotRequest = 1, kSnapshotReply = 2, kGetFragmentRequest = 3,
                   kGetFragmentReply = 4, kFragment = 5;

// Little-endian fields of a reply, read in order.
class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t Read(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      if (at_ >= bytes_.size()) {
        ok_ = false;
        return 0;
      }
      value |= static_cast<uint64_t>(bytes_[at_++]) << (8 * i);
    }
    return value;
  }
  bool ok() const { return ok_; }
  size_t left() const { return bytes_.size() - at_; }

 private:
  const Bytes& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

Bytes U32s(std::initializer_list<uint32_t> values) {
  Bytes bytes;
  for (uint32_t value : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

Bytes ToBlackBox(uint32_t type, const Bytes& payload) {
  return HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
    return fbs::CreateNanoappMessage(b, kBlackBoxAppId, type, kEndpoint, b.CreateVector(payload));
  });
}

// The next message from the black box: its type and payload.
bool NextFromBlackBox(Inbox& inbox, uint32_t* type, Bytes* payload) {
  Bytes bytes;
  while (inbox.Next(fbs::ChreMessage::NanoappMessage, &bytes)) {
    const auto* message = fbs::GetMessageContainer(bytes.data())->message_as_NanoappMessage();
    if (message->app_id() != kBlackBoxAppId) continue;
    *type = message->message_type();
    payload->assign(message->message()->begin(), message->message()->end());
    return true;
  }
  return false;
}

}  // namespace

int main() {
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;

  bool ok = Send(*client, server, "snapshot", ToBlackBox(kSnapshotRequest, U32s({5})));
  uint32_t type = 0;
  Bytes payload;
  if (ok && NextFromBlackBox(inbox, &type, &payload) && type == kSnapshotReply) {
    Reader reader(payload);
    const auto total = static_cast<unsigned>(reader.Read(4));
    const auto cookie = static_cast<unsigned>(reader.Read(1));
    std::printf("snapshot: bytes=%zu fragments=%u cookie=%u sensors=", payload.size(), total,
                cookie);
    for (int i = 0; i < 7; ++i) {
      const auto sensor = static_cast<unsigned>(reader.Read(1));
      reader.Read(8);  // last stored reading
      std::printf("%s%u", i == 0 ? "" : ",", sensor);
    }
    std::printf("\n");
    ok &= reader.ok() && reader.left() == 0;
  } else {
    std::printf("snapshot: no reply\n");
    ok = false;
  }

  ok &= Send(*client, server, "fragments", ToBlackBox(kGetFragmentRequest, U32s({0, 3})));
  for (int i = 0; ok && i < 4; ++i) {
    if (!NextFromBlackBox(inbox, &type, &payload)) {
      std::printf("fragments: reply %d missing\n", i);
      ok = false;
      break;
    }
    Reader reader(payload);
    if (type == kFragment) {
      const auto sensor = static_cast<unsigned>(reader.Read(1));
      const auto cookie = static_cast<unsigned>(reader.Read(1));
      const auto ring = static_cast<unsigned>(reader.Read(4));
      const auto offset = static_cast<unsigned>(reader.Read(4));
      const auto length = static_cast<unsigned>(reader.Read(4));
      std::printf("fragment: sensor=%u cookie=%u ring=%u offset=%u length=%u\n", sensor, cookie,
                  ring, offset, length);
      ok &= reader.ok() && reader.left() == length;
    } else if (type == kGetFragmentReply) {
      const auto first = static_cast<unsigned>(reader.Read(4));
      const auto count = static_cast<unsigned>(reader.Read(4));
      std::printf("echo: first=%u count=%u\n", first, count);
      ok &= reader.ok() && reader.left() == 0 && i == 3;
    } else {
      std::printf("unexpected message type %u\n", static_cast<unsigned>(type));
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
