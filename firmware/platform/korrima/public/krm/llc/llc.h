#pragma once

// The Korrima logical-link layer (LLC). It sits on the MAC and turns its
// stream of frame exchanges into up to 256 numbered, flow-controlled
// channels: it chooses the frame the MCU sends next (a retransmission, an
// INIT, an EMPTY, a STATUS or a DATA frame), checks and dispatches each
// received frame, keeps both sides' per-channel open and receive-full bits
// in step through STATUS frames, and numbers frames with 2-bit sequence
// numbers so that lost or corrupted frames are sent again.
//
// Threads: the MAC calls PrepareBuffers, ProcessRxData and
// HandleTransactionFailure on the MAC thread; ExecuteCallbacks runs on the
// callback thread; the endpoint operations (AddChannel, TxDataAvailable,
// RxSpaceAvailable, RequestRemoveChannel, CallbackNotification) on any
// thread. The channel mutex guards the channel table, the masks, the
// priority list, the status records and the pending tables; the callback
// mutex guards the callback queue and the node pool. The callback mutex is
// never held while the channel mutex is taken.

#include <atomic>
#include <cstdint>

#include "krm/llc/channel_priority_list.h"
#include "krm/llc/frame.h"
#include "krm/mac/responder.h"
#include "pw_sync/mutex.h"
#include "pw_sync/thread_notification.h"

// --- Channel endpoints ------------------------------------------------------------------------

// What the LLC calls of a channel endpoint. The first four run with the LLC's
// channel mutex held: they must not call back into the LLC, except
// CallbackNotification.
struct krm_llc_ChannelFunctions {
  // Fills up to 1024 bytes of `buffer`, sets *size (1-1024) and *more when
  // further data waits; returns true.
  bool (*get_tx_datagram)(void* handle, uint8_t* buffer, uint32_t* size, uint8_t* more);
  // 0 accepted, 1 accepted and the receive state may have changed, 2 close the channel.
  uint8_t (*process_rx_datagram)(void* handle, const uint8_t* data, uint32_t size);
  void (*handle_connection_status)(void* handle, bool open);
  // Without any LLC lock.
  void (*execute_callbacks)(void* handle);
  // 1 when the endpoint can accept data.
  uint8_t (*get_rx_status)(void* handle);
};

struct krm_llc_Channel {
  const krm_llc_ChannelFunctions* functions;
  void* handle;
};

inline constexpr uint8_t krm_llc_kRxAccepted = 0;
inline constexpr uint8_t krm_llc_kRxStateChanged = 1;
inline constexpr uint8_t krm_llc_kRxClose = 2;

// --- Events given to the client callback
// ----------------------------------------------------------

enum krm_llc_ClientEvent : uint32_t {
  krm_llc_Event_InitSent = 0,
  krm_llc_Event_InitReceived = 1,
  krm_llc_Event_InvalidFrameReceived = 2,
  krm_llc_Event_InvalidVersion = 3,
  krm_llc_Event_NackReceived = 4,
  krm_llc_Event_EmptySent = 5,
  krm_llc_Event_StatusSent = 6,
  krm_llc_Event_DataSent = 7,
  krm_llc_Event_EmptyReceived = 8,
  krm_llc_Event_StatusReceived = 9,
  krm_llc_Event_DataReceived = 10,
  krm_llc_Event_RetransmissionStarted = 11,
  krm_llc_Event_IncomingSequenceMismatch = 12,
};

typedef bool (*krm_llc_ClientCallback)(void* context, krm_llc_ClientEvent event);

// The link's idle observer: 1 idle, 2 busy.
typedef void (*krm_llc_IdleCallback)(void* context, uint8_t idle_state);

// --- Records
// ----------------------------------------------------------------------------------------

struct krm_llc_CallbackNode {
  uint8_t channel_number;
  krm_llc_Channel channel;
  krm_llc_CallbackNode* next;
};

// Links `count` nodes into a pool and returns its head.
krm_llc_CallbackNode* krm_llc_LinkCallbackNodes(krm_llc_CallbackNode* nodes, uint32_t count);

// The wake-up interface of the callback thread.
struct krm_llc_ProxyFunctions {
  void (*TriggerEventNotification)(void* proxy);
};
struct krm_llc_ProxyInterface {
  const krm_llc_ProxyFunctions* functions;
  void* handle;
};

// Owned by the link service.
struct krm_llc_Config {
  krm_llc_ClientCallback client_callback;
  void* client_context;
  krm_llc_IntegrityFunction integrity;
  pw::sync::Mutex* channel_mutex;
  pw::sync::Mutex* callback_mutex;
  krm_llc_Frame* tx_frames[2];
  uint8_t* rx_buffer;  // at least one frame
  std::atomic<uint32_t> status_update_pending{0};
  std::atomic<uint32_t> tx_data_available{0};
  std::atomic<uint32_t> callbacks_pending{0};
  krm_llc_CallbackNode* callback_nodes;  // the pool (one node per channel in use)
  uint32_t empty_frames_between_inits;
};

struct krm_llc_LocalChannel {
  const krm_llc_ChannelFunctions* functions;  // null: free slot
  void* handle;
};

struct krm_llc_Llc {
  krm_llc_Config* config;
  krm_mac_PmInterface mac_pm;
  krm_llc_ProxyInterface proxy;
  krm_mac_Interface mac;

