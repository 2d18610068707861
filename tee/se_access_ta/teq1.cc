// The T=1 block layer over the service's write and read callbacks.
#include <cstring>

#include "se_access_ta.h"

namespace {

constexpr uint32_t kTrace = XTEE_LOG_TRACE;
constexpr uint32_t kError = XTEE_LOG_ERROR;
constexpr int32_t kChained = 22;  // a chained I-block was received; more follows
// The largest INF that fits the block buffer with an extended prologue and a CRC.
constexpr size_t kMaxInf = kBlockBufferSize - 5 - 2;

struct SavedBlock {
  size_t length;
  uint8_t bytes[kBlockBufferSize];
};

struct BlockLayer {
  uint8_t send_seq = 1;
  uint8_t recv_seq = 0;
  SavedBlock last_i{};
  SavedBlock last_s{};
  uint8_t last_saved_is_i = 0;
  uint8_t last_tx_pcb = 0xFF;
  // N(S) of the next I-block expected from the element, and whether the
  // last one taken had more to follow.
  uint8_t card_ns = 0;
  uint8_t card_chaining = 0;
};

BlockLayer layer;

void ClearSaved() {
  layer.last_i.length = 0;
  layer.last_s.length = 0;
}

void ResetLayer(CESEServiceContext* ctx) {
  ClearSaved();
  ESEService_Reset(ctx);
  layer.send_seq = 1;
  layer.recv_seq = 0;
  layer.card_ns = 0;
  layer.card_chaining = 0;
}

bool IsRblockNack(uint8_t pcb) { return Teq1IsPcbRblock(pcb) && (pcb & 0x03) != 0; }

bool IsSeqError(uint8_t rx, uint8_t last_tx) {
  return Teq1IsPcbRblock(rx) && (rx & 0x03) == 2 && ((rx >> 4) & 1) != ((last_tx >> 6) & 1);
}

uint32_t CapMs(const EseAppData* service, uint64_t ms) {
  uint64_t cap = service->wait_cap_ms;
  return static_cast<uint32_t>(ms > cap ? cap : ms);
}

// INF of a received block: offset and length.
void InfOf(const uint8_t* block, size_t* offset, size_t* length) {
  if (Teq1IsPcbIblock(block[1]) && block[2] == 0xFF) {
    *offset = 5;
    *length = static_cast<size_t>((block[3] << 8) | block[4]);
  } else {
    *offset = 3;
    *length = block[2];
  }
}

bool EdcGood(const EseAppData* service, const uint8_t* block, size_t length) {
  size_t offset = service->edc_offset;
  if (service->edc_kind == kEdcCrc) {
    if (length < 2 || offset > length - 2) return false;
    uint16_t crc = Teq1ComputeCrc16(block + offset, length - 2 - offset);
    return block[length - 2] == (crc & 0xFF) && block[length - 1] == (crc >> 8);
  }
  return Teq1ComputeLrc(block, length, offset) == 0;
}

void ResetDelay(const EseAppData* service) {
  if (service->recovery_delay_ms != 0) xtee_busywait_us(service->recovery_delay_ms * 1000);
}

int32_t SendRFrame(CESEServiceContext* ctx, uint8_t r_pcb, uint8_t received_pcb) {
  if (Teq1IsPcbIblock(received_pcb)) layer.recv_seq = ((received_pcb >> 6) & 1) ^ 1;
  int32_t status = Teq1SendFrame(ctx, nullptr, 0, r_pcb);
  if ((r_pcb & 0x03) != 0) ResetDelay(ctx->service);
  return status;
}

int32_t Retransmit(CESEServiceContext* ctx, bool s_block) {
  SavedBlock& saved = s_block ? layer.last_s : layer.last_i;
  if (saved.length < 3) return ESE_NOT_ALLOWED;
  SavedBlock copy = saved;
  size_t offset = 3;
  size_t length = copy.bytes[2];
  if (!s_block && copy.bytes[2] == 0xFF && copy.length >= 5) {
    offset = 5;
    length = static_cast<size_t>((copy.bytes[3] << 8) | copy.bytes[4]);
  }
  if (!s_block) layer.send_seq ^= 1;
  return Teq1SendFrame(ctx, copy.bytes + offset, length, copy.bytes[1]);
}

// Reads one block, asking again with R-blocks while the NAK budget lasts.
int32_t SpiReceive(CESEServiceContext* ctx, uint8_t* block, size_t* length, uint32_t nak_budget) {
  EseAppData* service = ctx->service;
  if (service->read == nullptr) return ESE_INVALID;
  for (;;) {
    std::memset(block, 0, kBlockBufferSize);
    *length = 0;
    const uint64_t start = xtee_uptime_ms();
    const uint32_t bwt = CapMs(service, service->bwt_ms);
    int32_t status;
    do {
      status = service->read(ctx, block, kBlockBufferSize, length);
    } while (status == ESE_TIMEOUT && xtee_uptime_ms() - start < bwt);
    if (status == ESE_OK || status == ESE_EMPTY_OR_REFUSED) {
      if (EdcGood(service, block, *length)) break;
      if (nak_budget == 0) {
        // A corrupted block is not handed on as data.
        xtee_log(kError, " %s EDC error, NAK budget spent", "Teq1SpiReceive");
        return ESE_INVALID_FRAME;
      }
      --nak_budget;
      SendRFrame(ctx, 0x81, block[1]);
      continue;
    }
    if (nak_budget == 0) return status;
    --nak_budget;
    SendRFrame(ctx, 0x82, 0xFF);
  }
  const uint8_t pcb = block[1];
  if (pcb == 0xE4 || pcb == 0xE5 || pcb == 0xE6) {
    ResetLayer(ctx);
  } else if (pcb == 0xE0) {
    layer.send_seq = 1;
    layer.recv_seq = 0;
    layer.card_ns = 0;
    layer.card_chaining = 0;
  }
  return ESE_OK;
}

// Reads one block, as SpiReceive, but never hands on an I-block that
// repeats the last one taken (its N(S) is not the one expected): the element
// sends its last block again when it answers an R-block, and that block was
// the answer to an earlier command, perhaps another context's. The element
// is owed what it did not get intact: the acknowledgement of a chained
// block, or else the last I- or S-block sent.
int32_t SpiReceiveNew(CESEServiceContext* ctx, uint8_t* block, size_t* length,
                      uint32_t nak_budget) {
  int32_t status = SpiReceive(ctx, block, length, nak_budget);
  uint32_t budget = ESEService_getOemProperty("OEM_ese_retransmissions_max_count", 3) & 0xFFFF;
  while (status == ESE_OK && Teq1IsPcbIblock(block[1]) && ((block[1] >> 6) & 1) != layer.card_ns) {
    xtee_log(kError, " %s repeated I-block dropped, retransmissionsCount=%d", "Teq1Receivedata",
             static_cast<int>(budget));
    if (budget == 0) return ESE_INVALID_FRAME;
    --budget;
    if (layer.card_chaining != 0) {
      layer.recv_seq = layer.card_ns;
      status = Teq1SendFrame(ctx, nullptr, 0, 0x80);
    } else {
      status = Retransmit(ctx, layer.last_saved_is_i == 0);
    }
    if (status != ESE_OK) return status;
    status = SpiReceive(ctx, block, length, nak_budget);
  }
  return status;
}

int32_t Receivedata(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity, size_t* length_out) {
  EseAppData* service = ctx->service;
  uint8_t block[kBlockBufferSize];
  size_t length = 0;
  int32_t status = SpiReceiveNew(ctx, block, &length, service->nak_budget);
  if (status != ESE_OK) return status;
  if (Teq1IsPcbIblock(layer.last_tx_pcb) && IsSeqError(block[1], layer.last_tx_pcb)) {
    xtee_log(kError, " %s R-NACK received due to seq number mismatch", "Teq1Receivedata");
    status = Teq1SendFrame(ctx, nullptr, 0, 0xC0);
    if (status != ESE_OK) {
      xtee_log(kError, " %s Failed to send R-sync frame", "Teq1Receivedata");
      return status;
    }
    status = SpiReceiveNew(ctx, block, &length, service->nak_budget);
    if (status != ESE_OK) return status;
  }
  size_t inf_offset, inf_length;
  InfOf(block, &inf_offset, &inf_length);
  if (block[1] == 0xC3) {
    uint8_t multiplier = inf_length > 0 ? block[inf_offset] : 1;
    if (ESEService_getAtrVendorID(ctx) <= 17) {
      multiplier = 1;
      xtee_log(kTrace, " %s After adjustment, multiplier=%d", "Teq1Receivedata", multiplier);
    }
    status = Teq1SendFrame(ctx, &multiplier, 1, 0xE3);
    if (status != ESE_OK) return status;
    if (buffer != nullptr && length_out != nullptr) {
      if (inf_length > capacity) return ESE_BUFFER_TOO_SMALL;
      std::memcpy(buffer, block + inf_offset, inf_length);
      *length_out = inf_length;
    }
    return ESE_WTX_REQUEST;
  }
  if (IsRblockNack(block[1])) {
    bool exhausted_once = false;
    for (;;) {
      uint32_t budget = ESEService_getOemProperty("OEM_ese_retransmissions_max_count", 3) & 0xFFFF;
      bool moved_on = false;
      while (budget > 0) {
        xtee_log(kError, " %s retransmissionsCount=%d", "Teq1Receivedata",
                 static_cast<int>(budget));
        ResetDelay(service);
        if (Teq1IsPcbRblock(layer.last_tx_pcb)) {
          xtee_log(kError, " %s R-NACK received for R-frame", "Teq1Receivedata");
          status = Teq1SendFrame(ctx, nullptr, 0, 0x82);
        } else {
          status = Retransmit(ctx, Teq1IsPcbSblock(layer.last_tx_pcb));
        }
        if (status != ESE_OK) return status;
        status = SpiReceiveNew(ctx, block, &length, service->nak_budget);
        if (status != ESE_OK) return status;
        if (!Teq1IsPcbRblock(block[1])) {
          moved_on = true;
          break;
        }
        --budget;
        if (!IsRblockNack(block[1])) {
          moved_on = true;
          break;
        }
      }
      if (moved_on) break;
      if (exhausted_once) return ESE_NOT_ALLOWED;
      exhausted_once = true;
      const uint8_t before_reset = layer.last_tx_pcb;
      status = Teq1SendFrame(ctx, nullptr, 0, 0xC4);
      if (layer.last_saved_is_i != 0 || before_reset == 0xC0) return ESE_NOT_ALLOWED;
      if (status != ESE_OK) return status;
      status = SpiReceiveNew(ctx, block, &length, 1);
      if (status != ESE_OK) return status;
      if (!IsRblockNack(block[1])) break;
    }
    InfOf(block, &inf_offset, &inf_length);
  }
  if (block[1] == 0xE0) {
    layer.send_seq ^= 1;
    status = Retransmit(ctx, false);
    if (status != ESE_OK) return status;
    status = SpiReceiveNew(ctx, block, &length, service->nak_budget);
    if (status != ESE_OK) return status;
    InfOf(block, &inf_offset, &inf_length);
  }
  if (Teq1IsPcbRblock(block[1]) && (block[1] & 0x03) == 0) {
    layer.recv_seq = (block[1] >> 4) & 1;
    return ESE_R_ACK;
  }
  status = ESE_OK;
  if (Teq1IsPcbIblock(block[1])) {
    layer.card_ns ^= 1;
    layer.card_chaining = Teq1IsPcbIblockChained(block[1]) ? 1 : 0;
  }
  if (Teq1IsPcbIblockChained(block[1])) {
    status = SendRFrame(ctx, 0x80, block[1]);
    if (status != ESE_OK) return status;
    status = kChained;
  }
  if (buffer == nullptr || capacity == 0 || length_out == nullptr) return status;
  if (inf_length > capacity) return ESE_BUFFER_TOO_SMALL;
  std::memcpy(buffer, block + inf_offset, inf_length);
  *length_out = inf_length;
  if (Teq1IsPcbIblock(block[1])) layer.recv_seq = ((block[1] >> 6) & 1) ^ 1;
  return status;
}

int32_t ReceiveInternal(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity,
                        size_t* length_out, bool handle_wtx) {
  if (ctx == nullptr || ctx->service == nullptr || buffer == nullptr || length_out == nullptr ||
      capacity == 0) {
    return ESE_INVALID;
  }
  EseAppData* service = ctx->service;
  size_t total = 0;
  int32_t status;
  do {
    uint32_t wtx_budget = service->wtx_budget;
    size_t got = 0;
    status = Receivedata(ctx, buffer + total, capacity - total, &got);
    while (status == ESE_WTX_REQUEST && handle_wtx) {
      if (got != 1) return ESE_NOT_ALLOWED;
      if (wtx_budget == 0) return ESE_TIMEOUT;
      xtee_busywait_us(CapMs(service, uint64_t{buffer[total]} * service->bwt_ms) * 1000);
      --wtx_budget;
      got = 0;
      status = Receivedata(ctx, buffer + total, capacity - total, &got);
    }
    if (status == ESE_OK || status == ESE_WTX_REQUEST || status == kChained) total += got;
  } while (status == kChained && total < capacity);
  *length_out = total;
  return status;
}

}  // namespace

