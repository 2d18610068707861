// chre_dynamic_client: drives nanoapps loaded at run time from the
// application processor, one step after another on one connection: through
// the context-hub daemon's socket ("/dev/socket/chre") with --daemon, else
// over the sensor framework's first link channel ("/dev/pellak", server
// "ChreMsg"). Each step prints what it saw; the exit status is 0 when every
// step did what it was asked.
//
//   chre_dynamic_client [--daemon] <step>...
//     load:<binary>:<header>     load <binary> in three fragments, with the
//                                fields of its load header file
//                                ("<hex app id> <version> <hex api> <flags>")
//     load:<binary>:<hex app id>:<version>:<hex api>   the same, fields given
//     refused:<binary>:...       the same fields; the hub refuses the load
//     apps                       prints the whole nanoapp list
//     listed:<hex app id>        the nanoapp list holds the app
//     gone:<hex app id>          the list stops holding it (asked again
//                                while it is still there, within 60 s)
//     tick:<hex app id>:<type>   a message of <type> from the app arrives
//     echo:<hex app id>:<text>   the app answers <text> (type 0x5102) with
//                                the same bytes (type 0x5103) to our endpoint
//     unload:<hex app id>        the app is unloaded
//     quiet:<hex app id>:<ms>    no message from the app within <ms>
//     window:<hex app id>:<first ns>:<last ns>   the app answers a window
//                                request (type 0x5201: the two times, 64-bit
//                                little-endian) with the count and means of
//                                its samples in it (type 0x5202)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chre_host/socket_client.h"
#include "chre_msg_client.h"

using namespace vek::e2e::chremsg;

namespace {

constexpr uint16_t kEndpoint = 0x0101;
constexpr uint16_t kBroadcast = 0xFFFF;
constexpr uint32_t kEchoRequest = 0x5102;
constexpr uint32_t kEchoReply = 0x5103;
constexpr uint32_t kWindowRequest = 0x5201;
constexpr uint32_t kWindowReply = 0x5202;

std::vector<std::string> Split(const std::string& step) {
  std::vector<std::string> parts;
  std::stringstream in(step);
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  return parts;
}

uint64_t Hex(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

// The next message of the app (skipping everything else) within `limit`.
const fbs::NanoappMessage* NextFromApp(Inbox& inbox, Bytes* reply, uint64_t app,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !inbox.NextAny(reply, left)) return nullptr;
    const auto* container = fbs::GetMessageContainer(reply->data());
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) continue;
    const auto* message = container->message_as_NanoappMessage();
    if (message->app_id() == app) return message;
  }
}

std::string Text(const fbs::NanoappMessage* message) {
  const auto* bytes = message->message();
  return bytes == nullptr ? std::string() : std::string(bytes->begin(), bytes->end());
}

// The daemon's messages (the hub's, relayed) into the inbox.
class DaemonCallbacks : public android::chre::SocketClient::ICallbacks {
 public:
  explicit DaemonCallbacks(Inbox& inbox) : inbox_(inbox) {}
  void onMessageReceived(const void* data, size_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    inbox_.Add(kChreHostMsgType, Bytes(bytes, bytes + length));
  }

 private:
  Inbox& inbox_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool throughDaemon = argc > 1 && std::string(argv[1]) == "--daemon";
  const int first = throughDaemon ? 2 : 1;
  if (argc <= first) {
    std::printf("usage: chre_dynamic_client [--daemon] <step>...\n");
    return 2;
  }
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client;
  android::chre::SocketClient daemon;
  Sender send;
  if (throughDaemon) {
    daemon.connectInBackground("chre", std::make_shared<DaemonCallbacks>(inbox));
    for (int tries = 0; tries < 200 && !daemon.isConnected(); ++tries) {
      std::this_thread::sleep_for(50ms);  // bounded wait for the connection
    }
    if (!daemon.isConnected()) {
      std::printf("cannot reach the context-hub daemon\n");
      return 1;
    }
    send = [&daemon](const char* what, const Bytes& request) {
      const bool sent = daemon.sendMessage(request.data(), request.size());
      std::printf("sent %s to the daemon: %d\n", what, sent);
      return sent;
    };
  } else {
    client = OpenChreMsg(inbox, &server);
    if (client == nullptr) return 1;
    send = LinkSender(*client, server);
  }

