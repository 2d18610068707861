// Settings, the shared SPI session, the ATR and the frame transport.
#include <cstring>

#include "se_access_ta.h"

namespace {

// The trace and error levels shorten the log calls below; neither changes what the transport does.
constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;
// Packed as ESEService_Init unpacks it: 0x658 = 1624 ms of block waiting, 0x32 = 50 ms of
// start-byte polling, 1 x 1000 us before polling after an unchained I-block, and 0 for both the
// chained delay and the recovery delay.
constexpr uint32_t kDefaultTimers = 0x132658;
constexpr uint32_t kDefaultWaitCapMs = 60000;
constexpr uint8_t kAnyResponseNad = 0xA5;
// The largest IFS whose block still fits the block buffer (extended prologue, CRC).
constexpr uint16_t kMaxIfs = kBlockBufferSize - 5 - 2;

// Limits an information field size to what the block buffer can hold, since settings and the
// element's extended size are 16-bit values that may ask for more.
uint16_t CapIfs(uint16_t ifs) { return ifs > kMaxIfs ? kMaxIfs : ifs; }

// One row per property id, so a row's position is its id and rows must not be reordered. A null
// name has no stored setting of its own and yields the default.
struct Setting {
  const char* name;
  uint32_t default_value;
};

// By id, as `ESEService_getOemPropertyById` numbers them.
constexpr Setting kSettings[] = {
    {"OEM_ese_spi_device_id", 0},
    {"OEM_ese_spi_chip_select_id", 0},
    {"OEM_ese_spi_max_frequency", 960000},
    {"OEM_ese_spi_bits_per_word", 8},
    {"OEM_ese_spi_nad_command", 0x5A},
    {"OEM_ese_spi_nad_response", 0xA5},
    // Access rules on AID unless the settings turn them off.
    {"OEM_ese_feature_mask", 1},
    {"OEM_ese_timers", kDefaultTimers},
    {nullptr, 50},    // start-byte polling time-out (a field of the timers)
    {nullptr, 1624},  // block waiting time (a field of the timers)
    {"OEM_ese_spi_lrc_offset", 1},
    {"OEM_ese_spi_ifsc", 254},
    {"OEM_ese_spi_ifsd", 254},
    {"OEM_ese_get_atr_cmd", 0},
    {"OEM_ese_hard_reset_cmd", 0},
    {"OEM_ese_interface_reset_cmd", 0},
    {"OEM_ese_end_pdu_session_cmd", 0},
    {"OEM_ese_ifs_cmd", 0},
    {"OEM_ese_wtx_max_count", 30},
    {"OEM_ese_nak_max_count", 3},
    {"OEM_ese_retransmissions_max_count", 3},
};

// Reads the store anew on each call. The id is not range-checked, so callers must pass 0 to 20.
// From here on the plain name means this function; the type of the same name needs the struct
// keyword.
uint32_t Setting(uint32_t id) {
  return ESEService_getOemProperty(kSettings[id].name, kSettings[id].default_value);
}

// Only the low 8 bits count: a command setting of 0x100 reads as 0, which the open and close paths
// take as "do not send".
uint8_t LowByte(uint32_t id) { return static_cast<uint8_t>(Setting(id) & 0xFF); }

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The fixed value is accepted beside the configured one, so changing property 5 adds a start byte
// but does not stop 0xA5 from being recognised.
bool IsResponseNad(const EseAppData* service, uint8_t byte) {
  return byte == service->nad_response || byte == kAnyResponseNad;
}

// The low 11 bits, so the waiting time cannot exceed 2047 ms.
uint32_t BwtFromTimers(uint32_t timers) { return timers & 0x7FF; }

int32_t SpiInvokeDevice(EseAppData* service, uint32_t op) {
  uint32_t device = service->spi_device_id;
  TesslArg args[1] = {{&device, sizeof(device)}};
  return service->spi_service.invoke(service->spi_service.ctx, op, args, TesslCounts(1, 0));
}

// Moves bytes one way or both: writes pass an empty receive buffer, reads an empty transmit
// buffer. The first three arguments are inputs and the last two outputs; the 8-byte record the
// driver returns is not used.
int32_t SpiTransfer(EseAppData* service, const uint8_t* tx, size_t tx_len, uint8_t* rx,
                    size_t rx_len) {
  if (!service->has_spi_service) return ESE_NOT_ALLOWED;
  uint32_t device = service->spi_device_id;
  uint8_t record[8];
  TesslArg args[5] = {{&device, sizeof(device)},
                      {service->spi_config, sizeof(service->spi_config)},
                      {const_cast<uint8_t*>(tx), tx_len},
                      {record, sizeof(record)},
                      {rx, rx_len}};
  return service->spi_service.invoke(service->spi_service.ctx, XTEE_SPI_OP_FULL_DUPLEX, args,
                                     TesslCounts(3, 2));
}

// Parses a received ATR into the record; see `ESEService_spiOpen`.
int32_t HandleAtr(CESEServiceContext* ctx) {
  EseAppData* service = ctx->service;
  xtee_log(kTrace, "+%s atrSize=%d", "ESEService_HandleAtr", static_cast<int>(service->atr_len));
  int32_t result = ESE_OK;
  // An ATR shorter than the minimum changes nothing and is no error: the session goes on with the
  // values from the settings.
  if (service->atr_len >= kAtrMinimum) {
    const uint8_t* atr = service->atr;
    // The ATR states the clock in thousands, so bytes 03 E8 give 1,000,000. This replaces the
    // configured frequency for later transfers.
    service->spi_config[0] = Be16(atr + 10) * 1000u;
    service->current_ifs = atr[13];
    service->ifsd = atr[13];
    service->ifsc = atr[13];
    service->bwt_ms = Be16(atr + 8);
    // From here ESEService_read expects two check bytes for CRC instead of one for LRC, so this
    // must be set before the IFS exchange below.
    service->edc_kind = atr[12] == 0 ? kEdcLrc : kEdcCrc;
    uint16_t extended = Be16(atr + 15);
    // A larger size is negotiated only if it differs from the one-byte size, the ATR flags support
    // for it and setting 17 enables it. If the exchange itself fails, the one-byte size stays in
    // force and the open still succeeds.
    if (extended != atr[13] && (atr[18] & 0x08) != 0 && LowByte(17) != 0) {
      uint8_t answer[2] = {};
      size_t length = 0;
      if (Teq1TransceiveIfsRequest(ctx, extended, answer, sizeof(answer), &length) == ESE_OK) {
        // The element must echo the size exactly as its ATR gave it, compared before capping; any
        // other answer fails the open.
        if (length == 2 && answer[0] == atr[15] && answer[1] == atr[16]) {
          service->ifsd = CapIfs(extended);
          service->ifsc = CapIfs(extended);
        } else {
          result = ESE_NOT_ALLOWED;
        }
      }
    }
  }
  xtee_log(kTrace, "-%s result=0x%08X", "ESEService_HandleAtr", static_cast<unsigned>(result));
  return result;
}

}  // namespace

