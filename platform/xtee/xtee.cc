// Host stand-in for the TEE: log, heap, configuration store, time, Tessl
// services. See include/xtee/xtee.h.
#include "xtee/xtee.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <openssl/evp.h>

#include "hostsim/clock.h"

namespace {

struct State {
  uint32_t log_mask = 0;
  xtee::LogSink sink = nullptr;
  void* sink_user = nullptr;
  int allocations_allowed = -1;
  size_t live = 0;
  std::map<std::string, uint32_t> settings;
  std::map<uint32_t, TesslObj> services;
  xtee::SpiBus* spi = nullptr;
  // Busy-wait time owed to (positive) or already given by (negative) the
  // clock, in µs x ticks per second, so that short waits add up exactly.
  int64_t pending = 0;
  uint8_t cred_uuid[16] = {};
  size_t cred_len = 0;
  uint8_t caller_uuid[16] = {};
  size_t caller_len = 0;
  bool caller_known = false;
};

State& S() {
  static State state;
  return state;
}

bool ArgsMatch(uint32_t counts, uint32_t inputs, uint32_t outputs) {
  return counts == TesslCounts(inputs, outputs);
}

uint32_t Word(const TesslArg& arg) {
  uint32_t value = 0;
  if (arg.ptr != nullptr && arg.size == sizeof(value)) std::memcpy(&value, arg.ptr, sizeof(value));
  return value;
}

int32_t SpiInvoke(void*, uint32_t op, TesslArg* args, uint32_t counts) {
  xtee::SpiBus* bus = S().spi;
  if (bus == nullptr) return XTEE_ERROR;
  switch (op) {
    case XTEE_SPI_OP_OPEN:
    case XTEE_SPI_OP_CLOSE:
      if (!ArgsMatch(counts, 1, 0) || args[0].size != 4) return XTEE_ERROR_INVALID;
      return op == XTEE_SPI_OP_OPEN ? bus->Open(Word(args[0])) : bus->Close(Word(args[0]));
    case XTEE_SPI_OP_FULL_DUPLEX: {
      if (!ArgsMatch(counts, 3, 2) || args[0].size != 4 || args[1].size != 40 ||
          args[3].size != 8) {
        return XTEE_ERROR_INVALID;
      }
      uint32_t config[10];
      std::memcpy(config, args[1].ptr, sizeof(config));
      size_t bytes = args[2].size > args[4].size ? args[2].size : args[4].size;
      uint32_t hz = config[0] != 0 ? config[0] : 1;
      uint32_t bits = config[5] != 0 ? config[5] : 8;
      // The bus time of the transfer, on the same clock as busy waits.
      xtee_busywait_us(static_cast<uint32_t>(bytes * bits * 1000000ull / hz));
      std::memset(args[3].ptr, 0, 8);
      return bus->Transfer(Word(args[0]), static_cast<const uint8_t*>(args[2].ptr), args[2].size,
                           static_cast<uint8_t*>(args[4].ptr), args[4].size);
    }
    case TESSL_OP_RETAIN:
    case TESSL_OP_RELEASE:
      return XTEE_SUCCESS;
    default:
      return XTEE_ERROR_INVALID;
  }
}

// Context: nullptr for the object caller's credentials, non-null for the
// legacy command caller's.
int32_t CredentialsInvoke(void* ctx, uint32_t op, TesslArg* args, uint32_t counts) {
  if (op == TESSL_OP_RETAIN || op == TESSL_OP_RELEASE) return XTEE_SUCCESS;
  if (op != XTEE_CRED_OP_GET_PROPERTY || !ArgsMatch(counts, 1, 1)) return XTEE_ERROR_INVALID;
  if (args[0].size != 1 || static_cast<const char*>(args[0].ptr)[0] != 'u') {
    return XTEE_ERROR_NOT_FOUND;
  }
  const bool caller = ctx != nullptr;
  const uint8_t* uuid = caller ? S().caller_uuid : S().cred_uuid;
  size_t len = caller ? S().caller_len : S().cred_len;
  size_t n = len < args[1].size ? len : args[1].size;
  if (n > 0) std::memcpy(args[1].ptr, uuid, n);
  args[1].size = n;
  return XTEE_SUCCESS;
}

}  // namespace

