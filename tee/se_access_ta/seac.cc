// Access rules read from the element's access-rule applet (ARA-M) and the
// decisions made from them. The store holds the REF-AR-DOs as received; the
// decision walks it per search case, in order, each time it is asked.
#include <cstring>

#include "se_access_ta.h"

namespace {

constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr int32_t kAllowed = 3;
constexpr int32_t kDenied = 4;
constexpr int32_t kNoDecision = 255;
constexpr size_t kTagDoSize = 11;
constexpr size_t kResponseSize = 765;
constexpr size_t kDeviceAppIdSize = 20;

constexpr uint32_t kTagAllRefAr = 0xFF40;
constexpr uint32_t kTagAidRef = 0x4F;
constexpr uint32_t kTagDeviceAppId = 0xC1;
constexpr uint32_t kTagApduAr = 0xD0;
constexpr uint32_t kTagRefAr = 0xE2;

struct RuleStore {
  uint8_t* rules = nullptr;
  size_t capacity = 0;
  size_t size = 0;
  uint8_t refresh_tag[kTagDoSize] = {};
  uint8_t pending_tag[kTagDoSize] = {};
  bool tag_pending = false;
};

RuleStore store;

const char* const kCaseLabels[] = {
    "A - Specific: Our DeviceAppID with specific SE AID",
    "B-1 - Generic: Another DeviceAppID with specific SE AID",
    "B-2 - Generic: All DeviceAppIDs with specific SE AID",
    "C - Generic: Our DeviceAppID with all SE applications",
    "D-1 - Generic: Another DeviceAppID with all SE applications",
    "D-2 - Generic: All DeviceAppIDs with all SE applications",
};

struct Response {
  uint8_t bytes[kResponseSize];
  size_t length;
  uint16_t Status() const {
    return length < 2 ? 0 : static_cast<uint16_t>((bytes[length - 2] << 8) | bytes[length - 1]);
  }
};

Response response;

int32_t Exchange(CESEServiceContext* ctx, const uint8_t* apdu, size_t length) {
  response.length = 0;
  return ESEService_transceive(ctx, 0, apdu, length, response.bytes, sizeof(response.bytes),
                               &response.length);
}

struct Field {
  const uint8_t* ptr = nullptr;
  size_t len = 0;
  bool seen = false;
};

struct Rule {
  Field aid, device_app_id, apdu_ar;
  bool Complete() const { return aid.seen && device_app_id.seen && apdu_ar.seen; }
};

// Collects the AID-REF, DeviceAppID-REF and APDU-AR of one REF-AR-DO.
bool CollectRule(const uint8_t* value, size_t length, Rule* rule) {
  while (length > 0) {
    uint32_t tag;
    const uint8_t* inner;
    size_t inner_len;
    if (!SEACParseTlv(&value, &length, &tag, &inner, &inner_len)) return false;
    while (inner_len > 0) {
      uint32_t child;
      const uint8_t* field;
      size_t field_len;
      if (!SEACParseTlv(&inner, &inner_len, &child, &field, &field_len)) return false;
      Field* slot = child == kTagAidRef        ? &rule->aid
                    : child == kTagDeviceAppId ? &rule->device_app_id
                    : child == kTagApduAr      ? &rule->apdu_ar
                                               : nullptr;
      if (slot != nullptr) *slot = Field{field, field_len, true};
    }
  }
  return true;
}

bool Ours(const Field& id, const uint8_t* uuid) {
  return id.len == kDeviceAppIdSize && std::memcmp(id.ptr, uuid, kUuidSize) == 0;
}

// The case a rule belongs to for this client and AID, or -1.
int CaseOf(const Rule& rule, const uint8_t* uuid, const uint8_t* aid, size_t aid_len) {
  const bool any_app = rule.device_app_id.len == 0;
  const bool named_app = rule.device_app_id.len == kDeviceAppIdSize;
  if (rule.aid.len != 0) {
    if (aid == nullptr || rule.aid.len != aid_len || std::memcmp(rule.aid.ptr, aid, aid_len) != 0) {
      return -1;
    }
    if (Ours(rule.device_app_id, uuid)) return 0;
    if (named_app) return 1;
    return any_app ? 2 : -1;
  }
  if (Ours(rule.device_app_id, uuid)) return 3;
  if (named_app) return 4;
  return any_app ? 5 : -1;
}

}  // namespace