  uint32_t transaction = 100;
  bool ok = true;
  for (int i = first; i < argc && ok; ++i) {
    const std::vector<std::string> step = Split(argv[i]);
    const std::string& verb = step[0];
    std::printf("step %s\n", argv[i]);
    if ((verb == "load" || verb == "refused") && (step.size() == 3 || step.size() == 5)) {
      std::ifstream in(step[1], std::ios::binary);
      const Bytes binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::string id, version, api;
      if (step.size() == 5) {
        id = step[2];
        version = step[3];
        api = step[4];
      } else {
        std::ifstream header(step[2]);
        header >> id >> version >> api;
      }
      if (binary.empty() || api.empty()) {
        std::printf("cannot read %s or %s\n", step[1].c_str(), step[2].c_str());
        return 1;
      }
      bool refused = false;
      ok = LoadNanoapp(send, inbox, binary, Hex(id),
                       static_cast<uint32_t>(std::strtoul(version.c_str(), nullptr, 0)),
                       static_cast<uint32_t>(Hex(api)), ++transaction, /*fragments=*/3, &refused);
      if (verb == "refused") ok = refused;
    } else if (verb == "apps" && step.size() == 1) {
      ok = PrintNanoappList(send, inbox);
    } else if (verb == "listed" && step.size() == 2) {
      ok = NanoappListed(send, inbox, Hex(step[1]));
    } else if (verb == "gone" && step.size() == 2) {
      // Gone only on a list without it (a list that does not come, while
      // the hub is busy, says nothing).
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      bool answered = false;
      bool listed = true;
      while (((listed = NanoappListed(send, inbox, Hex(step[1]), &answered)) || !answered) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);  // asked again, bounded by the deadline
      }
      ok = answered && !listed;
    } else if (verb == "tick" && step.size() == 3) {
      Bytes reply;
      const auto type = static_cast<uint32_t>(std::strtoul(step[2].c_str(), nullptr, 0));
      const fbs::NanoappMessage* message = nullptr;
      while ((message = NextFromApp(inbox, &reply, Hex(step[1]), 20s)) != nullptr &&
             message->message_type() != type) {
      }
      ok = message != nullptr && message->host_endpoint() == kBroadcast;
      if (ok) {
        const std::string bytes = Text(message);
        uint32_t count = 0;
        for (size_t b = 0; b < bytes.size() && b < 4; ++b) {
          count |= uint32_t{static_cast<uint8_t>(bytes[b])} << (8 * b);
        }
        std::printf("tick from app: type=0x%x endpoint=0x%x count=%u\n",
                    static_cast<unsigned>(type), static_cast<unsigned>(message->host_endpoint()),
                    static_cast<unsigned>(count));
      } else {
        std::printf("no tick from app\n");
      }
    } else if (verb == "echo" && step.size() == 3) {
      const Bytes payload(step[2].begin(), step[2].end());
      ok = send("echo", HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                  return fbs::CreateNanoappMessage(b, Hex(step[1]), kEchoRequest, kEndpoint,
                                                   b.CreateVector(payload));
                }));
      Bytes reply;
      const fbs::NanoappMessage* message = nullptr;
      while (ok && (message = NextFromApp(inbox, &reply, Hex(step[1]), 20s)) != nullptr &&
             message->message_type() != kEchoReply) {
      }
      ok = ok && message != nullptr;
      if (ok) {
        std::printf("echo reply: endpoint=0x%x text=%s\n",
                    static_cast<unsigned>(message->host_endpoint()), Text(message).c_str());
      } else {
        std::printf("no echo reply\n");
      }
    } else if (verb == "unload" && step.size() == 2) {
      const uint64_t app = Hex(step[1]);
      const uint32_t txn = ++transaction;
      ok = send("unload", HostRequest(fbs::ChreMessage::UnloadNanoappRequest, [&](auto& b) {
                  return fbs::CreateUnloadNanoappRequest(b, txn, app, false);
                }));
      Bytes reply;
      ok = ok && inbox.Next(fbs::ChreMessage::UnloadNanoappResponse, &reply);
      if (ok) {
        const auto* response =
            fbs::GetMessageContainer(reply.data())->message_as_UnloadNanoappResponse();
        std::printf("unload response: txn=%u success=%d\n",
                    static_cast<unsigned>(response->transaction_id()), response->success());
        ok = response->success();
      }
    } else if (verb == "window" && step.size() == 4) {
      Bytes payload;
      for (const std::string& time : {step[2], step[3]}) {
        const uint64_t ns = std::strtoull(time.c_str(), nullptr, 10);
        for (int b = 0; b < 8; ++b) payload.push_back(static_cast<uint8_t>(ns >> (8 * b)));
      }
      ok = send("window", HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                  return fbs::CreateNanoappMessage(b, Hex(step[1]), kWindowRequest, kEndpoint,
                                                   b.CreateVector(payload));
                }));
      Bytes reply;
      const fbs::NanoappMessage* message = nullptr;
      while (ok && (message = NextFromApp(inbox, &reply, Hex(step[1]), 20s)) != nullptr &&
             message->message_type() != kWindowReply) {
      }
      // count, padding, oldest, newest, first, last (64-bit), x, y, z (floats).
      const std::string bytes = ok && message != nullptr ? Text(message) : std::string();
      ok = bytes.size() == 56;
      if (ok) {
        uint32_t count = 0;
        uint64_t times[4] = {};
        float means[3] = {};
        std::memcpy(&count, bytes.data(), 4);
        std::memcpy(times, bytes.data() + 8, sizeof(times));
        std::memcpy(means, bytes.data() + 40, sizeof(means));
        std::printf(
            "window: count=%u oldest_ns=%llu newest_ns=%llu first_ns=%llu last_ns=%llu "
            "mean=%.6f %.6f %.6f\n",
            static_cast<unsigned>(count), static_cast<unsigned long long>(times[0]),
            static_cast<unsigned long long>(times[1]), static_cast<unsigned long long>(times[2]),
            static_cast<unsigned long long>(times[3]), means[0], means[1], means[2]);
      } else {
        std::printf("no window reply\n");
      }
    } else if (verb == "quiet" && step.size() == 3) {
      Bytes reply;
      const auto window = std::chrono::milliseconds(std::strtoul(step[2].c_str(), nullptr, 0));
      const fbs::NanoappMessage* message = NextFromApp(inbox, &reply, Hex(step[1]), window);
      ok = message == nullptr;
      std::printf(ok ? "quiet: no message from app\n" : "quiet: a message from app of type 0x%x\n",
                  ok ? 0u : static_cast<unsigned>(message->message_type()));
    } else {
      std::printf("unknown step %s\n", argv[i]);
      return 2;
    }
  }
  std::printf(ok ? "all steps done\n" : "step failed\n");
  std::fflush(stdout);
  if (throughDaemon) daemon.disconnect();
  return ok ? 0 : 1;
}