extern "C" {

uint32_t xtee_log_get_mask(void) { return S().log_mask; }
void xtee_log_set_mask(uint32_t mask) { S().log_mask = mask; }

void xtee_log(uint32_t level, const char* format, ...) {
  if (level == XTEE_LOG_TRACE && (S().log_mask & 1u) == 0) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (S().sink != nullptr) {
    S().sink(level, line, S().sink_user);
  } else {
    std::fprintf(stderr, "[xtee %u] %s\n", level, line);
  }
}

void* xtee_malloc(size_t size) {
  State& s = S();
  if (s.allocations_allowed == 0) return nullptr;
  if (s.allocations_allowed > 0) --s.allocations_allowed;
  void* ptr = std::malloc(size == 0 ? 1 : size);
  if (ptr != nullptr) ++s.live;
  return ptr;
}

void xtee_free(void* ptr) {
  if (ptr == nullptr) return;
  --S().live;
  std::free(ptr);
}

int32_t xtee_cfg_getpropval(const char* name, size_t name_len, uint32_t index, void* record,
                            size_t record_size, size_t* len_out) {
  if (name == nullptr || record == nullptr || record_size < 12 || name_len == 0 ||
      name[name_len - 1] != '\0' || std::strlen(name) + 1 != name_len) {
    return XTEE_ERROR_INVALID;
  }
  auto it = S().settings.find(name);
  if (index != 0 || it == S().settings.end()) return XTEE_ERROR_NOT_FOUND;
  uint32_t words[3] = {1, 4, it->second};
  std::memcpy(record, words, sizeof(words));
  if (len_out != nullptr) *len_out = sizeof(words);
  return XTEE_SUCCESS;
}

uint64_t xtee_uptime_ms(void) {
  return hostsim::TicksToMicros(hostsim::VirtualClock::Get().Now()) / 1000;
}

void xtee_busywait_us(uint32_t us) {
  hostsim::VirtualClock& clock = hostsim::VirtualClock::Get();
  State& s = S();
  constexpr int64_t kScale = 1000000;
  s.pending += static_cast<int64_t>(us) * static_cast<int64_t>(hostsim::kTicksPerSecond);
  if (s.pending <= 0) return;
  // Whole ticks, rounded up: a busy wait never ends early.
  uint64_t ticks = static_cast<uint64_t>((s.pending + kScale - 1) / kScale);
  s.pending -= static_cast<int64_t>(ticks) * kScale;
  if (clock.IsRealTime()) {
    clock.WaitUntil(clock.Now() + ticks);
  } else {
    clock.AdvanceBy(ticks);
  }
}

int32_t xtee_open_singleton(uint32_t id, TesslObj* out) {
  if (out == nullptr) return XTEE_ERROR_INVALID;
  if (id != XTEE_SINGLETON_SPI || S().spi == nullptr) return XTEE_ERROR_NOT_FOUND;
  *out = TesslObj{SpiInvoke, nullptr};
  return XTEE_SUCCESS;
}

int32_t xtee_open(uint32_t class_id, TesslObj* out) {
  if (out == nullptr) return XTEE_ERROR_INVALID;
  auto it = S().services.find(class_id);
  if (it == S().services.end()) return XTEE_ERROR_NOT_FOUND;
  *out = it->second;
  return XTEE_SUCCESS;
}

int32_t xtee_get_command_caller(TesslObj* credentials) {
  if (credentials == nullptr) return XTEE_ERROR_INVALID;
  if (!S().caller_known) return XTEE_ERROR_NOT_FOUND;
  static int caller_tag;
  *credentials = TesslObj{CredentialsInvoke, &caller_tag};
  return XTEE_SUCCESS;
}

struct XteeHashCtx {
  EVP_MD_CTX* md;
};

int32_t xtee_SW_Hash_Init(XteeHashCtx** ctx, uint32_t algorithm) {
  if (ctx == nullptr || algorithm != XTEE_HASH_SHA256) return XTEE_ERROR_INVALID;
  auto* hash = new XteeHashCtx{EVP_MD_CTX_new()};
  if (hash->md == nullptr || EVP_DigestInit_ex(hash->md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(hash->md);
    delete hash;
    return XTEE_ERROR;
  }
  *ctx = hash;
  return XTEE_SUCCESS;
}

int32_t xtee_SW_Hash_Update(XteeHashCtx* ctx, const void* data, size_t length) {
  if (ctx == nullptr || (data == nullptr && length > 0)) return XTEE_ERROR_INVALID;
  return EVP_DigestUpdate(ctx->md, data, length) == 1 ? XTEE_SUCCESS : XTEE_ERROR;
}

int32_t xtee_SW_Hash_Final(XteeHashCtx* ctx, void* digest, size_t digest_size) {
  if (ctx == nullptr || digest == nullptr || digest_size < 32) return XTEE_ERROR_INVALID;
  unsigned int n = 0;
  return EVP_DigestFinal_ex(ctx->md, static_cast<unsigned char*>(digest), &n) == 1 && n == 32
             ? XTEE_SUCCESS
             : XTEE_ERROR;
}

int32_t xtee_SW_Hash_deinit(XteeHashCtx* ctx) {
  if (ctx == nullptr) return XTEE_ERROR_INVALID;
  EVP_MD_CTX_free(ctx->md);
  delete ctx;
  return XTEE_SUCCESS;
}

}  // extern "C"

namespace xtee {

void AttachSpiBus(SpiBus* bus) { S().spi = bus; }
void RegisterService(uint32_t class_id, TesslObj object) { S().services[class_id] = object; }
void UnregisterService(uint32_t class_id) { S().services.erase(class_id); }

void SetLogSink(LogSink sink, void* user) {
  S().sink = sink;
  S().sink_user = user;
}

void FailAllocationsAfter(int allowed) { S().allocations_allowed = allowed; }
size_t LiveAllocations() { return S().live; }

void ClearSettings() { S().settings.clear(); }
void SetSetting(const char* name, uint32_t value) { S().settings[name] = value; }

bool LoadSettingsFile(const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, uint32_t> read;
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string name, value, extra;
    if (!(fields >> name)) continue;
    if (!(fields >> value) || (fields >> extra)) return false;
    char* end = nullptr;
    unsigned long long number = std::strtoull(value.c_str(), &end, 0);
    if (end == value.c_str() || *end != '\0' || number > UINT32_MAX || value[0] == '-') {
      return false;
    }
    read[name] = static_cast<uint32_t>(number);
  }
  for (const auto& [name, value] : read) S().settings[name] = value;
  return true;
}

TesslObj MakeCredentials(const uint8_t* uuid, size_t uuid_len) {
  State& s = S();
  s.cred_len = uuid_len > sizeof(s.cred_uuid) ? sizeof(s.cred_uuid) : uuid_len;
  if (s.cred_len > 0) std::memcpy(s.cred_uuid, uuid, s.cred_len);
  return TesslObj{CredentialsInvoke, nullptr};
}

void SetCommandCaller(const uint8_t* uuid, size_t uuid_len, bool known) {
  State& s = S();
  s.caller_len = uuid_len > sizeof(s.caller_uuid) ? sizeof(s.caller_uuid) : uuid_len;
  if (s.caller_len > 0) std::memcpy(s.caller_uuid, uuid, s.caller_len);
  s.caller_known = known;
}

void Reset() {
  State& s = S();
  s.caller_known = false;
  s.caller_len = 0;
  s.log_mask = 0;
  s.allocations_allowed = -1;
  s.settings.clear();
  s.services.clear();
  s.spi = nullptr;
  s.pending = 0;
  s.cred_len = 0;
}

}  // namespace xtee