uint32_t ESEService_getOemProperty(const char* name, uint32_t default_value) {
  if (name == nullptr) return default_value;
  uint32_t record[3] = {};
  size_t length = 0;
  int32_t status =
      xtee_cfg_getpropval(name, std::strlen(name) + 1, 0, record, sizeof(record), &length);
  // The value is the third word of the record, so a shorter record counts as missing and gives the
  // default.
  if (status != 0 || length < sizeof(record)) {
    xtee_log(kTrace, " %s Error: %s, result=0x%08X, default=0x%08X", "ESEService_getOemProperty",
             name, static_cast<unsigned>(status), default_value);
    return default_value;
  }
  return record[2];
}

// This and the next function read the stored setting, not the live value that
// ESEService_setOemProperty may have changed.
uint8_t ESEService_getOemPropertyCmdNad() { return LowByte(4); }
uint8_t ESEService_getOemPropertyRspNad() { return LowByte(5); }

void ESEService_Init(EseAppData* service) {
  xtee_log(kTrace, "+%s ", "ESEService_Init");
  // Bit 31 is dropped from the mask. Bit 0 turns on rules by AID and bit 1 rules by APDU, so the
  // default mask of 1 checks AIDs only.
  uint32_t mask = Setting(6) & ~(1u << 31);
  service->feature_mask = mask;
  service->ac_on_aid = (mask & 1u) != 0;
  service->ac_on_apdu = (mask & 2u) != 0;
  service->verbose = (mask & (1u << 8)) != 0;
  service->osu_flag = 0;
  service->spi_refs = 0;
  service->spi_device_id = static_cast<uint8_t>(Setting(0));
  uint32_t timers = Setting(7);
  service->timers = timers;
  service->bwt_ms = BwtFromTimers(timers);
  service->sof_timeout_ms = (timers >> 12) & 0xFF;
  service->delay_unchained_us = ((timers >> 20) & 0xF) * 1000;
  service->delay_chained_us = ((timers >> 24) & 0xF) * 100;
  service->recovery_delay_ms = (timers >> 28) & 0xF;
  service->wait_cap_ms = ESEService_getOemProperty("OEM_ese_wait_max_ms", kDefaultWaitCapMs);
  // Positions matter: ESEService_getOemPropertyById reads words 0, 5 and 7 back as frequency, bits
  // per word and chip select, and HandleAtr overwrites word 0.
  uint32_t config[10] = {Setting(2),
                         1,
                         1,
                         1,
                         2,
                         LowByte(3),
                         0,
                         LowByte(1),
                         ESEService_getOemProperty("OEM_ese_spi_csclkdelaycycles", 0),
                         ESEService_getOemProperty("OEM_ese_spi_interworddelaycycles", 0)};
  std::memcpy(service->spi_config, config, sizeof(config));
  service->nad_command = LowByte(4);
  service->nad_response = LowByte(5);
  service->edc_kind = kEdcLrc;
  service->edc_offset = LowByte(10);
  service->current_ifs = 254;
  service->ifsc = CapIfs(static_cast<uint16_t>(Setting(11)));
  service->ifsd = CapIfs(static_cast<uint16_t>(Setting(12)));
  service->wtx_budget = LowByte(18);
  service->nak_budget = Setting(19) & 0xFFFF;
  service->retransmission_budget = Setting(20) & 0xFFFF;
  osuUpdateContext = nullptr;
  xtee_log(kTrace, "-%s ", "ESEService_Init");
}

