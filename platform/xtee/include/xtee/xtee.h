#pragma once

// Host stand-in for the SoC's trusted execution environment (xtee): the
// names a trusted application calls. It models one TEE running one trusted
// application single-threaded: every call comes from the thread that drives
// the application, so nothing here takes a lock.
//
// - Log: a mask (bit 0: trace level 1 shown) and printf-style lines; error
//   level 8 is always shown. Lines go to a sink (stderr by default).
// - Heap: malloc/free with a forced out-of-memory for tests.
// - Configuration store: named 32-bit settings read from a settings file
//   ("name value" lines) or set by a test; `xtee_cfg_getpropval` answers a
//   12-byte record whose third word is the value.
// - Time: uptime in ms and busy wait in µs on hostsim's virtual clock. When
//   the clock is not running in real time a busy wait moves it forward; in
//   real time it waits for it. SPI transfers take their bus time too.
// - Tessl objects: {invoke, context}; arguments are {pointer, size} buffers,
//   inputs first; the counts word holds the inputs in bits 0-3 and the
//   outputs in bits 4-7. Ops 0xFFFE and 0xFFFF retain and release.
// - Services: the SPI service (singleton 16) over a `xtee::SpiBus` the host
//   attaches; the caller's credentials object (op 1, name "u", 16-byte UUID).

#include <cstddef>
#include <cstdint>

extern "C" {

// Log levels.
inline constexpr uint32_t XTEE_LOG_TRACE = 1;
inline constexpr uint32_t XTEE_LOG_ERROR = 8;

uint32_t xtee_log_get_mask(void);
void xtee_log_set_mask(uint32_t mask);
void xtee_log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

void* xtee_malloc(size_t size);
void xtee_free(void* ptr);

// Reads setting `name` (`name_len` counts the terminating zero), entry
// `index` (only 0 exists), into `record` (at least 12 bytes): words 0 and 1
// are the setting's type (1, a 32-bit word) and size (4), word 2 its value.
// 0 on success; a non-zero status when the store does not hold the name.
int32_t xtee_cfg_getpropval(const char* name, size_t name_len, uint32_t index, void* record,
                            size_t record_size, size_t* len_out);

uint64_t xtee_uptime_ms(void);
void xtee_busywait_us(uint32_t us);

struct TesslArg {
  void* ptr;
  size_t size;
};
typedef int32_t (*TesslInvokeFn)(void* ctx, uint32_t op, TesslArg* args, uint32_t counts);
struct TesslObj {
  TesslInvokeFn invoke;
  void* ctx;
};
inline constexpr uint32_t TESSL_OP_RETAIN = 0xFFFE;
inline constexpr uint32_t TESSL_OP_RELEASE = 0xFFFF;
inline constexpr uint32_t TesslCounts(uint32_t inputs, uint32_t outputs) {
  return (inputs & 0xF) | ((outputs & 0xF) << 4);
}

// Result codes of the TEE's own calls.
inline constexpr int32_t XTEE_SUCCESS = 0;
inline constexpr int32_t XTEE_ERROR = 1;
inline constexpr int32_t XTEE_ERROR_INVALID = 2;
inline constexpr int32_t XTEE_ERROR_NOT_FOUND = 3;
inline constexpr int32_t XTEE_ERROR_NO_MEMORY = 4;

// Singleton services by identifier; `out` is valid until the host detaches
// the service.
inline constexpr uint32_t XTEE_SINGLETON_SPI = 16;
int32_t xtee_open_singleton(uint32_t id, TesslObj* out);
// Services by class id (registered by the host); the reference is released
// with op 0xFFFF.
int32_t xtee_open(uint32_t class_id, TesslObj* out);

// SPI service ops.
inline constexpr uint32_t XTEE_SPI_OP_CLOSE = 0;
inline constexpr uint32_t XTEE_SPI_OP_OPEN = 1;
inline constexpr uint32_t XTEE_SPI_OP_FULL_DUPLEX = 5;
// Credentials object op and name.
inline constexpr uint32_t XTEE_CRED_OP_GET_PROPERTY = 1;

// The credentials object of the caller of the current legacy command (the
// TEE's command entry); XTEE_ERROR_NOT_FOUND when the TEE names none.
int32_t xtee_get_command_caller(TesslObj* credentials);

// Software hash (algorithm 3: SHA-256). A context is made by Init and
// freed by deinit; Final writes the digest (32 bytes) and ends the context's use.
inline constexpr uint32_t XTEE_HASH_SHA256 = 3;
typedef struct XteeHashCtx XteeHashCtx;
int32_t xtee_SW_Hash_Init(XteeHashCtx** ctx, uint32_t algorithm);
int32_t xtee_SW_Hash_Update(XteeHashCtx* ctx, const void* data, size_t length);
int32_t xtee_SW_Hash_Final(XteeHashCtx* ctx, void* digest, size_t digest_size);
int32_t xtee_SW_Hash_deinit(XteeHashCtx* ctx);

}  // extern "C"

namespace xtee {

// The device behind the SPI service: one full-duplex transfer moves
// max(tx, rx) bytes; a write passes no receive bytes, a read no send bytes.
class SpiBus {
 public:
  virtual ~SpiBus() = default;
  virtual int32_t Open(uint32_t device) = 0;
  virtual int32_t Close(uint32_t device) = 0;
  virtual int32_t Transfer(uint32_t device, const uint8_t* tx, size_t tx_len, uint8_t* rx,
                           size_t rx_len) = 0;
};

// Host side of the stand-in: what a loader, a test or `xtee_host` sets up.
void AttachSpiBus(SpiBus* bus);  // nullptr: no SPI service
void RegisterService(uint32_t class_id, TesslObj object);
void UnregisterService(uint32_t class_id);

using LogSink = void (*)(uint32_t level, const char* line, void* user);
void SetLogSink(LogSink sink, void* user);  // nullptr: stderr

// Allocations after the next `allowed` succeed fail until cleared (-1).
void FailAllocationsAfter(int allowed);
size_t LiveAllocations();

void ClearSettings();
void SetSetting(const char* name, uint32_t value);
// "name value" per line (value decimal or 0x hex), '#' comments; false and
// nothing changed on a line that does not parse.
bool LoadSettingsFile(const char* path);

// A credentials object answering op 1 "u" with `uuid_len` bytes of `uuid`
// (at most 16). The object lives until the next call.
TesslObj MakeCredentials(const uint8_t* uuid, size_t uuid_len);
// The caller of the legacy commands that follow (credentials as above);
// `known` false: the TEE names no caller.
void SetCommandCaller(const uint8_t* uuid, size_t uuid_len, bool known = true);

// Power-on state of the stand-in: log mask 0, no settings, no services.
void Reset();

}  // namespace xtee
