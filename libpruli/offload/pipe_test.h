#pragma once

// Pipe tests: developer tools that measure and check the offload link with
// PIPE TEST MSG messages (the command travels in the header's message id,
// the payload is a pipe-test record: u16 sequence number, u16 flags, data
// bytes of 0x55).
//
//   ping   one message, one acknowledgement, repeated `count` times
//   burst  `count` messages, one acknowledgement, repeated `loops` times
//   crash  asks the peer to run its fatal-error path
//
// Either test may be run by the peer instead (reverse). One test runs at a
// time per engine; its control block lives in the engine context from the
// test start until the stop, a wrong sequence number or a new test.
//
// A crash request is obeyed only by builds that allow diagnostics (the
// build's VEK_SHELL_DIAGNOSTICS option: on for the host builds, off for the
// MCU product build) and only from the current messaging session (or
// session 0, which matches every engine).

#include <stdint.h>

#include "glue/glue_types.h"
#include "offload/offload_message.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kPipeTestBurstData = 1,
  kPipeTestPingData = 2,
  kPipeTestStart = 3,
  kPipeTestAck = 4,
  kPipeTestStop = 5,
  kPipeTestCrash = 8,
};

enum {
  kPipeFlagAck = 0x1,
  kPipeFlagFirst = 0x2,
  kPipeFlagLast = 0x4,
  kPipeFlagReversePing = 0x8,
  kPipeFlagReverseBurst = 0x10,
  kPipeFlagDetailed = 0x20,
  kPipeFlagCrash = 0x40,
};

enum {
  kPipeTestMaxSize = 0x108000,
  kPipeTestRecordHead = 4,
  kPipeTestStartRecordSize = 24,
  kPipeTestDefaultPings = 20,
  kPipeTestDefaultBursts = 200,
  // The most messages a peer's test start may ask for: each is sent at once.
  kPipeTestMaxCount = 1000,
  kPipeTestDataByte = 0x55,
};

typedef struct pipe_test_block {
  int64_t start_time;
  uint8_t* transmit;
  int transmit_length;
  int min_size, max_size, last_size;
  int count, done;
  int loops, loops_done;
  int byte_count;
  uint32_t random_state;
  uint16_t send_sequence, expected_sequence;
  uint8_t burst, random, detailed, busy;
} pipe_test_block;

int pipe_test_ping(gluecontext* ctx, int size, int count, int reverse, int random, int size2);
int pipe_test_burst(gluecontext* ctx, int size, int count, int loops, int reverse, int random,
                    int size2);
int pipe_test_crash(gluecontext* ctx, int crash);
int pipe_test_data_ready_callback(gluecontext* ctx, tivro_message_record* record,
                                  const uint8_t* msh, int msh_length, uint8_t* payload,
                                  int payload_length);

pipe_test_block* get_pipe_test_control_block(gluecontext* ctx);
int init_pipe_test_data(gluecontext* ctx, int size, int size2, int count, int loops,
                        int default_count, int random, uint16_t reverse_flags, int detailed);
int pipe_test_send_ping_message(gluecontext* ctx, pipe_test_block* block);
int pipe_test_send_burst_data(gluecontext* ctx, pipe_test_block* block);
int alloc_transmit_buffer(gluecontext* ctx, pipe_test_block* block, int size);
int send_pipe_message(gluecontext* ctx, uint8_t* record, int length, int command);
void release_pipe_test_buffers(gluecontext* ctx);
// Whether this build obeys crash requests of the peer.
int pipe_test_crash_requests_allowed(void);

#ifdef __cplusplus
}
#endif
