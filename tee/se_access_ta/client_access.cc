// Client commands to the element: who may send what on which logical
// channel, and who reads each answer.
//
// The element has one session, shared by every context. With access control
// on, a logical channel belongs to the context whose MANAGE CHANNEL opened
// it, and the basic channel to the context whose SELECT the element last
// accepted on it; a channel carries the applet its owner selected with the
// rules' consent. A command goes only on a channel its context owns, to an
// applet selected that way. SELECT is read as ISO/IEC 7816-4 reads it (short
// or extended Lc), so the AID the rules judge is the AID the element
// selects; a form this check cannot read whole is refused.
//
// Whatever the rules, one command is in flight at a time: the element's
// answer goes to the context that sent the command, and no other command or
// S-block is sent until it has been read.
#include <cstring>

#include "se_access_ta.h"

CESEServiceContext* gAnswerPendingFor = nullptr;

namespace {

constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;
constexpr uint8_t kInsSelect = 0xA4;
constexpr uint8_t kInsManageChannel = 0x70;
constexpr int32_t kChained = 22;

struct ChannelRecord {
  CESEServiceContext* owner;
  uint8_t selected;  // an applet selected with the rules' consent
  uint8_t aid_len;
  uint8_t aid[kMaxAidSize];
};

// What the answer to the command in flight decides.
enum class Pending : uint8_t { kPlain, kSelect, kOpen, kClose };

struct PendingCommand {
  Pending kind;
  uint8_t channel;  // SELECT: its channel; open: the channel asked for (0: any); close: the target
  uint8_t aid_len;
  uint8_t aid[kMaxAidSize];
};

ChannelRecord channels[kMaxLogicalChannels];
PendingCommand pending;

bool AccessControl(const CESEServiceContext* ctx) {
  return ctx->service->ac_on_aid != 0 || ctx->service->ac_on_apdu != 0;
}

// The logical channel a class byte names: 0-3 in the first interindustry
// coding (and the proprietary classes that follow it), 4-19 in the further
// one; -1 for the invalid class FF.
int ChannelOf(uint8_t cla) {
  if (cla == 0xFF) return -1;
  if ((cla & 0x40) != 0) return 4 + (cla & 0x0F);
  return cla & 0x03;
}

// The command data of an APDU in any of the four ISO/IEC 7816-4 cases,
// short or extended; false when the bytes are none of them.
bool CommandData(const uint8_t* apdu, size_t length, const uint8_t** data, size_t* lc) {
  *data = nullptr;
  *lc = 0;
  if (length < 4) return false;
  const size_t body = length - 4;
  if (body <= 1) return true;  // case 1, or case 2 with a short Le
  if (apdu[4] != 0) {          // short Lc
    const size_t n = apdu[4];
    if (body != 1 + n && body != 2 + n) return false;
    *data = apdu + 5;
    *lc = n;
    return true;
  }
  if (body == 3) return true;  // case 2 with an extended Le
  if (body < 3) return false;
  const size_t n = static_cast<size_t>(apdu[5]) << 8 | apdu[6];
  if (n == 0 || (body != 3 + n && body != 5 + n)) return false;
  *data = apdu + 7;
  *lc = n;
  return true;
}

bool Completed(const uint8_t* answer, size_t length) {
  if (length < 2) return false;
  const uint8_t sw1 = answer[length - 2];
  const uint8_t sw2 = answer[length - 1];
  return (sw1 == 0x90 && sw2 == 0x00) || sw1 == 0x61;
}

bool OwnsAnyBut(const CESEServiceContext* ctx) {
  for (const ChannelRecord& record : channels) {
    if (record.owner != nullptr && record.owner != ctx) return true;
  }
  return false;
}

int32_t Refuse(const char* why) {
  xtee_log(kError, " %s %s", "EseClientSend", why);
  return ESE_ACCESS_DENIED;
}

int32_t CheckSelect(CESEServiceContext* ctx, const uint8_t* apdu, size_t length, int channel,
                    PendingCommand* next) {
  ChannelRecord& record = channels[channel];
  if (record.owner != ctx && (channel != 0 || record.owner != nullptr)) {
    return Refuse("SELECT on a channel of another context");
  }
  // A chained SELECT, or one for another occurrence, selects an applet other
  // than the AID it carries.
  if ((apdu[0] & 0x10) != 0 || (apdu[3] & 0x03) != 0) return Refuse("SELECT form not taken");
  const uint8_t* aid = nullptr;
  size_t aid_len = 0;
  if (!CommandData(apdu, length, &aid, &aid_len)) return Refuse("SELECT cannot be read whole");
  if (aid_len == 0 || aid_len > kMaxAidSize) return Refuse("SELECT without an AID");
  if (record.owner == ctx) record.selected = 0;  // whatever the answer, the old applet is gone
  int32_t status = ESEService_seac(ctx, aid, aid_len, apdu, length);
  if (status != ESE_OK) return status;
  next->kind = Pending::kSelect;
  next->channel = static_cast<uint8_t>(channel);
  next->aid_len = static_cast<uint8_t>(aid_len);
  std::memcpy(next->aid, aid, aid_len);
  return ESE_OK;
}

// MANAGE CHANNEL: any context may open a channel from the basic channel; it
// closes only a channel of its own.
int32_t CheckManageChannel(CESEServiceContext* ctx, const uint8_t* apdu, size_t length, int channel,
                           PendingCommand* next) {
  if (length != 4 && length != 5) return Refuse("MANAGE CHANNEL cannot be read whole");
  if (channel != 0 && channels[channel].owner != ctx) {
    return Refuse("MANAGE CHANNEL on a channel of another context");
  }
  const uint8_t p1 = apdu[2];
  const uint8_t p2 = apdu[3];
  if (p1 == 0x00) {
    if (p2 >= kMaxLogicalChannels) return Refuse("MANAGE CHANNEL of no channel");
    next->kind = Pending::kOpen;
    next->channel = p2;
    return ESE_OK;
  }
  if (p1 == 0x80) {
    const int target = p2 != 0 ? p2 : channel;
    if (target == 0 || target >= static_cast<int>(kMaxLogicalChannels) ||
        channels[target].owner != ctx) {
      return Refuse("MANAGE CHANNEL close of a channel of another context");
    }
    next->kind = Pending::kClose;
    next->channel = static_cast<uint8_t>(target);
    return ESE_OK;
  }
  return Refuse("MANAGE CHANNEL form not taken");
}

int32_t CheckApdu(CESEServiceContext* ctx, const uint8_t* apdu, size_t length,
                  PendingCommand* next) {
  if (length < 4) return Refuse("APDU shorter than its header");
  const int channel = ChannelOf(apdu[0]);
  if (channel < 0) return Refuse("invalid class byte");
  const uint8_t ins = apdu[1];
  if (ins == kInsManageChannel) return CheckManageChannel(ctx, apdu, length, channel, next);
  if (ins == kInsSelect && apdu[2] == 0x04) return CheckSelect(ctx, apdu, length, channel, next);
  const ChannelRecord& record = channels[channel];
  if (record.owner != ctx) return Refuse("command on a channel of another context");
  if (record.selected == 0) return Refuse("command without an allowed selection");
  if (ctx->service->ac_on_apdu == 0) return ESE_OK;
  return ESEService_seac(ctx, record.aid, record.aid_len, apdu, length);
}

// The answer to a SELECT or MANAGE CHANNEL decides who holds what.
void Settle(CESEServiceContext* ctx, const uint8_t* answer, size_t length) {
  const bool completed = Completed(answer, length);
  switch (pending.kind) {
    case Pending::kSelect: {
      ChannelRecord& record = channels[pending.channel];
      if (!completed) break;
      record.owner = ctx;
      record.selected = 1;
      record.aid_len = pending.aid_len;
      std::memcpy(record.aid, pending.aid, pending.aid_len);
      break;
    }
    case Pending::kOpen: {
      if (!completed) break;
      size_t opened = pending.channel;
      if (opened == 0) opened = length == 3 ? answer[0] : 0;
      if (opened == 0 || opened >= kMaxLogicalChannels) break;
      channels[opened] = ChannelRecord{};
      channels[opened].owner = ctx;
      break;
    }
    case Pending::kClose:
      if (completed) channels[pending.channel] = ChannelRecord{};
      break;
    case Pending::kPlain:
      break;
  }
}

}  // namespace

