#include "testing/two_clients.h"

#include <algorithm>
#include <cstring>

#include "hostsim/clock.h"
#include "se_access_ta.h"
#include "xtee/xtee.h"

namespace se_test {
namespace {

const Bytes kOpenApplet = {0xA0, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01};
const Bytes kReserved = {0xA0, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02};
const uint8_t kUuids[2][16] = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                0xCC, 0xDD, 0xEE, 0xFF, 0x00},
                               {0x5E, 0x7C, 0x1E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}};
// Each client's command data is made of its tag.
const uint8_t kTags[2] = {0xA1, 0xB2};

struct Client {
  TesslObj obj{};
  bool open = false;
  bool awaiting = false;  // its command was sent and its answer not yet read
};

class Script {
 public:
  Script(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  bool More() const { return at_ < length_; }
  uint8_t Next() { return at_ < length_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t at_ = 0;
};

void Trap() { __builtin_trap(); }

bool Open(Client& client, int who) {
  TesslObj cred = xtee::MakeCredentials(kUuids[who], sizeof(kUuids[who]));
  client = Client{};
  client.open = tz_module_open(255, cred, &client.obj) == ESE_OK;
  return client.open;
}

void Close(Client& client) {
  if (!client.open) return;
  if (client.obj.invoke(client.obj.ctx, TESSL_OP_RELEASE, nullptr, 0) != ESE_OK &&
      client.obj.invoke(client.obj.ctx, TESSL_OP_RELEASE, nullptr, 0) != ESE_OK) {
    // The last session could not be closed (the element stopped answering):
    // the context stays, as it does in the TEE until the application is
    // unloaded; nothing of the application refers to it any more.
    if (gAnswerPendingFor == client.obj.ctx || osuUpdateContext == client.obj.ctx) Trap();
    xtee_free(client.obj.ctx);
  }
  client = Client{};
}

uint32_t Send(Client& client, uint8_t type, Bytes data) {
  uint32_t result = 0xFFFFFFFF;
  TesslArg args[3] = {{&type, 1}, {data.data(), data.size()}, {&result, 4}};
  if (client.obj.invoke(client.obj.ctx, 4, args, 0x12) != ESE_OK) Trap();
  if (result == ESE_OK) client.awaiting = true;
  return result;
}

void Receive(Client& client, int who) {
  uint8_t buffer[765];
  uint32_t result = 0xFFFFFFFF;
  TesslArg args[2] = {{buffer, sizeof(buffer)}, {&result, 4}};
  if (client.obj.invoke(client.obj.ctx, 5, args, 0x20) != ESE_OK) Trap();
  if (args[0].size > sizeof(buffer)) Trap();
  if (!client.awaiting) {
    // No command of its own in flight: nothing to read.
    if (result != ESE_NOT_ALLOWED || args[0].size != 0) Trap();
    return;
  }
  if (result != ESE_WTX_REQUEST) client.awaiting = false;
  // Whatever it got, none of it is the other client's.
  const size_t data = args[0].size >= 2 ? args[0].size - 2 : args[0].size;
  for (size_t i = 0; i < data; ++i) {
    if (buffer[i] == kTags[1 - who]) Trap();
  }
}

uint8_t ClassFor(uint8_t arg) {
  if ((arg & 0x80) != 0) return static_cast<uint8_t>(0x40 | (arg & 0x01));  // channels 4 and 5
  return arg & 0x03;
}

Bytes SelectApdu(uint8_t cla, const Bytes& aid, uint8_t form) {
  Bytes apdu = {cla, 0xA4, 0x04, 0x00};
  const uint8_t n = static_cast<uint8_t>(aid.size());
  switch (form & 3) {
    case 0:
      apdu.push_back(n);
      apdu.insert(apdu.end(), aid.begin(), aid.end());
      apdu.push_back(0x00);
      break;
    case 1:
      apdu.push_back(n);
      apdu.insert(apdu.end(), aid.begin(), aid.end());
      break;
    case 2:
      apdu.insert(apdu.end(), {0x00, 0x00, n});
      apdu.insert(apdu.end(), aid.begin(), aid.end());
      break;
    default:
      apdu.insert(apdu.end(), {0x00, 0x00, n});
      apdu.insert(apdu.end(), aid.begin(), aid.end());
      apdu.insert(apdu.end(), {0x00, 0x00});
      break;
  }
  return apdu;
}

}  // namespace

ese_sim::Options TwoClientOptions(const Bytes& rules) {
  ese_sim::Options options;
  options.applets = {kOpenApplet, kReserved};
  if (rules.empty()) {
    // E2 {E1 {4F reserved, C1 first client}, E3 {D0 01}}, then every applet for everyone.
    Bytes reserved = {0xE2, 0x26, 0xE1, 0x1F, 0x4F, 0x07};
    reserved.insert(reserved.end(), kReserved.begin(), kReserved.end());
    reserved.insert(reserved.end(), {0xC1, 0x14});
    reserved.insert(reserved.end(), kUuids[0], kUuids[0] + 16);
    reserved.insert(reserved.end(), {0, 0, 0, 0, 0xE3, 0x03, 0xD0, 0x01, 0x01});
    const Bytes everyone = {0xE2, 0x0B, 0xE1, 0x04, 0x4F, 0x00, 0xC1,
                            0x00, 0xE3, 0x03, 0xD0, 0x01, 0x01};
    options.rules = reserved;
    options.rules.insert(options.rules.end(), everyone.begin(), everyone.end());
  } else {
    options.rules = rules;
  }
  return options;
}

void RunTwoClients(CardBus& bus, const uint8_t* script_bytes, size_t length, int spoil_write,
                   int spoil_read) {
  // The tags appear in nothing else the element may send.
  for (uint8_t tag : kTags) {
    if (std::find(bus.card.atr().begin(), bus.card.atr().end(), tag) != bus.card.atr().end()) {
      Trap();
    }
  }
  xtee::SetSetting("OEM_ese_feature_mask", 1);
  // Short waits keep each run quick: 20 ms block waiting time, 5 ms polling.
  xtee::SetSetting("OEM_ese_timers", 0x00105014);
  xtee::SetSetting("OEM_ese_wait_max_ms", 50);
  xtee::SetSetting("OEM_ese_interface_reset_cmd", 0xC4);
  xtee::SetSetting("OEM_ese_get_atr_cmd", 1);
  xtee::SetSetting("OEM_ese_end_pdu_session_cmd", 0xC5);
  xtee::AttachSpiBus(&bus);
  tz_app_init();
  bus.spoil_write_in = spoil_write;
  bus.spoil_read_in = spoil_read;
  Client clients[2];
  if (!Open(clients[0], 0) || !Open(clients[1], 1)) {
    Close(clients[0]);
    Close(clients[1]);
    return;
  }
  Script script(script_bytes, length);
  for (int steps = 0; script.More() && steps < 256; ++steps) {
    const uint8_t op = script.Next();
    const uint8_t arg = script.Next();
    const int who = op & 1;
    Client& client = clients[who];
    if (!client.open && !Open(client, who)) continue;
    const uint8_t cla = ClassFor(arg);
    switch ((op >> 1) & 7) {
      case 0: {
        Bytes apdu = {cla, 0xB0, 0x00, 0x00, static_cast<uint8_t>(1 + (arg >> 3))};
        apdu.insert(apdu.end(), apdu[4], kTags[who]);
        Send(client, 0, apdu);
        break;
      }
      case 1:
        Receive(client, who);
        break;
      case 2:
        Send(client, 0, SelectApdu(cla, kOpenApplet, arg >> 2));
        break;
      case 3:
        Send(client, 0, SelectApdu(cla, kReserved, arg >> 2));
        break;
      case 4:
        Send(client, 0, {cla, 0x70, 0x00, static_cast<uint8_t>((arg >> 4) & 3), 0x01});
        break;
      case 5:
        Send(client, 0, {cla, 0x70, 0x80, static_cast<uint8_t>((arg >> 4) & 3)});
        break;
      case 6:
        Close(client);
        break;
      default:
        if ((arg & 0x40) != 0) {
          bus.spoil_next_write = true;
        } else {
          static constexpr uint8_t kSBlocks[] = {0xC1, 0xC4, 0xC5, 0xC6, 0xC7};
          Send(client, 0xC0, {kSBlocks[arg % sizeof(kSBlocks)]});
        }
        break;
    }
  }
  Close(clients[0]);
  Close(clients[1]);
  // Nothing of a context outlives it.
  if (gAnswerPendingFor != nullptr) Trap();
  for (size_t n = 0; n < kMaxLogicalChannels; ++n) {
    if (EseClientChannelOwner(n) != nullptr) Trap();
  }
}

}  // namespace se_test
