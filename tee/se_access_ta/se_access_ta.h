#pragma once

// se_access_ta: the trusted application that owns the embedded secure
// element (eSE) on its SPI bus. The TEE calls its entry points (load, legacy
// command, object open, shutdown) and the invoke of the objects it hands
// out (class 255), one call at a time: all state below is global and there
// are no locks. Routines return the small result codes of `EseResult`.
//
// Layers: the object interface and the OS-update lock (ta_entry.cc); the
// settings, the shared SPI session and the frame reader (ese_service.cc);
// the T=1 block layer (teq1.cc); the StrongBox gate (sb_service.cc); the
// access decisions (seac.cc).

#include <cstddef>
#include <cstdint>

#include "xtee/xtee.h"

// Result codes that reach the object's callers.
enum EseResult : int32_t {
  ESE_OK = 0,
  ESE_EMPTY_OR_REFUSED = 1,  // empty buffer, unknown setting id, IFS update refused
  ESE_BAD_ARGS = 2,          // counts word or buffer size; unknown op or class
  ESE_INVALID = 11,          // missing context, service or callback; bad block-layer argument
  ESE_NOT_ALLOWED = 14,      // OS-update lock, eSE forbidden, SPI open/close, out of memory
  ESE_BUFFER_TOO_SMALL = 15,
  ESE_ACCESS_DENIED = 17,
  ESE_TIMEOUT = 18,
  ESE_WTX_REQUEST = 19,
  ESE_R_ACK = 21,  // block layer: an R-block acknowledged a chained block
  ESE_INVALID_FRAME = 23,
  ESE_NO_CLIENT_UUID = -96,
};

inline constexpr uint32_t kEseClassId = 255;
inline constexpr size_t kUuidSize = 16;
inline constexpr size_t kAtrCapacity = 254;
inline constexpr size_t kBlockBufferSize = 772;
inline constexpr size_t kAtrMinimum = 19;

struct CESEServiceContext;

using EseSpiOpenFn = int32_t (*)(CESEServiceContext*);
using EseSpiCloseFn = int32_t (*)(CESEServiceContext*);
using EseWriteFn = int32_t (*)(CESEServiceContext*, const uint8_t*, size_t);
using EseReadFn = int32_t (*)(CESEServiceContext*, uint8_t*, size_t, size_t*);

// The service record: settings, SPI session and ATR.
struct EseAppData {
  uint8_t ac_on_aid;
  uint8_t ac_on_apdu;
  uint8_t verbose;
  uint8_t osu_flag;
  uint8_t spi_device_id;
  uint32_t feature_mask;
  int32_t spi_refs;
  uint32_t delay_unchained_us;
  uint32_t delay_chained_us;
  uint32_t timers;
  uint32_t spi_config[10];
  TesslObj spi_service;
  bool has_spi_service;
  EseSpiOpenFn open;
  EseSpiCloseFn close;
  EseWriteFn write;
  EseReadFn read;
  uint8_t nad_command;
  uint8_t nad_response;
  uint8_t edc_kind;  // 1 LRC, 2 CRC
  uint8_t edc_offset;
  uint16_t current_ifs;
  uint16_t ifsd;
  uint16_t ifsc;
  uint32_t wtx_budget;
  uint32_t nak_budget;
  uint32_t retransmission_budget;
  uint32_t bwt_ms;
  uint32_t sof_timeout_ms;
  uint32_t recovery_delay_ms;
  uint32_t wait_cap_ms;  // longest single WTX or BWT wait
  uint32_t atr_len;
  uint8_t atr[kAtrCapacity];
};

inline constexpr uint8_t kEdcLrc = 1;
inline constexpr uint8_t kEdcCrc = 2;

inline constexpr size_t kMaxAidSize = 16;

struct CESEServiceContext {
  uint8_t last_pcb;
  int32_t refs;
  uint8_t client_uuid[kUuidSize];
  EseAppData* service;
};

extern EseAppData gEseAppData;
extern CESEServiceContext* gContext;
extern CESEServiceContext* osuUpdateContext;
extern uint8_t gIsTransmitAllowed;
// The context whose command the element is answering (sent with op 4, its
// answer not yet read with op 5), or none. Nothing else goes to the element
// meanwhile, and only that context reads the answer.
extern CESEServiceContext* gAnswerPendingFor;

// Entry points.
extern "C" {
void tz_app_init(void);
void tz_app_cmd_handler(void* req, uint32_t req_len, void* rsp, uint32_t rsp_len);
int32_t tz_module_open(uint32_t class_id, TesslObj credentials, TesslObj* obj_out);
void tz_app_shutdown(void);
extern const char TA_METADATA[];
extern const char TA_APP_NAME[];
extern const uint8_t ta_uuid[kUuidSize];
}

// Object interface (ta_entry.cc).
int32_t CESEService_open(uint32_t class_id, TesslObj credentials, TesslObj* obj_out);
CESEServiceContext* CESEService_ctx_new();
int32_t CESEService_release(CESEServiceContext* ctx);
int32_t CESEService_invoke(void* ctx, uint32_t op, TesslArg* args, uint32_t counts);
void ESEService_updateOSUState(CESEServiceContext* ctx, uint8_t state);
void LogHexBuffer(const uint8_t* data, size_t length, const char* title);
// Returns the application to its state before load (a new load of the TA).
void EseTaUnload();

