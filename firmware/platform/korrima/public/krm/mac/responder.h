#pragma once

// The Korrima MAC responder: turns the SPI transport and the two handshake
// signals into a sequence of transactions, each moving one frame in each
// direction. It does not look inside frames: its client (the LLC) gives it
// the buffers of each transaction and takes the received one back.
//
// Either side starts a transaction. The initiator raises its signal; the
// responder, when its client has something to send, raises its own signal
// to ask the initiator for one. The responder raises its signal once its
// buffers are armed and lowers it when the transfer is over; the initiator
// lowers its signal to end the transaction.
//
// Everything runs on the MAC thread, which sleeps on a thread notification
// between events. Interrupts and the timer only record what happened in
// atomics and wake the thread.

#include <atomic>
#include <cstdint>

#include "krm/platform.h"
#include "pw_sync/thread_notification.h"

// --- Client (the LLC) ------------------------------------------------------------------

struct krm_mac_ClientFunctions {
  // 1 when the client wants a transaction.
  uint8_t (*IsTxDataAvailable)(void* handle);
  void (*PrepareBuffers)(void* handle, uint8_t** tx, uint8_t** rx);
  void (*ProcessRxData)(void* handle, uint8_t* rx);
  void (*HandleTransactionFailure)(void* handle);
};

struct krm_mac_Client {
  const krm_mac_ClientFunctions* functions;
  void* handle;
};

// --- States, events ---------------------------------------------------------------------

enum krm_mac_Responder_State : uint32_t {
  krm_mac_Responder_State_Uninitialised = 0,
  krm_mac_Responder_State_Idle = 1,
  krm_mac_Responder_State_WaitInitiatorReady = 2,
  krm_mac_Responder_State_TransactionPending = 3,
  krm_mac_Responder_State_WaitInitiatorDeactivate = 4,
};

enum krm_mac_Responder_CallbackOpcode : uint32_t {
  krm_mac_Opcode_TransactionCompleted = 0,
  krm_mac_Opcode_TransferError = 1,
  krm_mac_Opcode_InvalidState = 2,
  krm_mac_Opcode_TimerExpired = 3,
  krm_mac_Opcode_InitiatorReactivated = 4,
  krm_mac_Opcode_ResponderSignalRaised = 5,
  krm_mac_Opcode_ResponderSignalLowered = 6,
  krm_mac_Opcode_TransactionEnded = 7,
  krm_mac_Opcode_PrepareBuffersBegin = 8,
  krm_mac_Opcode_PrepareBuffersEnd = 9,
  krm_mac_Opcode_ProcessRxBegin = 10,
  krm_mac_Opcode_ProcessRxEnd = 11,
};

// Flags of the invalid-state event.
inline constexpr unsigned krm_mac_kFlagTransferResult = 1u << 0;
inline constexpr unsigned krm_mac_kFlagInitiatorRose = 1u << 1;
inline constexpr unsigned krm_mac_kFlagInitiatorFell = 1u << 2;
inline constexpr unsigned krm_mac_kFlagTimerExpired = 1u << 3;

typedef void (*krm_mac_Responder_Callback)(void* context, krm_mac_Responder_CallbackOpcode opcode,
                                           krm_mac_Responder_State state, unsigned flags);

// The idle observer: 1 idle, 2 busy.
typedef void (*krm_mac_IdleCallback)(void* context, uint8_t idle_state);
inline constexpr uint8_t krm_mac_kIdle = 1;
inline constexpr uint8_t krm_mac_kBusy = 2;

inline constexpr uint32_t krm_mac_kTransferSize = 1032;

// --- Records ------------------------------------------------------------------------------

struct krm_mac_Responder_Config {
  krm_Transport* transport;
  krm_SignalOut* responder_signal;
  krm_SignalIn* initiator_signal;
  krm_mac_Responder_Callback callback;
  void* callback_context;
  krm_Timer* timer;
  int64_t transaction_timeout;
  int64_t initiator_ready_timeout;
  int64_t end_of_transaction_timeout;