bool SEACParseTag(const uint8_t** pos, size_t* remaining, uint32_t* tag) {
  if (*remaining == 0) return false;
  const uint8_t* p = *pos;
  size_t left = *remaining;
  uint32_t value = *p++;
  --left;
  if ((value & 0x1F) == 0x1F) {
    for (;;) {
      if (left == 0 || value > 0xFFFFFF) return false;
      uint8_t byte = *p++;
      --left;
      value = (value << 8) | byte;
      if ((byte & 0x80) == 0) break;
    }
  }
  *tag = value;
  *pos = p;
  *remaining = left;
  return true;
}

bool SEACParseLength(const uint8_t** pos, size_t* remaining, size_t* length) {
  if (*remaining == 0) return false;
  const uint8_t* p = *pos;
  size_t left = *remaining - 1;
  uint8_t first = *p++;
  size_t value = first;
  if (first >= 0x80) {
    size_t count = first & 0x7F;
    if (count == 0 || count > 4 || count > left) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) value = (value << 8) | *p++;
    left -= count;
  }
  *length = value;
  *pos = p;
  *remaining = left;
  return true;
}

bool SEACParseTlv(const uint8_t** pos, size_t* remaining, uint32_t* tag, const uint8_t** value,
                  size_t* length) {
  const uint8_t* p = *pos;
  size_t left = *remaining;
  size_t len = 0;
  if (!SEACParseTag(&p, &left, tag) || !SEACParseLength(&p, &left, &len) || len > left) {
    return false;
  }
  *value = len == 0 ? nullptr : p;
  *length = len;
  *pos = p + len;
  *remaining = left - len;
  return true;
}

void SEACClearRules() {
  xtee_free(store.rules);
  store.rules = nullptr;
  store.capacity = 0;
  store.size = 0;
}

void SEACResetStore() {
  SEACClearRules();
  store = RuleStore{};
}

int32_t SEACAddAccessRules(const uint8_t* bytes, size_t length) {
  xtee_log(kTrace, "+%s gAccessRulesCapacity %d, gAccessRulesSize %d, size %d",
           "SEACAddAccessRules", static_cast<int>(store.capacity), static_cast<int>(store.size),
           static_cast<int>(length));
  int32_t result = kNoDecision;
  if (store.rules != nullptr && length <= store.capacity - store.size) {
    if (length > 0) std::memcpy(store.rules + store.size, bytes, length);
    store.size += length;
    result = 0;
  }
  xtee_log(kTrace, "-%s result=0x%08X, gAccessRulesSize = %d", "SEACAddAccessRules",
           static_cast<unsigned>(result), static_cast<int>(store.size));
  return result;
}

int32_t SEACGetApduRule(const uint8_t* rule, size_t rule_len, const uint8_t* apdu,
                        size_t apdu_len) {
  if (rule == nullptr || rule_len == 0) return kNoDecision;
  if (apdu == nullptr || apdu_len == 0) {
    if (rule_len != 1) return kNoDecision;
    return rule[0] == 0x01 ? kAllowed : kDenied;
  }
  xtee_log(kTrace, "+%s rule size %d", "SEACGetApduRule", static_cast<int>(rule_len));
  LogHexBuffer(apdu, apdu_len, "C-APDU");
  if (apdu_len < 4 || rule_len < 8 || rule_len % 8 != 0) return kNoDecision;
  for (size_t at = 0; at < rule_len; at += 8) {
    bool match = true;
    for (size_t i = 0; i < 4; ++i) match = match && (apdu[i] & rule[at + 4 + i]) == rule[at + i];
    if (match) return kAllowed;
  }
  return kDenied;
}

int32_t SEACApplyRules(const uint8_t* uuid, const uint8_t* aid, size_t aid_len, const uint8_t* apdu,
                       size_t apdu_len) {
  const bool apdu_mode = apdu != nullptr && apdu_len != 0;
  if (aid_len == 0) aid = nullptr;
  for (int search = 0; search < 6; ++search) {
    const uint8_t* pos = store.rules;
    size_t left = store.rules != nullptr ? store.size : 0;
    while (left > 0) {
      uint32_t tag;
      const uint8_t* value;
      size_t length;
      if (!SEACParseTlv(&pos, &left, &tag, &value, &length) || tag != kTagRefAr) break;
      if (length == 0) continue;
      Rule rule;
      if (!CollectRule(value, length, &rule)) break;
      if (!rule.Complete() || CaseOf(rule, uuid, aid, aid_len) != search) continue;
      int32_t outcome;
      if (search == 1 || search == 4) {
        // Another application's rule: the resource is reserved for it.
        outcome = kDenied;
      } else {
        outcome = SEACGetApduRule(rule.apdu_ar.ptr, rule.apdu_ar.len, apdu_mode ? apdu : nullptr,
                                  apdu_mode ? apdu_len : 0);
      }
      if (outcome == kNoDecision) continue;
      if (outcome != kDenied) {
        xtee_log(kTrace, " %s Found using %s", "SEACSearchRuleFor", kCaseLabels[search]);
      }
      return outcome;
    }
  }
  return kNoDecision;
}