// Client commands (client_access.cc): the commands of op 4 and the answers of
// op 5. With access control on, each logical channel belongs to the context
// that opened it (the basic channel to the one that selected on it) and
// carries the applet that context selected with the rules' consent.
inline constexpr size_t kMaxLogicalChannels = 20;
// Op 4: checks and sends one APDU (type 0) or S-block (type 0xC0); the
// block layer's status, or 17 when the rules or the channel's owner refuse.
int32_t EseClientSend(CESEServiceContext* ctx, uint8_t type, const uint8_t* data, size_t length);
// Op 5: the answer to the context's own command; 14 when it has none pending.
int32_t EseClientReceive(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity,
                         size_t* length_out);
// A context going away: its pending answer is read and dropped, and its
// logical channels are closed on the element.
void EseClientClose(CESEServiceContext* ctx);
// The channel's owner (none: nullptr), for tests and the fuzz targets.
const CESEServiceContext* EseClientChannelOwner(size_t channel);
void EseClientResetState();

// Settings, SPI session, transport (ese_service.cc).
uint32_t ESEService_getOemProperty(const char* name, uint32_t default_value);
uint8_t ESEService_getOemPropertyCmdNad();
uint8_t ESEService_getOemPropertyRspNad();
void ESEService_Init(EseAppData* service);
void ESEService_Reset(CESEServiceContext* ctx);
uint32_t ESEService_getOemPropertyById(CESEServiceContext* ctx, uint32_t id);
int32_t ESEService_setOemProperty(CESEServiceContext* ctx, uint32_t id, uint32_t value);
uint8_t ESEService_getAtrPropertyById(CESEServiceContext* ctx, uint32_t id);
uint8_t ESEService_getAtrVendorID(CESEServiceContext* ctx);
int32_t ESEService_spiOpen(CESEServiceContext* ctx);
int32_t ESEService_spiClose(CESEServiceContext* ctx);
int32_t ESEService_write(CESEServiceContext* ctx, const uint8_t* bytes, size_t length);
int32_t ESEService_spiRead(CESEServiceContext* ctx, uint8_t* buffer, size_t n);
int32_t ESEService_read(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity,
                        size_t* length_out);

// T=1 block layer (teq1.cc).
uint8_t Teq1ComputeLrc(const uint8_t* block, size_t length, size_t offset);
uint16_t Teq1ComputeCrc16(const uint8_t* data, size_t length);
bool Teq1IsPcbIblock(uint8_t pcb);
bool Teq1IsPcbIblockChained(uint8_t pcb);
bool Teq1IsPcbRblock(uint8_t pcb);
bool Teq1IsPcbSblock(uint8_t pcb);
int32_t Teq1Open(CESEServiceContext* ctx);
int32_t Teq1Close(CESEServiceContext* ctx);
int32_t Teq1SendFrame(CESEServiceContext* ctx, const uint8_t* data, size_t length, uint8_t pcb);
int32_t Teq1Transmit(CESEServiceContext* ctx, const uint8_t* command, size_t length);
int32_t ESEServiceTeq1_write(CESEServiceContext* ctx, uint8_t type, const uint8_t* data,
                             size_t length);
int32_t Teq1Receive(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity, size_t* length_out,
                    bool handle_wtx);
int32_t ESEService_transceive(CESEServiceContext* ctx, uint8_t type, const uint8_t* command,
                              size_t command_length, uint8_t* response, size_t capacity,
                              size_t* length_out);
int32_t Teq1TransceivePCB(CESEServiceContext* ctx, uint8_t pcb, const uint8_t* data, size_t length,
                          uint8_t* response, size_t capacity, size_t* length_out);
int32_t Teq1TransceiveIfsRequest(CESEServiceContext* ctx, uint16_t ifs, uint8_t* response,
                                 size_t capacity, size_t* length_out);
void Teq1ResetState();

// Access control (seac.cc).
int32_t ESEService_seac(CESEServiceContext* ctx, const uint8_t* aid, size_t aid_len,
                        const uint8_t* apdu, size_t apdu_len);
int32_t ESEService_getRules(CESEServiceContext* ctx);
bool SEACParseTag(const uint8_t** pos, size_t* remaining, uint32_t* tag);
bool SEACParseLength(const uint8_t** pos, size_t* remaining, size_t* length);
bool SEACParseTlv(const uint8_t** pos, size_t* remaining, uint32_t* tag, const uint8_t** value,
                  size_t* length);
int32_t SEACApplyRules(const uint8_t* uuid, const uint8_t* aid, size_t aid_len, const uint8_t* apdu,
                       size_t apdu_len);
int32_t SEACGetApduRule(const uint8_t* rule, size_t rule_len, const uint8_t* apdu, size_t apdu_len);
int32_t SEACAddAccessRules(const uint8_t* bytes, size_t length);
void SEACClearRules();
// Empties the store and forgets the refresh tag (a new load).
void SEACResetStore();

// StrongBox (sb_service.cc).
inline constexpr uint32_t kStrongBoxClassId = 136;
inline constexpr uint32_t kProvisioningClassId = 175;
inline constexpr size_t kResponseCapacity = 765;
int isSBOperationAllowed();
uint8_t setChannelToClassByte(uint8_t cla, uint8_t channel);
void SBServiceResetState();
// Set while StrongBox APDUs travel: their frames are logged by length only.
extern uint8_t gWithholdFrameData;
int32_t SBService_establishROT(CESEServiceContext* ctx);
void SBService_write(CESEServiceContext* ctx, void* req, uint32_t req_len, void* rsp,
                     uint32_t rsp_len);
