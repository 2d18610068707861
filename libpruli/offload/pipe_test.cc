// Pipe tests over the offload link.
#include "offload/pipe_test.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"

extern "C" void pipe_test_commandsV3_function(void) {}

namespace {

constexpr int kInfo = 1;
constexpr int kBlockMemory = 1;

#define PIPE_LOG(...) glueLogPrint(__FILE__, __LINE__, kInfo, nullptr, __VA_ARGS__)

pipe_test_block* Block(gluecontext* ctx) {
  return reinterpret_cast<pipe_test_block*>(glueGetPipeTest(ctx));
}

offload_pipe_counts* Counts(gluecontext* ctx) {
  const offload_interface* interface = offload_get_interface(ctx);
  return interface != nullptr && interface->context != nullptr ? &interface->context->pipe_counts
                                                               : nullptr;
}

uint32_t NextRandom(pipe_test_block* block) {
  // xorshift32: the sizes only need to vary.
  uint32_t x = block->random_state != 0 ? block->random_state : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  block->random_state = x;
  return x & 0x7FFFFFFF;
}

int NextSize(pipe_test_block* block) {
  if (block->random) {
    uint32_t r = NextRandom(block);
    return block->max_size != 0 ? static_cast<int>(r % static_cast<uint32_t>(block->max_size))
                                : static_cast<int>(r);
  }
  if (block->min_size != block->max_size && block->last_size >= 1 &&
      block->last_size <= block->max_size - 1) {
    return block->last_size + 1;
  }
  return block->min_size;
}

int ClampSize(int size) { return size <= 0 || size > kPipeTestMaxSize ? kPipeTestMaxSize : size; }

void FillData(pipe_test_block* block) {
  if (block->transmit_length > kPipeTestRecordHead) {
    pruli_memset(block->transmit + kPipeTestRecordHead, kPipeTestDataByte,
                 block->transmit_length - kPipeTestRecordHead);
  }
}

// Sends a bare record (sequence number and flags) with the command.
int SendControl(gluecontext* ctx, int command, uint16_t flags) {
  uint8_t record[kPipeTestRecordHead] = {};
  tivro_put16(record + 2, flags);
  return send_pipe_message(ctx, record, sizeof(record), command);
}

// Sends the data record of `size` data bytes from the transmit buffer.
int SendData(gluecontext* ctx, pipe_test_block* block, int command, uint16_t flags, int size) {
  if (block->transmit == nullptr || size + kPipeTestRecordHead > block->transmit_length) {
    return PRULI_REPORT(kPruliInvalid);
  }
  tivro_put16(block->transmit + 2, flags);
  return send_pipe_message(ctx, block->transmit, size + kPipeTestRecordHead, command);
}

bool ValidateData(const uint8_t* payload, int length) {
  for (int offset = kPipeTestRecordHead; offset < length; ++offset) {
    if (payload[offset] != kPipeTestDataByte) {
      PIPE_LOG("validate_data_received: Corrupted data 0x%x received starting from offset %d",
               payload[offset], offset);
      return false;
    }
  }
  return true;
}

void Finish(gluecontext* ctx) {
  SendControl(ctx, kPipeTestStop, 0);
  if (offload_pipe_counts* counts = Counts(ctx)) counts->tests_completed++;
  release_pipe_test_buffers(ctx);
}

double Speed(int64_t bytes, int64_t ms) {
  return ms > 0 ? static_cast<double>(bytes) * 1000.0 / ms : -1.0;
}

bool CrashRequestFromCurrentSession(gluecontext* ctx, const tivro_message_record* record) {
  const offload_interface* interface = offload_get_interface(ctx);
  uint32_t session = interface != nullptr && interface->context != nullptr
                         ? interface->context->session_number
                         : 0;
  return record->session_number == 0 || record->session_number == session;
}

}  // namespace