int32_t ESEService_seac(CESEServiceContext* ctx, const uint8_t* aid, size_t aid_len,
                        const uint8_t* apdu, size_t apdu_len) {
  if (ctx == nullptr || ctx->service == nullptr) return ESE_INVALID;
  const EseAppData* service = ctx->service;
  xtee_log(kTrace, "+%s aidLength %d, apduLength %d, SEAC(AID/APDU=%d/%d)", "ESEService_seac",
           static_cast<int>(aid_len), static_cast<int>(apdu_len), service->ac_on_aid,
           service->ac_on_apdu);
  int32_t outcome = kAllowed;
  if (service->ac_on_apdu != 0) {
    // The filter applies to this client's rules for this applet.
    outcome = SEACApplyRules(ctx->client_uuid, aid, aid_len, apdu, apdu_len);
  } else if (service->ac_on_aid != 0) {
    outcome = SEACApplyRules(ctx->client_uuid, aid, aid_len, nullptr, 0);
  }
  int32_t result = outcome == kAllowed ? ESE_OK : ESE_ACCESS_DENIED;
  xtee_log(kTrace, "-%s result=0x%08X", "ESEService_seac", static_cast<unsigned>(result));
  return result;
}

int32_t SEACOpenLogicalChannel(CESEServiceContext* ctx, uint8_t* channel) {
  if (channel == nullptr) return kNoDecision;
  static const uint8_t kOpen[] = {0x00, 0x70, 0x00, 0x00, 0x01};
  int32_t status = Exchange(ctx, kOpen, sizeof(kOpen));
  if (status != ESE_OK) return status;
  if (response.length < 3 || response.Status() != 0x9000) return kDenied;
  *channel = response.bytes[0];
  return 0;
}

int32_t SEACSelectApplet(CESEServiceContext* ctx, uint8_t channel, const uint8_t* aid,
                         size_t length) {
  if (length > 17) return kNoDecision;
  uint8_t apdu[5 + 17 + 1] = {channel, 0xA4, 0x04, 0x00};
  size_t size = 4;
  if (length > 0) {
    apdu[size++] = static_cast<uint8_t>(length);
    std::memcpy(apdu + size, aid, length);
    size += length;
  }
  apdu[size++] = 0x00;
  int32_t status = Exchange(ctx, apdu, size);
  if (status != ESE_OK) return status;
  if (response.Status() == 0x9000) return 0;
  if (response.Status() == 0x6A82) return 3;
  return kDenied;
}

int32_t SEACCloseLogicalChannel(CESEServiceContext* ctx, uint8_t channel) {
  const uint8_t apdu[] = {channel, 0x70, 0x80, channel};
  int32_t status = Exchange(ctx, apdu, sizeof(apdu));
  if (status != ESE_OK) return status;
  return response.Status() == 0x9000 ? 0 : kNoDecision;
}

int32_t SEACReadRefreshTag(CESEServiceContext* ctx, uint8_t channel) {
  xtee_log(kTrace, "+%s channelNumber %d", "SEACReadRefreshTag", channel);
  const uint8_t apdu[] = {static_cast<uint8_t>(0x80 | channel), 0xCA, 0xDF, 0x20, 0x00};
  int32_t status = Exchange(ctx, apdu, sizeof(apdu));
  if (status != ESE_OK) return status;
  if (response.length < 2 || response.Status() != 0x9000) return 0;
  xtee_log(kTrace, "+%s Response-Refresh-Tag-DO length %d", "SEACReadRefreshTag",
           static_cast<int>(response.length));
  if (response.length != kTagDoSize + 2) return kNoDecision;
  if (std::memcmp(response.bytes, store.refresh_tag, kTagDoSize) == 0) return 0;
  // Kept aside until every rule has been read.
  std::memcpy(store.pending_tag, response.bytes, kTagDoSize);
  store.tag_pending = true;
  SEACClearRules();
  return 1;
}