// Returns framing to its state before any ATR: LRC, the configured sizes and waiting time. The
// stored ATR, the SPI configuration, the NAD bytes and the reference count stay as they are.
void ESEService_Reset(CESEServiceContext* ctx) {
  if (ctx == nullptr || ctx->service == nullptr) return;
  EseAppData* service = ctx->service;
  service->edc_kind = kEdcLrc;
  service->current_ifs = 254;
  service->ifsc = CapIfs(static_cast<uint16_t>(Setting(11)));
  service->ifsd = CapIfs(static_cast<uint16_t>(Setting(12)));
  service->edc_offset = LowByte(10);
  service->bwt_ms = BwtFromTimers(Setting(7));
}

// Ids 0 to 12 report live values, which the ATR or a set call may have changed; 13 to 17, 19 and
// 20 come from the settings. An unknown id gives 0, the same as a property whose value is 0.
uint32_t ESEService_getOemPropertyById(CESEServiceContext* ctx, uint32_t id) {
  if (ctx == nullptr || ctx->service == nullptr) return 0;
  const EseAppData* s = ctx->service;
  switch (id) {
    case 0:
      return s->spi_device_id;
    case 1:
      return s->spi_config[7];
    case 2:
      return s->spi_config[0];
    case 3:
      return s->spi_config[5];
    case 4:
      return s->nad_command;
    case 5:
      return s->nad_response;
    case 6:
      return s->feature_mask;
    case 7:
      return s->timers;
    case 8:
      return s->sof_timeout_ms;
    case 9:
      return s->bwt_ms;
    case 10:
      return s->edc_offset;
    case 11:
      return s->ifsc;
    case 12:
      return s->ifsd;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
      return LowByte(id);
    case 18:
      // While the OS update flag is set, the WTX limit reported is 60, whatever the setting says.
      return s->osu_flag != 0 ? 60 : LowByte(18);
    case 19:
    case 20:
      return Setting(id) & 0xFFFF;
    default:
      return 0;
  }
}