uint8_t Teq1ComputeLrc(const uint8_t* block, size_t length, size_t offset) {
  uint8_t lrc = 0;
  for (size_t i = offset; i < length; ++i) lrc ^= block[i];
  return lrc;
}

uint16_t Teq1ComputeCrc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

bool Teq1IsPcbIblock(uint8_t pcb) { return (pcb & 0x80) == 0; }
bool Teq1IsPcbIblockChained(uint8_t pcb) { return (pcb & 0xA0) == 0x20; }
bool Teq1IsPcbRblock(uint8_t pcb) { return (pcb & 0xC0) == 0x80; }
bool Teq1IsPcbSblock(uint8_t pcb) { return pcb > 0xBF; }

void Teq1ResetState() { layer = BlockLayer{}; }

int32_t Teq1Open(CESEServiceContext* ctx) {
  if (!isSBOperationAllowed()) {
    xtee_log(kError, " %s SPI open not allowed", "Teq1Open");
    return ESE_NOT_ALLOWED;
  }
  if (ctx == nullptr || ctx->service == nullptr) return ESE_NOT_ALLOWED;
  if (ctx->service->spi_refs == 0) ResetLayer(ctx);
  return ctx->service->open != nullptr ? ctx->service->open(ctx) : ESE_OK;
}