  pw::sync::ThreadNotification notification;
  std::atomic<uint32_t> transfer_result{0};  // 0 none, 1 succeeded, 2 failed
  std::atomic<uint32_t> initiator_transition{0};
  std::atomic<uint32_t> timer_expired{0};
  std::atomic<uint32_t> state{krm_mac_Responder_State_Uninitialised};
  std::atomic<uint32_t> busy{0};
};

struct krm_mac_Responder {
  krm_mac_Responder_Config* config;
  krm_mac_Client client;
  uint8_t* tx;
  uint8_t* rx;
  uint8_t transfer_in_flight;
  uint8_t last_initiator_level;  // krm_Signal_State
  uint8_t initiator_activated;
  uint8_t initiator_deactivated;
  krm_mac_IdleCallback idle_callback;
  void* idle_context;
  uint8_t last_idle_report;  // 0 none yet, 1 idle, 2 busy
};

// --- Interfaces given to the LLC ----------------------------------------------------------

struct krm_mac_ResponderFunctions {
  void (*SignalTxDataAvailable)(void* responder);
};
struct krm_mac_Interface {
  const krm_mac_ResponderFunctions* functions;
  void* handle;
};

struct krm_mac_PmFunctions {
  bool (*IsIdle)(void* responder);
  void (*SetIdleCallback)(void* responder, krm_mac_IdleCallback callback, void* context);
};
struct krm_mac_PmInterface {
  const krm_mac_PmFunctions* functions;
  void* handle;
};

// --- Operations -----------------------------------------------------------------------------

void krm_mac_Responder_Init(krm_mac_Responder* responder, krm_mac_Responder_Config* config,
                            krm_mac_Client client);
// Handles the pending events once: 1 if it acted, 0 if there was nothing to do.
int krm_mac_Responder_ProcessOneEvent(krm_mac_Responder* responder);
// ProcessOneEvent until it returns 0, then waits for the next event.
void krm_mac_Responder_ProcessAllEventsAndWaitForNextEvent(krm_mac_Responder* responder);
// The client has something new to send: wakes an idle MAC.
void krm_mac_Responder_SignalTxDataAvailable(krm_mac_Responder* responder);
bool krm_mac_Responder_IsIdle(krm_mac_Responder* responder);
// Installs the idle observer (once).
void krm_mac_Responder_SetIdleCallback(krm_mac_Responder* responder, krm_mac_IdleCallback callback,
                                       void* context);

namespace krm::mac {

// Owns the configuration, the tables and the record of one responder.
class Responder {
 public:
  Responder(krm_Transport& transport, krm_SignalOut& responder_signal,
            krm_SignalIn& initiator_signal, krm_mac_Client& client,
            krm_mac_Responder_Callback callback, void* callback_context, krm_Timer& timer,
            int64_t transaction_timeout, int64_t initiator_ready_timeout,
            int64_t end_of_transaction_timeout);
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void Enable() { krm_mac_Responder_Init(&record_, &config_, client_); }

  // Wakes the MAC thread (for example to let it see a stop request).
  void Wake() { config_.notification.release(); }

  krm_mac_Responder* record() { return &record_; }
  krm_mac_Responder_State state() const {
    return static_cast<krm_mac_Responder_State>(config_.state.load());
  }
  krm_mac_Interface mac_interface() { return {&kMacResponderFunctionTable, &record_}; }
  krm_mac_PmInterface pm_interface() { return {&kMacPmResponderFunctionTable, &record_}; }

  static const krm_mac_ResponderFunctions kMacResponderFunctionTable;
  static const krm_mac_PmFunctions kMacPmResponderFunctionTable;

 private:
  krm_mac_Responder_Config config_;
  krm_mac_Client client_;
  krm_mac_Responder record_{};
};

}  // namespace krm::mac