// Only the two NAD bytes can be changed, and only in memory: ESEService_Init loads them from the
// settings again. Other ids are refused.
int32_t ESEService_setOemProperty(CESEServiceContext* ctx, uint32_t id, uint32_t value) {
  xtee_log(kTrace, "+%s Setting the id 0x%08X with value 0x%08X", "ESEService_setOemProperty", id,
           value);
  int32_t status = ESE_EMPTY_OR_REFUSED;
  if (ctx != nullptr && ctx->service != nullptr && (id == 4 || id == 5)) {
    (id == 4 ? ctx->service->nad_command : ctx->service->nad_response) =
        static_cast<uint8_t>(value & 0xFF);
    status = ESE_OK;
  }
  xtee_log(kTrace, "-%s Status = 0x%08X", "ESEService_setOemProperty",
           static_cast<unsigned>(status));
  return status;
}

// 0xFF stands for "no usable ATR", so callers must test for it before comparing vendor numbers.
uint8_t ESEService_getAtrVendorID(CESEServiceContext* ctx) {
  if (ctx == nullptr || ctx->service == nullptr || ctx->service->atr_len < kAtrMinimum) return 0xFF;
  return ctx->service->atr[4];
}

uint8_t ESEService_getAtrPropertyById(CESEServiceContext* ctx, uint32_t id) {
  if (id != 1 || ctx == nullptr || ctx->service == nullptr) return 0;
  uint8_t vendor = ESEService_getAtrVendorID(ctx);
  // The test for 0xFF comes first because that value would also pass the comparison with 17.
  return vendor != 0xFF && vendor >= 17 ? ctx->service->atr[20] : 0;
}

// The first caller brings the session up: SPI service, device, interface reset with its ATR, then
// the access rules. Later callers only add a reference.
int32_t ESEService_spiOpen(CESEServiceContext* ctx) {
  xtee_log(kTrace, "+%s ", "ESEService_spiOpen");
  if (ctx == nullptr || ctx->service == nullptr) return ESE_NOT_ALLOWED;
  EseAppData* service = ctx->service;
  int32_t result = ESE_OK;
  // Tested before the reference count, so during an OS update even joining an open session is
  // refused.
  if (service->osu_flag != 0) {
    xtee_log(kError, " %s new session not allowed while OSU update in progress",
             "ESEService_spiOpen");
    result = ESE_NOT_ALLOWED;
  } else if (service->spi_refs > 0) {
    xtee_log(kTrace, " %s SPI Already opened", "ESEService_spiOpen");
    ++service->spi_refs;
  } else if (xtee_open_singleton(XTEE_SINGLETON_SPI, &service->spi_service) != XTEE_SUCCESS) {
    service->has_spi_service = false;
    result = ESE_NOT_ALLOWED;
  } else {
    service->has_spi_service = true;
    result = SpiInvokeDevice(service, XTEE_SPI_OP_OPEN);
    if (result == ESE_OK && LowByte(15) != 0) {
      uint8_t answer[kAtrCapacity];
      size_t length = 0;
      result = Teq1TransceivePCB(ctx, LowByte(15), nullptr, 0, answer, sizeof(answer), &length);
      if (result == ESE_OK) {
        service->atr_len = static_cast<uint32_t>(length);
        std::memcpy(service->atr, answer, length);
        if (LowByte(13) != 0) result = HandleAtr(ctx);
      }
    }
    // The rules are read over the session just opened, and failing to get them fails the open, so
    // no session starts with access control on and no rules loaded.
    if (result == ESE_OK && (service->ac_on_aid != 0 || service->ac_on_apdu != 0)) {
      result = ESEService_getRules(ctx);
    }
    if (result == ESE_OK) {
      // Counted only once every step has succeeded. After a failure the count is still 0, so the
      // next open repeats the whole sequence.
      ++service->spi_refs;
    } else {
      SpiInvokeDevice(service, XTEE_SPI_OP_CLOSE);
    }
  }
  xtee_log(kTrace, "-%s result=0x%08X, gESESpiRefs %d", "ESEService_spiOpen",
           static_cast<unsigned>(result), service->spi_refs);
  return result;
}