int32_t Teq1Close(CESEServiceContext* ctx) {
  if (ctx == nullptr || ctx->service == nullptr) return ESE_NOT_ALLOWED;
  EseAppData* service = ctx->service;
  int32_t status = service->close != nullptr ? service->close(ctx) : ESE_OK;
  if (service->spi_refs == 0) {
    service->osu_flag = 0;
    service->nad_command = ESEService_getOemPropertyCmdNad();
    service->nad_response = ESEService_getOemPropertyRspNad();
    ResetLayer(ctx);
  }
  return status;
}

int32_t Teq1SendFrame(CESEServiceContext* ctx, const uint8_t* data, size_t length, uint8_t pcb) {
  if (ctx == nullptr || ctx->service == nullptr) return ESE_INVALID;
  EseAppData* service = ctx->service;
  xtee_log(kTrace, "+%s PCB=0x%02X, cmdLen=%d, ifsc=%d", "Teq1SendFrame", pcb,
           static_cast<int>(length), service->ifsc);
  if (Teq1IsPcbRblock(pcb)) {
    pcb = static_cast<uint8_t>((pcb & ~0x10) | (layer.recv_seq << 4));
  } else if (Teq1IsPcbIblock(pcb)) {
    layer.send_seq ^= 1;
    pcb = static_cast<uint8_t>((pcb & ~0x40) | (layer.send_seq << 6));
  }
  const bool extended = service->ifsc >= 255 && length >= 255;
  const size_t prologue = extended ? 5 : 3;
  // An INF that does not fit is refused, never cut.
  if (length > kMaxInf || (!extended && length > 0xFE) || (length > 0 && data == nullptr)) {
    xtee_log(kError, " %s INF of %d bytes does not fit a block", "Teq1SendFrame",
             static_cast<int>(length));
    return ESE_INVALID;
  }
  uint8_t block[kBlockBufferSize];
  block[0] = service->nad_command;
  block[1] = pcb;
  if (extended) {
    block[2] = 0xFF;
    block[3] = static_cast<uint8_t>(length >> 8);
    block[4] = static_cast<uint8_t>(length);
  } else {
    block[2] = static_cast<uint8_t>(length);
  }
  if (length > 0) std::memcpy(block + prologue, data, length);
  size_t size = prologue + length;
  size_t offset = service->edc_offset;
  if (service->edc_kind == kEdcCrc) {
    uint16_t crc = offset < size ? Teq1ComputeCrc16(block + offset, size - offset)
                                 : Teq1ComputeCrc16(nullptr, 0);
    block[size++] = static_cast<uint8_t>(crc & 0xFF);
    block[size++] = static_cast<uint8_t>(crc >> 8);
  } else {
    block[size] = Teq1ComputeLrc(block, size, offset);
    ++size;
  }
  layer.last_tx_pcb = pcb;
  if (Teq1IsPcbIblock(pcb)) {
    std::memcpy(layer.last_i.bytes, block, size);
    layer.last_i.length = size;
    layer.last_saved_is_i = 1;
  } else if (Teq1IsPcbSblock(pcb)) {
    std::memcpy(layer.last_s.bytes, block, size);
    layer.last_s.length = size;
    layer.last_saved_is_i = 0;
  }
  if (gIsTransmitAllowed == 0 && !isSBOperationAllowed()) {
    xtee_log(kError, " %s eSE operations are not allowed", "Teq1SendFrame");
    return ESE_NOT_ALLOWED;
  }
  xtee_log(kTrace, "+%s size=%d", "Teq1SpiSend", static_cast<int>(size));
  if (service->write == nullptr) return ESE_INVALID;
  return service->write(ctx, block, size);
}