int32_t EseClientSend(CESEServiceContext* ctx, uint8_t type, const uint8_t* data, size_t length) {
  if (gAnswerPendingFor != nullptr && gAnswerPendingFor != ctx) {
    xtee_log(kError, " %s the element is answering another context", "EseClientSend");
    return ESE_NOT_ALLOWED;
  }
  PendingCommand next{};
  if (AccessControl(ctx)) {
    if (type == 0) {
      int32_t check = CheckApdu(ctx, data, length, &next);
      if (check != ESE_OK) return check;
    } else if (type == 0xC0 && (data[0] == 0xC5 || data[0] == 0xC6) && OwnsAnyBut(ctx)) {
      // Both end every logical channel of every context.
      return Refuse("session end while other contexts hold channels");
    }
  }
  int32_t status = ESEServiceTeq1_write(ctx, type, data, length);
  if (status != ESE_OK) return status;
  if (type == 0xC0 && (data[0] == 0xC5 || data[0] == 0xC6)) {
    for (ChannelRecord& record : channels) record = ChannelRecord{};
  }
  gAnswerPendingFor = ctx;
  pending = next;
  return ESE_OK;
}

int32_t EseClientReceive(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity,
                         size_t* length_out) {
  *length_out = 0;
  if (gAnswerPendingFor != ctx) {
    xtee_log(kError, " %s no command of this context is pending", "EseClientReceive");
    return ESE_NOT_ALLOWED;
  }
  int32_t status = Teq1Receive(ctx, buffer, capacity, length_out, false);
  // A WTX request or a chained answer that filled the buffer: more follows.
  if (status == ESE_WTX_REQUEST || (status == kChained && *length_out == capacity)) return status;
  if (status == ESE_OK) Settle(ctx, buffer, *length_out);
  gAnswerPendingFor = nullptr;
  pending = PendingCommand{};
  return status;
}