// Gives back one reference; only the last one ends the element's session and closes the device. If
// either step fails the count stays at 1, so the close can be tried again.
int32_t ESEService_spiClose(CESEServiceContext* ctx) {
  xtee_log(kTrace, "+%s ", "ESEService_spiClose");
  if (ctx == nullptr || ctx->service == nullptr) return ESE_OK;
  EseAppData* service = ctx->service;
  int32_t result = ESE_OK;
  if (service->spi_refs == 0) {
    xtee_log(kTrace, " %s SPI Already closed", "ESEService_spiClose");
  } else if (service->spi_refs > 1) {
    --service->spi_refs;
  } else {
    if (service->atr_len >= kAtrMinimum && LowByte(16) != 0) {
      uint8_t answer[kAtrCapacity];
      size_t length = 0;
      result = Teq1TransceivePCB(ctx, LowByte(16), nullptr, 0, answer, sizeof(answer), &length);
    }
    if (result == ESE_OK) {
      if (SpiInvokeDevice(service, XTEE_SPI_OP_CLOSE) == ESE_OK) {
        service->spi_refs = 0;
      } else {
        result = ESE_NOT_ALLOWED;
      }
    }
  }
  xtee_log(kTrace, "-%s result=0x%08X, gESESpiRefs %d", "ESEService_spiClose",
           static_cast<unsigned>(result), service->spi_refs);
  return result;
}

int32_t ESEService_write(CESEServiceContext* ctx, const uint8_t* bytes, size_t length) {
  if (ctx == nullptr || ctx->service == nullptr || bytes == nullptr) return ESE_INVALID;
  LogHexBuffer(bytes, length, "TEETX");
  return SpiTransfer(ctx->service, bytes, length, nullptr, 0);
}

int32_t ESEService_spiRead(CESEServiceContext* ctx, uint8_t* buffer, size_t n) {
  if (ctx == nullptr || ctx->service == nullptr || buffer == nullptr) return ESE_INVALID;
  return SpiTransfer(ctx->service, nullptr, 0, buffer, n);
}