int32_t Teq1Transmit(CESEServiceContext* ctx, const uint8_t* command, size_t length) {
  EseAppData* service = ctx->service;
  // Blocks never carry more than the buffer holds, whatever the IFSC says.
  size_t chunk = service->ifsc < kMaxInf ? service->ifsc : kMaxInf;
  if (chunk == 0) return ESE_INVALID;
  if (length <= chunk) return Teq1SendFrame(ctx, command, length, 0x00);
  xtee_log(kTrace, "+%s cmdLen=%d, ifsc=%d", "Teq1SendChainedFrame", static_cast<int>(length),
           service->ifsc);
  size_t sent = 0;
  while (length - sent > chunk) {
    int32_t status = Teq1SendFrame(ctx, command + sent, chunk, 0x20);
    if (status != ESE_OK) return status;
    uint8_t answer[kBlockBufferSize];
    size_t got = 0;
    status = ReceiveInternal(ctx, answer, sizeof(answer), &got, true);
    sent += chunk;
    if (status == ESE_OK) break;
    if (status != ESE_R_ACK) return status;
  }
  return Teq1SendFrame(ctx, command + sent, length - sent, 0x00);
}

int32_t ESEServiceTeq1_write(CESEServiceContext* ctx, uint8_t type, const uint8_t* data,
                             size_t length) {
  if (ctx == nullptr || ctx->service == nullptr) return ESE_INVALID;
  EseAppData* service = ctx->service;
  // One command at a time: the answer in flight is its sender's.
  if (gAnswerPendingFor != nullptr && gAnswerPendingFor != ctx) {
    xtee_log(kError, " %s the element is answering another context", "ESEServiceTeq1_write");
    return ESE_NOT_ALLOWED;
  }
  if (type == 0) {
    const bool osu =
        service->osu_flag != 0 || (service->atr_len >= kAtrMinimum && service->atr[20] == 2);
    if (osu && osuUpdateContext != nullptr && osuUpdateContext != ctx) {
      xtee_log(kError, " %s APDU not allowed while OSU update in progress", "ESEServiceTeq1_write");
      return ESE_NOT_ALLOWED;
    }
    if (data == nullptr || length == 0) return ESE_INVALID;
    return Teq1Transmit(ctx, data, length);
  }
  if (type != 0xC0) return ESE_NOT_ALLOWED;
  if (data == nullptr || length == 0) return ESE_INVALID;
  const bool full_atr = service->atr_len >= kAtrMinimum;
  switch (data[0]) {
    case 0xC1: {
      uint16_t ifs = full_atr ? static_cast<uint16_t>((service->atr[15] << 8) | service->atr[16])
                              : service->current_ifs;
      uint8_t inf[2];
      if (ifs >= 255) {
        inf[0] = static_cast<uint8_t>(ifs >> 8);
        inf[1] = static_cast<uint8_t>(ifs);
      } else {
        inf[0] = static_cast<uint8_t>(ifs);
        inf[1] = 0;
      }
      return Teq1SendFrame(ctx, inf, sizeof(inf), 0xC1);
    }
    case 0xC4:
    case 0xC7:
      return Teq1SendFrame(ctx, nullptr, 0, data[0]);
    case 0xC5:
    case 0xC6:
      if (!full_atr) return ESE_INVALID;
      {
        int32_t status = Teq1SendFrame(ctx, nullptr, 0, data[0]);
        if (status == ESE_OK && data[0] == 0xC6) {
          xtee_log(kTrace, " %s Hard reset success, add 5msec delay before reading SOF",
                   "Teq1HardReset");
          xtee_busywait_us(5000);
        }
        return status;
      }
    default:
      return ESE_INVALID;
  }
}