extern "C" {

void release_pipe_test_buffers(gluecontext* ctx) {
  pipe_test_block* block = Block(ctx);
  if (block == nullptr) return;
  if (block->transmit != nullptr) glueFreeMemory(ctx, block->transmit);
  glueFreeMemory(ctx, block);
  glueSetPipeTest(ctx, 0);
}

pipe_test_block* get_pipe_test_control_block(gluecontext* ctx) {
  pipe_test_block* block = Block(ctx);
  if (block != nullptr) {
    if (!block->busy) {
      block->busy = 1;
      PIPE_LOG("get_pipe_test_control_block: Pipe test already going!!");
      return nullptr;
    }
    SendControl(ctx, kPipeTestStop, 0);
    release_pipe_test_buffers(ctx);
  }
  block =
      static_cast<pipe_test_block*>(glueAllocMemory(ctx, kBlockMemory, sizeof(pipe_test_block)));
  if (block == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(block, 0, sizeof(pipe_test_block));
  PIPE_LOG("Pipetest control block %p", static_cast<void*>(block));
  glueSetPipeTest(ctx, reinterpret_cast<uintptr_t>(block));
  return block;
}

int alloc_transmit_buffer(gluecontext* ctx, pipe_test_block* block, int size) {
  if (block->transmit != nullptr) glueFreeMemory(ctx, block->transmit);
  int length = (size | 3) + 5;
  block->transmit = static_cast<uint8_t*>(glueAllocMemory(ctx, kBlockMemory, length));
  if (block->transmit == nullptr) {
    block->transmit_length = 0;
    PIPE_LOG("alloc_transmit_buffer: Failed to allocate %d bytes buffer.", length);
    return kPruliNoMemory;
  }
  pruli_memset(block->transmit, 0, length);
  block->transmit_length = length;
  PIPE_LOG("Transmit buffer %p buffer length %d", static_cast<void*>(block->transmit), length);
  return 0;
}

int send_pipe_message(gluecontext* ctx, uint8_t* record, int length, int command) {
  pipe_test_block* block = Block(ctx);
  if (block == nullptr || record == nullptr || length < kPipeTestRecordHead)
    return PRULI_REPORT(kPruliInvalid);
  uint8_t header[kTivroHeaderBufferSize] = {};
  int header_length =
      build_tivro_message_header(ctx, header, sizeof(header), TIVRO_PIPE_TEST_MSG, command);
  if (header_length < 0) return kPruliInvalid;
  tivro_put16(record, block->send_sequence);
  block->send_sequence = static_cast<uint16_t>(block->send_sequence + 1);
  int rc = send_tivro_header_and_data(ctx, header, header_length, record, length, command,
                                      TIVRO_PIPE_TEST_MSG);
  if (rc != 0) PIPE_LOG("send_pipe_message: Message send error rc %d bytes sent %d", rc, 0);
  return rc;
}

int init_pipe_test_data(gluecontext* ctx, int size, int size2, int count, int loops,
                        int default_count, int random, uint16_t reverse_flags, int detailed) {
  pipe_test_block* block = get_pipe_test_control_block(ctx);
  if (block == nullptr) return kPruliBusy;
  size = ClampSize(size);
  size2 = size2 <= 0 ? size : ClampSize(size2);
  block->max_size = size > size2 ? size : size2;
  block->min_size = size < size2 ? size : size2;
  block->random = random != 0 ? 1 : 0;
  if (block->random) block->random_state = static_cast<uint32_t>(glueEpochTime(ctx));
  block->loops = loops < 1 ? 1 : loops;
  block->count = count <= 0 ? default_count : count;
  block->detailed = detailed != 0 ? 1 : 0;
  int rc = alloc_transmit_buffer(
      ctx, block, reverse_flags != 0 ? static_cast<int>(kPipeTestRecordHead) : block->max_size);
  if (rc != 0) {
    release_pipe_test_buffers(ctx);
    return rc;
  }
  uint8_t start[kPipeTestStartRecordSize] = {};
  uint16_t flags = block->detailed ? kPipeFlagDetailed : 0;
  if (reverse_flags != 0) {
    flags |= reverse_flags;
    tivro_put32(start + 4, static_cast<uint32_t>(block->min_size));
    tivro_put32(start + 8, static_cast<uint32_t>(block->max_size));
    tivro_put32(start + 12, block->random);
    tivro_put32(start + 16, static_cast<uint32_t>(block->count));
    tivro_put32(start + 20, static_cast<uint32_t>(block->loops));
  } else {
    FillData(block);
  }
  tivro_put16(start + 2, flags);
  rc = send_pipe_message(ctx, start, sizeof(start), kPipeTestStart);
  if (rc != 0) release_pipe_test_buffers(ctx);
  return rc;
}

int pipe_test_send_ping_message(gluecontext* ctx, pipe_test_block* block) {
  if (block->done >= block->count) return 0;
  block->done++;
  block->start_time = glueMonotonicTime(ctx);
  int size = NextSize(block);
  block->last_size = size;
  int rc = SendData(ctx, block, kPipeTestPingData, kPipeFlagAck, size);
  if (rc != 0)
    PIPE_LOG("pipe_test_send_ping_message: Error %d while sending message of %d bytes", rc,
             size + 4);
  return rc;
}

int pipe_test_send_burst_data(gluecontext* ctx, pipe_test_block* block) {
  block->byte_count = 0;
  block->start_time = glueMonotonicTime(ctx);
  int result = 0;
  for (int i = 0; i < block->count; ++i) {
    int size = NextSize(block);
    block->last_size = size;
    uint16_t flags = 0;
    if (i == 0) flags |= kPipeFlagFirst;
    if (i == block->count - 1) flags |= kPipeFlagLast | kPipeFlagAck;
    uint16_t sequence = block->send_sequence;
    int rc = SendData(ctx, block, kPipeTestBurstData, flags, size);
    if (rc != 0) {
      PIPE_LOG("pipe_test_send_burst_data: Error %d while sending message %d length %d", rc, i,
               size + 4);
      if (result == 0) result = rc;
      continue;
    }
    block->byte_count += size + kPipeTestRecordHead;
    if (block->detailed) {
      PIPE_LOG("pipe_test_send_burst_data: Message %d of burst sent. seq_number %d length %d", i,
               sequence, size + 4);
    }
  }
  return result;
}

int pipe_test_ping(gluecontext* ctx, int size, int count, int reverse, int random, int size2) {
  PIPE_LOG("pipe_test_ping -> msg_size: %d, msg size2 %d, msg count %d, reverse %d, random %d",
           size, size2, count, reverse, random);
  int rc = init_pipe_test_data(ctx, size, size2, count, 1, kPipeTestDefaultPings, random,
                               (reverse & 1) != 0 ? kPipeFlagReversePing : 0, (reverse & 2) != 0);
  if (rc != 0) {
    PIPE_LOG("pipe_test_ping: Pipe test init failed with status %d", rc);
    return rc;
  }
  if ((reverse & 1) != 0) return 0;
  return pipe_test_send_ping_message(ctx, Block(ctx));
}

int pipe_test_burst(gluecontext* ctx, int size, int count, int loops, int reverse, int random,
                    int size2) {
  PIPE_LOG(
      "pipe_test_burst -> msg_size: %d, msg size2 %d, msg count %d, loop_count: %d, reverse %d, "
      "random %d",
      size, size2, count, loops, reverse, random);
  int rc = init_pipe_test_data(ctx, size, size2, count, loops, kPipeTestDefaultBursts, random,
                               (reverse & 1) != 0 ? kPipeFlagReverseBurst : 0, (reverse & 2) != 0);
  if (rc != 0) {
    PIPE_LOG("pipe_test_burst: Pipe test init failed with status %d", rc);
    return rc;
  }
  if ((reverse & 1) != 0) return 0;
  pipe_test_block* block = Block(ctx);
  block->burst = 1;
  return pipe_test_send_burst_data(ctx, block);
}

int pipe_test_crash(gluecontext* ctx, int crash) {
  PIPE_LOG("pipe_test_crash -> Request MCU to test fatal error");
  pipe_test_block* block = get_pipe_test_control_block(ctx);
  if (block == nullptr) return 0;
  int rc = alloc_transmit_buffer(ctx, block, 0);
  if (rc == 0) rc = SendData(ctx, block, kPipeTestCrash, crash != 0 ? kPipeFlagCrash : 0, 0);
  release_pipe_test_buffers(ctx);
  return rc;
}

int pipe_test_data_ready_callback(gluecontext* ctx, tivro_message_record* record,
                                  const uint8_t* msh, int msh_length, uint8_t* payload,
                                  int payload_length) {
  if (payload == nullptr || payload_length < kPipeTestRecordHead) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  int command = record->message_id;
  pipe_test_block* block = Block(ctx);
  if (block == nullptr) {
    if (command != kPipeTestStart && command != kPipeTestCrash) return 0;
    block = get_pipe_test_control_block(ctx);
    if (block == nullptr) return 0;
  }
  uint16_t sequence = tivro_get16(payload);
  uint16_t flags = tivro_get16(payload + 2);
  if (sequence != block->expected_sequence) {
    PIPE_LOG("pipe_test_message: Wrong sequence number %d (expected %d) in message %d", sequence,
             block->expected_sequence, command);
    release_pipe_test_buffers(ctx);
    return 0;
  }
  if (block->detailed) {
    PIPE_LOG("pipe_message_received: %p bytes %d seq_number %d", static_cast<void*>(payload),
             payload_length, sequence);
  }
  block->expected_sequence = static_cast<uint16_t>(sequence + 1);
  if (offload_pipe_counts* counts = Counts(ctx)) {
    counts->messages_received++;
    counts->bytes_received += static_cast<uint64_t>(kTivroHeaderSize + msh_length + payload_length);
  }
  (void)msh;
  int64_t now = glueMonotonicTime(ctx);
  switch (command) {
    case kPipeTestBurstData: {
      if (!ValidateData(payload, payload_length)) {
        PIPE_LOG("pipe_burst_data_received: Invalid data received in burst data. Seq number %d",
                 sequence);
        return 0;
      }
      if ((flags & kPipeFlagFirst) != 0) {
        block->byte_count = 0;
        block->start_time = now;
      }
      block->byte_count += payload_length;
      if ((flags & kPipeFlagLast) != 0) {
        int64_t elapsed = now - block->start_time;
        PIPE_LOG(
            "pipe_burst_data_received: the last message of burst received test time %d, byte_count "
            "%d, speed %.2f",
            static_cast<int>(elapsed), static_cast<int>(block->byte_count),
            Speed(block->byte_count, elapsed));
      }
      if ((flags & kPipeFlagAck) != 0) {
        int rc = SendControl(ctx, kPipeTestAck, 0);
        if (rc != 0) PIPE_LOG("pipe_burst_data_received: Error %d while sending ack message", rc);
      }
      return 0;
    }
    case kPipeTestPingData: {
      if (!ValidateData(payload, payload_length)) {
        PIPE_LOG("pipe_ping_data_received: Invalid data received in ping data. Seq number %d",
                 sequence);
        return 0;
      }
      if ((flags & kPipeFlagAck) != 0) {
        int rc = SendControl(ctx, kPipeTestAck, 0);
        if (rc != 0) PIPE_LOG("pipe_ping_data_received: Error %d while sending Ping ACK", rc);
      }
      return 0;
    }
    case kPipeTestStart: {
      if (payload_length < kPipeTestStartRecordSize) {
        PRULI_REPORT(kPruliInvalid);
        return 0;
      }
      block->detailed = (flags & kPipeFlagDetailed) != 0 ? 1 : 0;
      bool reverse = (flags & (kPipeFlagReversePing | kPipeFlagReverseBurst)) != 0;
      PIPE_LOG("pipe_test_msg_received: TEST_START_MESSAGE received (reverse %d detail_traces %d)",
               reverse ? 1 : 0, block->detailed);
      if (!reverse) {
        alloc_transmit_buffer(ctx, block, kPipeTestRecordHead);
        return 0;
      }
      block->min_size = ClampSize(static_cast<int>(tivro_get32(payload + 4)));
      block->max_size = ClampSize(static_cast<int>(tivro_get32(payload + 8)));
      if (block->min_size > block->max_size) block->min_size = block->max_size;
      block->random = tivro_get32(payload + 12) != 0 ? 1 : 0;
      if (block->random) block->random_state = static_cast<uint32_t>(glueEpochTime(ctx));
      int count = static_cast<int>(tivro_get32(payload + 16));
      // A peer asking for more messages than a test sends gets the most: a
      // burst is sent in one go, so an unbounded count held the engine.
      if (count > kPipeTestMaxCount) count = kPipeTestMaxCount;
      int loops = static_cast<int>(tivro_get32(payload + 20));
      block->loops = loops < 1 ? 1 : loops;
      if (alloc_transmit_buffer(ctx, block, block->max_size) != 0) {
        release_pipe_test_buffers(ctx);
        return 0;
      }
      FillData(block);
      if ((flags & kPipeFlagReverseBurst) != 0) {
        block->count = count <= 0 ? kPipeTestDefaultBursts : count;
        PIPE_LOG(
            "pipe_test_msg_received: Start burst message test (msg size %d msg count %d burst loop "
            "count %d)",
            block->max_size, block->count, block->loops);
        block->burst = 1;
        pipe_test_send_burst_data(ctx, block);
      } else {
        block->count = count <= 0 ? kPipeTestDefaultPings : count;
        PIPE_LOG("pipe_test_msg_received: Start ping message test (msg size %d msg count %d)",
                 block->max_size, block->count);
        pipe_test_send_ping_message(ctx, block);
      }
      return 0;
    }
    case kPipeTestAck: {
      int64_t elapsed = now - block->start_time;
      if (elapsed < 0) elapsed = 0;
      offload_pipe_counts* counts = Counts(ctx);
      if (block->burst) {
        PIPE_LOG(
            "pipe_test_ack_received: the ack message received for burst. test time %d, byte_count "
            "%d, speed %.2f",
            static_cast<int>(elapsed), static_cast<int>(block->byte_count),
            Speed(block->byte_count, elapsed));
        if (counts != nullptr) counts->bursts_completed++;
        block->loops_done++;
        if (block->loops_done < block->loops) {
          pipe_test_send_burst_data(ctx, block);
          return 0;
        }
      } else {
        PIPE_LOG("pipe_test_data_received: Ping %d length %d completed in %d ms",
                 static_cast<int>(block->done),
                 static_cast<int>(block->last_size + kPipeTestRecordHead),
                 static_cast<int>(elapsed));
        if (counts != nullptr) counts->pings_completed++;
        if (block->done < block->count) {
          pipe_test_send_ping_message(ctx, block);
          return 0;
        }
      }
      Finish(ctx);
      return 0;
    }
    case kPipeTestStop:
      PIPE_LOG("pipe_test_message: TEST_STOP_MESSAGE received");
      if (offload_pipe_counts* counts = Counts(ctx)) counts->tests_completed++;
      release_pipe_test_buffers(ctx);
      return 0;
    case kPipeTestCrash:
      release_pipe_test_buffers(ctx);
      if ((flags & kPipeFlagCrash) == 0) return 0;
      if (!pipe_test_crash_requests_allowed()) {
        PIPE_LOG("pipe_test_message: crash request refused (diagnostics not built)");
        return 0;
      }
      if (!CrashRequestFromCurrentSession(ctx, record)) {
        PIPE_LOG("pipe_test_message: crash request refused (session %u)",
                 static_cast<unsigned>(record->session_number));
        return 0;
      }
      PIPE_LOG("pipe_test_message: crash request received");
      // The report reaches the host (glueOffloadFatalError).
      fatal_error(__FILE__, __LINE__, "Fatal error requested by the peer engine", nullptr, nullptr,
                  kPruliInvalid);
      return 0;
    default:
      PIPE_LOG("pipe_test_message: UNKNOWN %d message received", command);
      return 0;
  }
}

}  // extern "C"