// Reads one block: polls for the start byte, reads the rest of the prologue, then payload and
// check bytes in one transfer. The length returned covers all of these, and the check bytes are
// handed over without being compared here.
int32_t ESEService_read(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity,
                        size_t* length_out) {
  if (ctx == nullptr || ctx->service == nullptr || buffer == nullptr || length_out == nullptr) {
    return ESE_INVALID;
  }
  EseAppData* service = ctx->service;
  *length_out = 0;
  const size_t edc_size = service->edc_kind == kEdcCrc ? 2 : 1;
  if (capacity < 3 + edc_size) return ESE_BUFFER_TOO_SMALL;
  const uint64_t start = xtee_uptime_ms();
  for (;;) {
    // The PCB of the last block decides the pause before polling. It is kept while the line is
    // idle, so the pause repeats on each round.
    if (Teq1IsPcbIblockChained(ctx->last_pcb) && service->delay_chained_us != 0) {
      xtee_log(kError, " %s I-Block(Chained) delay of %dus before SOF polling", "ESEService_read",
               static_cast<int>(service->delay_chained_us));
      xtee_busywait_us(service->delay_chained_us);
    } else if (Teq1IsPcbIblock(ctx->last_pcb) && service->delay_unchained_us != 0) {
      xtee_log(kError, " %s I-Block(Not-Chained) delay %dus before SOF polling", "ESEService_read",
               static_cast<int>(service->delay_unchained_us));
      xtee_busywait_us(service->delay_unchained_us);
    }
    uint8_t pair[2];
    int32_t status = ESEService_spiRead(ctx, pair, sizeof(pair));
    if (status != ESE_OK) {
      ctx->last_pcb = 0;
      return status;
    }
    // Polling takes two bytes, so the start byte may arrive second. For 00 A5 the A5 becomes the
    // first byte of the block and the PCB still has to be read; for A5 xx both are already here.
    if ((pair[0] == 0x00 || pair[0] == 0xFF) && IsResponseNad(service, pair[1])) {
      buffer[0] = pair[1];
      ctx->last_pcb = 0;
      status = ESEService_spiRead(ctx, buffer + 1, 1);
      if (status != ESE_OK) return status;
      break;
    }
    if (IsResponseNad(service, pair[0])) {
      ctx->last_pcb = 0;
      buffer[0] = pair[0];
      buffer[1] = pair[1];
      break;
    }
    const bool idle = (pair[0] == 0x00 && pair[1] == 0x00) || (pair[0] == 0xFF && pair[1] == 0xFF);
    // Other bytes mean the reader is out of step with the element. With a recovery delay set, the
    // rest of a block is read and discarded; with none, as in the default timers, polling simply
    // goes on.
    if (!idle && service->recovery_delay_ms != 0) {
      xtee_busywait_us(service->recovery_delay_ms * 1000);
      uint8_t drain[kAtrCapacity + 3 + 1];
      size_t n = static_cast<size_t>(service->current_ifs) + 3;
      if (n > sizeof(drain)) n = sizeof(drain);
      ESEService_spiRead(ctx, drain, n);
      xtee_busywait_us(service->recovery_delay_ms * 1000);
      xtee_log(kError, " %s Invalid T=1 SOF 0x%02X", "ESEService_read", pair[0]);
      ctx->last_pcb = 0;
      return ESE_INVALID_FRAME;
    }
    // Tested after the read, so the line is polled at least once even with a time-out of 0.
    if (xtee_uptime_ms() - start >= service->sof_timeout_ms) {
      ctx->last_pcb = 0;
      return ESE_TIMEOUT;
    }
  }
  int32_t status = ESEService_spiRead(ctx, buffer + 2, 1);
  if (status != ESE_OK) return status;
  const uint8_t pcb = buffer[1];
  size_t prologue = 3;
  size_t length = buffer[2];
  // In an I-block, a length byte of FF announces a two-byte length: FF 01 04 means 260 bytes after
  // a 5-byte prologue. In other blocks FF is simply 255.
  if (Teq1IsPcbIblock(pcb) && buffer[2] == 0xFF) {
    if (capacity < 5 + edc_size) return ESE_BUFFER_TOO_SMALL;
    status = ESEService_spiRead(ctx, buffer + 3, 2);
    if (status != ESE_OK) return status;
    length = Be16(buffer + 3);
    prologue = 5;
  }
  // The length comes from the element, so it is checked against the agreed size before any payload
  // is read.
  if (length > service->ifsd) {
    xtee_log(kError, " %s Invalid T=1 payload length=%d more than IFSD", "ESEService_read",
             static_cast<int>(length));
    return ESE_INVALID_FRAME;
  }
  if (length == 0 && Teq1IsPcbIblock(pcb)) {
    xtee_log(kError, " %s Invalid T=1 I-Block payload length of zero", "ESEService_read");
    return ESE_INVALID_FRAME;
  }
  // The caller's buffer must hold the check bytes too: 254 bytes with LRC need 3 + 254 + 1 = 258.
  if (prologue + length + edc_size > capacity) return ESE_BUFFER_TOO_SMALL;
  status = ESEService_spiRead(ctx, buffer + prologue, length + edc_size);
  if (status != ESE_OK) return status;
  *length_out = prologue + length + edc_size;
  // Set only after a whole block; a failure after the start byte leaves it 0, so the next read
  // starts without a pause.
  ctx->last_pcb = pcb;
  int32_t result = ESE_OK;
  // IFS request or response: the new size is adopted only if it equals the extended size in the
  // ATR. Otherwise the result is an error, though the block and its length are still handed over.
  if (pcb == 0xC1 || pcb == 0xE1) {
    if (length >= 2 && service->atr_len >= kAtrMinimum && buffer[prologue] == service->atr[15] &&
        buffer[prologue + 1] == service->atr[16]) {
      service->ifsd = CapIfs(Be16(service->atr + 15));
      service->ifsc = service->ifsd;
      xtee_log(kTrace, " %s IFSC & IFSD updated to max supported value", "ESEService_UpdateIfs");
    } else {
      xtee_log(kError, " %s Could not update IFSC/IFSD value", "ESEService_UpdateIfs");
      result = ESE_EMPTY_OR_REFUSED;
    }
  }
  LogHexBuffer(buffer, *length_out, "TEERX");
  return result;
}