  // Transmit and receive state (MAC thread).
  bool init_sent;
  bool peer_init_received;
  bool ack;  // the last received frame was good
  bool awaiting_ack;
  uint8_t frames_to_retransmit;
  bool last_transaction_failed;
  uint8_t frames_in_flight;  // 0-2
  bool skip_next_rx;
  bool send_empty_next;
  int8_t tx_index;                     // the transmit buffer of the last new frame, -1 at start
  const krm_llc_Frame* last_tx_frame;  // what the last transaction carried
  uint8_t last_tx_type;
  bool prepared_buffers;
  uint32_t empty_counter;
  bool sequence_numbering;
  uint8_t expected_rx_sequence;
  krm_llc_Frame nack_frame;  // the NACK without sequence numbering

  // Channels (channel mutex).
  krm_llc_Status local_status;
  krm_llc_Status remote_status;
  krm_llc_UpdateMask status_update_mask;
  uint16_t registered_channels;
  krm_llc_LocalChannel local_channels[krm_llc_kChannels];
  krm_llc_ChannelPriorityList priority_list;
  uint16_t rotation;
  krm_llc_ChannelMask remove_requested;
  krm_llc_ChannelMask blocked_by_peer;
  krm_llc_ChannelMask close_requested_locally;
  // Registered channels whose removal has been asked for: they send nothing
  // more (the stream is ending), so a write still pending fails at the close.
  krm_llc_ChannelMask removal_pending;
  uint8_t pending[2][krm_llc_kChannels];  // 0 none, 1 open, 2 close
  uint16_t pending_count[2];
  uint8_t current_pending;

  // Callbacks (callback mutex).
  krm_llc_CallbackNode* callback_head;
  krm_llc_CallbackNode* callback_tail;
  krm_llc_CallbackNode* available_nodes_pool_head_node;
  krm_llc_ChannelMask callback_pending;
  bool executing_callbacks;

  // Idle reporting (MAC thread).
  krm_llc_IdleCallback idle_callback;
  void* idle_context;
  uint8_t last_idle_report;
};

// The LLC seen by channel endpoints.
struct krm_llc_LlcFunctions {
  bool (*AddChannel)(krm_llc_Llc* llc, krm_llc_Channel channel, uint8_t number, uint8_t priority);
  void (*RequestRemoveChannel)(krm_llc_Llc* llc, uint8_t number);
  void (*TxDataAvailable)(krm_llc_Llc* llc, uint8_t number);
  void (*RxSpaceAvailable)(krm_llc_Llc* llc, uint8_t number);
  void (*CallbackNotification)(krm_llc_Llc* llc, uint8_t number, krm_llc_Channel channel);
};
struct krm_llc_Llc_Interface {
  const krm_llc_LlcFunctions* functions;
  krm_llc_Llc* llc;
};

// --- Operations
// -----------------------------------------------------------------------------------

void krm_llc_Llc_Init(krm_llc_Llc* llc, krm_llc_Config* config, krm_mac_PmInterface mac_pm,
                      krm_llc_ProxyInterface proxy, krm_mac_Interface mac);
void krm_llc_Llc_ReInit(krm_llc_Llc* llc);

// Endpoint operations.
bool krm_llc_Llc_AddChannel(krm_llc_Llc* llc, krm_llc_Channel channel, uint8_t number,
                            uint8_t priority);
void krm_llc_Llc_RequestRemoveChannel(krm_llc_Llc* llc, uint8_t number);
void krm_llc_Llc_TxDataAvailable(krm_llc_Llc* llc, uint8_t number);
void krm_llc_Llc_RxSpaceAvailable(krm_llc_Llc* llc, uint8_t number);
void krm_llc_Llc_CallbackNotification(krm_llc_Llc* llc, uint8_t number, krm_llc_Channel channel);

// The MAC client operations.
uint8_t krm_llc_Llc_IsTxDataAvailable(krm_llc_Llc* llc);
void krm_llc_Llc_PrepareBuffers(krm_llc_Llc* llc, uint8_t** tx, uint8_t** rx);
void krm_llc_Llc_ProcessRxData(krm_llc_Llc* llc, uint8_t* rx);
void krm_llc_Llc_HandleTransactionFailure(krm_llc_Llc* llc);

// The callback thread's work.
void krm_llc_Llc_ExecuteCallbacks(krm_llc_Llc* llc);

// Power management.
void krm_llc_Llc_Pm_SetIdleCallback(krm_llc_Llc* llc, krm_llc_IdleCallback callback, void* context);
void krm_llc_Llc_Pm_MacIdleCallback(void* llc, uint8_t mac_state);
bool krm_llc_Llc_Pm_LlcIsIdle(krm_llc_Llc* llc);

namespace krm::llc {

extern const krm_llc_LlcFunctions kLlcFunctionTable;
extern const krm_mac_ClientFunctions kMacClientFunctionTable;

inline krm_llc_Llc_Interface Interface(krm_llc_Llc& llc) { return {&kLlcFunctionTable, &llc}; }
inline krm_mac_Client MacClient(krm_llc_Llc& llc) { return {&kMacClientFunctionTable, &llc}; }

// The callback thread's side: wakes it, and runs the LLC's callbacks there.
class Proxy {
 public:
  Proxy() = default;
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  void Enable(krm_llc_Llc& llc) { llc_ = &llc; }
  krm_llc_ProxyInterface interface() { return {&kFunctions, this}; }
  krm_llc_Llc* llc() const { return llc_; }
  pw::sync::ThreadNotification& notification() { return notification_; }

 private:
  static const krm_llc_ProxyFunctions kFunctions;
  krm_llc_Llc* llc_ = nullptr;
  pw::sync::ThreadNotification notification_;
};

}  // namespace krm::llc

void krm_llc_Llc_Proxy_ProcessAllNotificationsAndWaitForNextEvent(krm::llc::Proxy* proxy);
void krm_llc_Llc_Proxy_TriggerEventNotification(krm::llc::Proxy* proxy);