int32_t Teq1Receive(CESEServiceContext* ctx, uint8_t* buffer, size_t capacity, size_t* length_out,
                    bool handle_wtx) {
  xtee_log(kTrace, "+%s capacity=%d, wtx=%d", "Teq1Receive", static_cast<int>(capacity),
           handle_wtx ? 1 : 0);
  int32_t status = ReceiveInternal(ctx, buffer, capacity, length_out, handle_wtx);
  xtee_log(kTrace, "-%s result=0x%08X", "Teq1Receive", static_cast<unsigned>(status));
  return status;
}

int32_t ESEService_transceive(CESEServiceContext* ctx, uint8_t type, const uint8_t* command,
                              size_t command_length, uint8_t* response, size_t capacity,
                              size_t* length_out) {
  int32_t status = ESEServiceTeq1_write(ctx, type, command, command_length);
  if (status != ESE_OK) return status;
  return Teq1Receive(ctx, response, capacity, length_out, true);
}

int32_t Teq1TransceivePCB(CESEServiceContext* ctx, uint8_t pcb, const uint8_t* data, size_t length,
                          uint8_t* response, size_t capacity, size_t* length_out) {
  int32_t status = Teq1SendFrame(ctx, data, length, pcb);
  if (status != ESE_OK) return status;
  return ReceiveInternal(ctx, response, capacity, length_out, true);
}

int32_t Teq1TransceiveIfsRequest(CESEServiceContext* ctx, uint16_t ifs, uint8_t* response,
                                 size_t capacity, size_t* length_out) {
  uint8_t inf[2];
  if (ifs >= 255) {
    inf[0] = static_cast<uint8_t>(ifs >> 8);
    inf[1] = static_cast<uint8_t>(ifs);
  } else {
    inf[0] = static_cast<uint8_t>(ifs);
    inf[1] = 0;
  }
  int32_t status = Teq1SendFrame(ctx, inf, sizeof(inf), 0xC1);
  if (status != ESE_OK) return status;
  return Teq1Receive(ctx, response, capacity, length_out, true);
}