void EseClientClose(CESEServiceContext* ctx) {
  if (gAnswerPendingFor == ctx) {
    // Nobody else may read it.
    uint8_t scratch[kResponseCapacity];
    size_t length = 0;
    Teq1Receive(ctx, scratch, sizeof(scratch), &length, true);
    std::memset(scratch, 0, sizeof(scratch));
    gAnswerPendingFor = nullptr;
    pending = PendingCommand{};
  }
  for (size_t n = 0; n < kMaxLogicalChannels; ++n) {
    if (channels[n].owner != ctx) continue;
    channels[n] = ChannelRecord{};
    if (n == 0) continue;  // the basic channel stays open; its next owner selects again
    const uint8_t close[] = {0x00, kInsManageChannel, 0x80, static_cast<uint8_t>(n)};
    uint8_t answer[8];
    size_t length = 0;
    int32_t status =
        ESEService_transceive(ctx, 0, close, sizeof(close), answer, sizeof(answer), &length);
    if (status != ESE_OK || !Completed(answer, length)) {
      xtee_log(kError, " %s channel %d left open, result=0x%08X", "EseClientClose",
               static_cast<int>(n), static_cast<unsigned>(status));
    } else {
      xtee_log(kTrace, " %s channel %d closed", "EseClientClose", static_cast<int>(n));
    }
  }
}

const CESEServiceContext* EseClientChannelOwner(size_t channel) {
  return channel < kMaxLogicalChannels ? channels[channel].owner : nullptr;
}

void EseClientResetState() {
  for (ChannelRecord& record : channels) record = ChannelRecord{};
  pending = PendingCommand{};
  gAnswerPendingFor = nullptr;
}
