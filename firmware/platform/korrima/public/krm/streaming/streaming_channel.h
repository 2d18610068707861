#pragma once

// A streaming channel: the endpoint the LLC serves for one channel number.
// It turns the LLC's datagrams into a byte stream with one pending read and
// one pending write, a receive byte queue, and completion callbacks that
// run on the link's callback thread, outside any lock.
//
// Receive flow control: the channel tells the peer it is full (through the
// LLC's STATUS frame) while its queue has less than 2048 bytes free, enough
// for the two DATA frames that may already be in flight.

#include <cstdint>

#include "krm/llc/llc.h"
#include "krm/streaming/queue.h"
#include "pw_sync/mutex.h"

inline constexpr uint32_t krm_StreamingChannel_kRxFreeThreshold = 2048;

// Statistics events given to the hook.
enum krm_StreamingChannel_Event : uint32_t {
  krm_StreamingChannel_Event_ReadCalled = 0,
  krm_StreamingChannel_Event_ReadDone = 1,
  krm_StreamingChannel_Event_WriteCalled = 2,
  krm_StreamingChannel_Event_WriteHandedOver = 3,
  krm_StreamingChannel_Event_TxBytes = 4,
  krm_StreamingChannel_Event_RxDatagram = 5,
  krm_StreamingChannel_Event_RxQueueFull = 6,
  krm_StreamingChannel_Event_RxQueueFreed = 7,
  krm_StreamingChannel_Event_RxQueueLevel = 8,
};

typedef void (*krm_StreamingChannel_StatsHook)(void* context, krm_StreamingChannel_Event event,
                                               uint32_t value);

struct krm_StreamingChannel_Config {
  uint8_t channel_number;
  uint8_t priority;
  uint8_t* rx_queue_storage;
  uint32_t rx_queue_size;
  krm_llc_Llc_Interface llc;
  pw::sync::Mutex* mutex;
  krm_StreamingChannel_StatsHook stats_hook;  // optional
  void* stats_context;
};

// What the channel's owner implements (called on the callback thread).
struct krm_StreamingChannel_ClientFunctions {
  void (*connection_status)(void* handle, bool open);
  void (*read_result)(void* handle, bool success, uint8_t* buffer, uint32_t size);
  void (*write_result)(void* handle, bool success, const uint8_t* data, uint32_t size);
};

struct krm_StreamingChannel_Client {
  const krm_StreamingChannel_ClientFunctions* functions;
  void* handle;
};

inline constexpr uint8_t krm_StreamingChannel_kEventOpen = 0;
inline constexpr uint8_t krm_StreamingChannel_kEventClose = 1;
inline constexpr uint8_t krm_StreamingChannel_kEventNone = 2;

struct krm_StreamingChannel {
  const krm_StreamingChannel_Config* config;
  krm_StreamingChannel_Client client;
  krm_llc_Channel endpoint;
  krm_Queue rx_queue;
  const uint8_t* write_data;  // null: no write pending
  uint32_t write_size;
  uint32_t write_taken;
  uint8_t* read_buffer;  // null: no read pending
  uint32_t read_size;
  uint32_t read_filled;
  bool open;
  bool write_done;
  bool read_done;
  uint8_t pending_connection_event;
};

// The channel's endpoint functions, given to the LLC.
extern const krm_llc_ChannelFunctions channel_client_functions;

void krm_StreamingChannel_Init(krm_StreamingChannel* channel,
                               const krm_StreamingChannel_Config* config);
// Registers the channel with the LLC; the open completes through the
// connection-status callback once both ends have the channel open.
bool krm_StreamingChannel_Open(krm_StreamingChannel* channel, krm_StreamingChannel_Client client);
// Asks the LLC to remove the channel; completes through the callbacks.
void krm_StreamingChannel_Close(krm_StreamingChannel* channel);
// Sends `size` bytes (kept valid until the write result). False when the
// channel is not open or a write is pending.
bool krm_StreamingChannel_Write(krm_StreamingChannel* channel, const uint8_t* data, uint32_t size);
// Reads exactly `size` bytes into `buffer`: at once from the queue when it
// holds them, else as they arrive. False when the channel is not open or a
// read is pending.
bool krm_StreamingChannel_Read(krm_StreamingChannel* channel, uint8_t* buffer, uint32_t size);

// The endpoint functions.
bool krm_StreamingChannel_GetTxDatagram(krm_StreamingChannel* channel, uint8_t* buffer,
                                        uint32_t* size, uint8_t* more);
uint8_t krm_StreamingChannel_ProcessRxDatagram(krm_StreamingChannel* channel, const uint8_t* data,
                                               uint32_t size);
void krm_llc_StreamingChannel_HandleConnectionStatus(krm_StreamingChannel* channel, bool open);
void krm_llc_StreamingChannel_ExecuteCallbacks(krm_StreamingChannel* channel);
uint8_t krm_llc_StreamingChannel_GetRxStatus(krm_StreamingChannel* channel);