int32_t SEACReadAllAccessRules(CESEServiceContext* ctx, uint8_t channel) {
  const uint8_t cla = static_cast<uint8_t>(0x80 | channel);
  const uint8_t all[] = {cla, 0xCA, 0xFF, 0x40, 0x00};
  int32_t status = Exchange(ctx, all, sizeof(all));
  if (status != ESE_OK || response.length < 2) return kNoDecision;
  if (response.Status() == 0x6984) return 1;
  if (response.Status() != 0x9000) return kNoDecision;
  xtee_log(kTrace, "+%s Response-ALL-REF-AR-DO length %d", "SEACReadAllAccessRules",
           static_cast<int>(response.length));
  if (response.length == 2) {
    SEACClearRules();
    return kDenied;
  }
  const uint8_t* pos = response.bytes;
  size_t left = response.length - 2;
  uint32_t tag;
  size_t capacity;
  if (!SEACParseTag(&pos, &left, &tag) || tag != kTagAllRefAr ||
      !SEACParseLength(&pos, &left, &capacity) || capacity == 0) {
    return kNoDecision;
  }
  xtee_log(kTrace, "+%s capacity %d", "SEACSetAccessRuleCapacity", static_cast<int>(capacity));
  if (store.rules != nullptr || store.size != 0) {
    xtee_log(kTrace, "-%s result=0x%08X, gAccessRulesCapacity = %d", "SEACSetAccessRuleCapacity",
             kNoDecision, static_cast<int>(store.capacity));
    return kNoDecision;
  }
  store.rules = static_cast<uint8_t*>(xtee_malloc(capacity));
  if (store.rules == nullptr) return kNoDecision;
  std::memset(store.rules, 0, capacity);
  store.capacity = capacity;
  xtee_log(kTrace, "-%s result=0x%08X, gAccessRulesCapacity = %d", "SEACSetAccessRuleCapacity", 0,
           static_cast<int>(capacity));
  if (SEACAddAccessRules(pos, left) != 0) return kNoDecision;
  const uint8_t next[] = {cla, 0xCA, 0xFF, 0x60, 0x00};
  while (store.size < store.capacity) {
    xtee_log(kTrace, "+%s channelNumber %d", "SEACReadNextRules", channel);
    status = Exchange(ctx, next, sizeof(next));
    if (status != ESE_OK || response.length < 2 || response.Status() != 0x9000) {
      return kNoDecision;
    }
    if (SEACAddAccessRules(response.bytes, response.length - 2) != 0) return kNoDecision;
  }
  xtee_log(kTrace, "+%s Access rules length %d", "SEACReadAllAccessRules",
           static_cast<int>(store.size));
  LogHexBuffer(store.rules, store.size, "      REF-AR");
  return 0;
}

int32_t ESEService_getRules(CESEServiceContext* ctx) {
  static const uint8_t kAraM[] = {0xA0, 0x00, 0x00, 0x01, 0x51, 0x41, 0x43, 0x4C, 0x00};
  xtee_log(kTrace, "+%s ", "ESEService_getRules");
  uint8_t channel = 0;
  if (SEACOpenLogicalChannel(ctx, &channel) != 0) return ESE_ACCESS_DENIED;
  store.tag_pending = false;
  int32_t result = SEACSelectApplet(ctx, channel, kAraM, sizeof(kAraM));
  if (result == 3) {
    result = 0;
  } else if (result == 0) {
    result = SEACReadRefreshTag(ctx, channel);
    if (result == 1) {
      result = SEACReadAllAccessRules(ctx, channel);
      if (result == 0 || result == 3) {
        result = 0;
        if (store.tag_pending) std::memcpy(store.refresh_tag, store.pending_tag, kTagDoSize);
      }
    }
  } else {
    result = ESE_ACCESS_DENIED;
  }
  store.tag_pending = false;
  if (SEACCloseLogicalChannel(ctx, channel) != 0) result = ESE_ACCESS_DENIED;
  if (result != 0) result = ESE_ACCESS_DENIED;
  xtee_log(kTrace, "-%s result=0x%08X", "ESEService_getRules", static_cast<unsigned>(result));
  return result;
}
