#define PW_LOG_MODULE_NAME "KRM"

#include "krm/mac/responder.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace {

using State = krm_mac_Responder_State;

krm_mac_Responder_Config& Config(krm_mac_Responder* r) { return *r->config; }

void Callback(krm_mac_Responder* r, krm_mac_Responder_CallbackOpcode opcode, unsigned flags = 0) {
  auto& c = Config(r);
  if (c.callback != nullptr) {
    c.callback(c.callback_context, opcode, static_cast<State>(c.state.load()), flags);
  }
}

void SetResponderSignal(krm_mac_Responder* r, krm_Signal_State state) {
  auto* signal = Config(r).responder_signal;
  signal->functions->StaticSet(signal->handle, state);
}

krm_Signal_State ReadInitiator(krm_mac_Responder* r) {
  auto* signal = Config(r).initiator_signal;
  return signal->functions->StaticGet(signal->handle);
}

void StartTimer(krm_mac_Responder* r, int64_t ticks) {
  auto* timer = Config(r).timer;
  timer->functions->StaticInvokeAfter(timer->handle, ticks);
}

void CancelTimer(krm_mac_Responder* r) {
  auto* timer = Config(r).timer;
  timer->functions->StaticCancel(timer->handle);
}

krm_Transport& Transport(krm_mac_Responder* r) { return *Config(r).transport; }

void ClearPending(krm_mac_Responder* r) {
  auto& c = Config(r);
  c.transfer_result = 0;
  c.timer_expired = 0;
  r->initiator_deactivated = 0;
  r->last_initiator_level = krm_Signal_State_Inactive;
  r->initiator_activated = 0;
  SetResponderSignal(r, krm_Signal_State_Inactive);
}

void SetState(krm_mac_Responder* r, State s) {
  auto& c = Config(r);
  c.state = s;
  if (r->idle_callback == nullptr) return;
  if (s == krm_mac_Responder_State_Idle) {
    if (r->last_idle_report != krm_mac_kIdle && c.initiator_transition.load() == 0 &&
        c.transfer_result.load() == 0) {
      r->last_idle_report = krm_mac_kIdle;
      r->idle_callback(r->idle_context, krm_mac_kIdle);
    }
  } else if (r->last_idle_report != krm_mac_kBusy) {
    r->last_idle_report = krm_mac_kBusy;
    r->idle_callback(r->idle_context, krm_mac_kBusy);
  }
}

void PrepareAndArm(krm_mac_Responder* r) {
  Callback(r, krm_mac_Opcode_PrepareBuffersBegin);
  r->client.functions->PrepareBuffers(r->client.handle, &r->tx, &r->rx);
  Callback(r, krm_mac_Opcode_PrepareBuffersEnd);
  r->transfer_in_flight = 1;
  auto& t = Transport(r);
  t.functions->PrepareTransfer(t.handle, r->tx, r->rx, krm_mac_kTransferSize);
}

void Raise(krm_mac_Responder* r) {
  SetResponderSignal(r, krm_Signal_State_Active);
  Callback(r, krm_mac_Opcode_ResponderSignalRaised);
}

void Initiate(krm_mac_Responder* r) {
  auto& t = Transport(r);
  t.functions->InitiateTransfer(t.handle);
}

void Abort(krm_mac_Responder* r) {
  auto& t = Transport(r);
  t.functions->AbortTransfer(t.handle);
}

// The initiator started a transaction: buffers armed, the transfer ready for
// its clock, our signal raised.
void StartInitiatedTransaction(krm_mac_Responder* r) {
  PrepareAndArm(r);
  Initiate(r);
  Raise(r);
  StartTimer(r, Config(r).transaction_timeout);
  SetState(r, krm_mac_Responder_State_TransactionPending);
}

// Stops the timer once it is no longer wanted.
void StopTimer(krm_mac_Responder* r) {
  CancelTimer(r);
  Config(r).timer_expired = 0;
}

void FinishTransfer(krm_mac_Responder* r, bool success) {
  auto& c = Config(r);
  c.transfer_result = 0;
  StopTimer(r);
  krm_mac_Responder_CallbackOpcode opcode;
  if (success) {
    Callback(r, krm_mac_Opcode_ProcessRxBegin);
    r->client.functions->ProcessRxData(r->client.handle, r->rx);
    Callback(r, krm_mac_Opcode_ProcessRxEnd);
    r->transfer_in_flight = 0;
    opcode = krm_mac_Opcode_TransactionCompleted;
  } else {
    PW_LOG_ERROR("Transfer error");
    r->client.functions->HandleTransactionFailure(r->client.handle);
    opcode = krm_mac_Opcode_TransferError;
  }
  Callback(r, opcode);
  SetResponderSignal(r, krm_Signal_State_Inactive);
  Callback(r, krm_mac_Opcode_ResponderSignalLowered);
  StartTimer(r, c.end_of_transaction_timeout);
  SetState(r, krm_mac_Responder_State_WaitInitiatorDeactivate);
}

int ErrorPath(krm_mac_Responder* r) {
  auto& c = Config(r);
  c.busy = 1;
  CancelTimer(r);
  Abort(r);
  if (r->transfer_in_flight) {
    r->client.functions->HandleTransactionFailure(r->client.handle);
    r->transfer_in_flight = 0;
  }
  unsigned flags = 0;
  if (c.transfer_result.load() != 0) flags |= krm_mac_kFlagTransferResult;
  if (r->initiator_activated) flags |= krm_mac_kFlagInitiatorRose;
  if (r->initiator_deactivated) flags |= krm_mac_kFlagInitiatorFell;
  if (c.timer_expired.load() != 0) flags |= krm_mac_kFlagTimerExpired;
  ClearPending(r);
  Callback(r, krm_mac_Opcode_InvalidState, flags);
  SetState(r, krm_mac_Responder_State_Idle);
  r->transfer_in_flight = 0;
  c.busy = 0;
  return 1;
}

// Marks the MAC thread's work as done.
int Acted(krm_mac_Responder* r) {
  Config(r).busy = 0;
  return 1;
}

void OnInitiatorTransition(void* context) {
  auto* r = static_cast<krm_mac_Responder*>(context);
  Config(r).initiator_transition = 1;
  Config(r).notification.release();
}

void OnTransferResult(void* context, bool success) {
  auto* r = static_cast<krm_mac_Responder*>(context);
  Config(r).transfer_result = success ? 1 : 2;
  Config(r).notification.release();
}

void OnTimerExpired(void* context) {
  auto* r = static_cast<krm_mac_Responder*>(context);
  Config(r).timer_expired = 1;
  Config(r).notification.release();
}

}  // namespace

void krm_mac_Responder_Init(krm_mac_Responder* responder, krm_mac_Responder_Config* config,
                            krm_mac_Client client) {
  PW_CHECK_NOTNULL(responder);
  PW_CHECK_NOTNULL(config);
  responder->config = config;
  responder->client = client;
  responder->transfer_in_flight = 0;
  ClearPending(responder);
  config->initiator_transition = 0;
  auto* in = config->initiator_signal;
  in->functions->StaticSetTransitionHandler(in->handle, &OnInitiatorTransition, responder);
  in->functions->StaticEnableTransitionHandler(in->handle, true);
  if (in->functions->StaticGet(in->handle) == krm_Signal_State_Active) {
    config->initiator_transition = 1;
  }
  auto& t = *config->transport;
  t.functions->SetResultHandler(t.handle, &OnTransferResult, responder);
  auto* timer = config->timer;
  timer->functions->StaticSetExpiryHandler(timer->handle, &OnTimerExpired, responder);
  config->state = krm_mac_Responder_State_Idle;
  responder->last_idle_report = 0;
}

int krm_mac_Responder_ProcessOneEvent(krm_mac_Responder* r) {
  auto& c = Config(r);
  PW_CHECK_UINT_NE(c.state.load(), krm_mac_Responder_State_Uninitialised);

  r->initiator_activated = 0;
  r->initiator_deactivated = 0;
  if (c.initiator_transition.exchange(0) != 0) {
    krm_Signal_State level = ReadInitiator(r);
    if (c.initiator_transition.exchange(0) != 0) {
      level = ReadInitiator(r);
      if (c.initiator_transition.exchange(0) != 0) {
        PW_LOG_ERROR("More than two Initiator signal transitions detected");
        return ErrorPath(r);
      }
    }
    if (level == r->last_initiator_level) {
      // The line pulsed between two passes.
      r->initiator_activated = 1;
      r->initiator_deactivated = 1;
    } else if (level == krm_Signal_State_Active) {
      r->initiator_activated = 1;
    } else {
      r->initiator_deactivated = 1;
    }
    r->last_initiator_level = level;
  }

  const uint32_t result = c.transfer_result.load();
  const bool expired = c.timer_expired.load() != 0;
  const bool rose = r->initiator_activated != 0;
  const bool fell = r->initiator_deactivated != 0;

  switch (static_cast<State>(c.state.load())) {
    case krm_mac_Responder_State_Idle:
      if (result != 0) {
        PW_LOG_ERROR("Unexpected transfer result received in idle: %d", static_cast<int>(result));
        return ErrorPath(r);
      }
      if (expired) {
        PW_LOG_ERROR("Timer expired while in idle");
        return ErrorPath(r);
      }
      if (fell) {
        PW_LOG_ERROR("Initiator signal unexpectedly deactivated while in idle");
        return ErrorPath(r);
      }
      if (rose) {
        c.busy = 1;
        StartInitiatedTransaction(r);
        return Acted(r);
      }
      if (r->client.functions->IsTxDataAvailable(r->client.handle) == 0) return 0;
      c.busy = 1;
      PrepareAndArm(r);
      SetState(r, krm_mac_Responder_State_WaitInitiatorReady);
      Raise(r);
      StartTimer(r, c.initiator_ready_timeout);
      return Acted(r);

    case krm_mac_Responder_State_WaitInitiatorReady:
      if (fell) {
        PW_LOG_ERROR("Initiator signal unexpectedly deactivated while waiting to be ready");
        return ErrorPath(r);
      }
      if (result != 0) {
        PW_LOG_ERROR(
            "Unexpected transfer result received while waiting for Initiator to be ready: %d",
            static_cast<int>(result));
        return ErrorPath(r);
      }
      if (expired) {
        c.busy = 1;
        c.timer_expired = 0;
        r->client.functions->HandleTransactionFailure(r->client.handle);
        Abort(r);
        Callback(r, krm_mac_Opcode_TimerExpired);
        SetResponderSignal(r, krm_Signal_State_Inactive);
        SetState(r, krm_mac_Responder_State_Idle);
        return Acted(r);
      }
      if (rose) {
        c.busy = 1;
        StopTimer(r);
        Initiate(r);
        StartTimer(r, c.transaction_timeout);
        SetState(r, krm_mac_Responder_State_TransactionPending);
        return Acted(r);
      }
      return 0;

    case krm_mac_Responder_State_TransactionPending:
      if (fell) {
        PW_LOG_ERROR("Initiator signal unexpectedly deactivated while transaction is pending");
        return ErrorPath(r);
      }
      if (rose) {
        PW_LOG_ERROR("Initiator signal unexpectedly activated while transaction is pending");
        return ErrorPath(r);
      }
      if (expired) {
        c.busy = 1;
        c.timer_expired = 0;
        Abort(r);
        c.transfer_result = 0;
        r->client.functions->HandleTransactionFailure(r->client.handle);
        Callback(r, krm_mac_Opcode_TimerExpired);
        SetResponderSignal(r, krm_Signal_State_Inactive);
        StartTimer(r, c.end_of_transaction_timeout);
        SetState(r, krm_mac_Responder_State_WaitInitiatorDeactivate);
        return Acted(r);
      }
      if (result == 1 || result == 2) {
        c.busy = 1;
        FinishTransfer(r, result == 1);
        return Acted(r);
      }
      return 0;

    case krm_mac_Responder_State_WaitInitiatorDeactivate:
      if (result != 0) {
        PW_LOG_ERROR(
            "Unexpected transfer result received in waiting for initiator signal to deactivate: %d",
            static_cast<int>(result));
        return ErrorPath(r);
      }
      if (expired) {
        c.busy = 1;
        c.timer_expired = 0;
        Callback(r, krm_mac_Opcode_TimerExpired);
        SetState(r, krm_mac_Responder_State_Idle);
        return Acted(r);
      }
      if (rose) {
        // The next transaction follows at once.
        c.busy = 1;
        StopTimer(r);
        Callback(r, krm_mac_Opcode_InitiatorReactivated);
        StartInitiatedTransaction(r);
        return Acted(r);
      }
      if (fell) {
        c.busy = 1;
        StopTimer(r);
        Callback(r, krm_mac_Opcode_TransactionEnded);
        SetState(r, krm_mac_Responder_State_Idle);
        return Acted(r);
      }
      return 0;

    case krm_mac_Responder_State_Uninitialised:
      break;
  }
  return 0;
}

void krm_mac_Responder_ProcessAllEventsAndWaitForNextEvent(krm_mac_Responder* responder) {
  while (krm_mac_Responder_ProcessOneEvent(responder) != 0) {
  }
  Config(responder).notification.acquire();
}

void krm_mac_Responder_SignalTxDataAvailable(krm_mac_Responder* responder) {
  if (Config(responder).state.load() == krm_mac_Responder_State_Idle) {
    Config(responder).notification.release();
  }
}

bool krm_mac_Responder_IsIdle(krm_mac_Responder* responder) {
  return Config(responder).state.load() == krm_mac_Responder_State_Idle &&
         Config(responder).busy.load() == 0;
}

void krm_mac_Responder_SetIdleCallback(krm_mac_Responder* responder, krm_mac_IdleCallback callback,
                                       void* context) {
  PW_CHECK(responder->idle_callback == nullptr, "The MAC's idle observer is installed once");
  responder->idle_callback = callback;
  responder->idle_context = context;
}

namespace krm::mac {

const krm_mac_ResponderFunctions Responder::kMacResponderFunctionTable = {
    [](void* r) { krm_mac_Responder_SignalTxDataAvailable(static_cast<krm_mac_Responder*>(r)); },
};

const krm_mac_PmFunctions Responder::kMacPmResponderFunctionTable = {
    [](void* r) { return krm_mac_Responder_IsIdle(static_cast<krm_mac_Responder*>(r)); },
    [](void* r, krm_mac_IdleCallback callback, void* context) {
      krm_mac_Responder_SetIdleCallback(static_cast<krm_mac_Responder*>(r), callback, context);
    },
};

Responder::Responder(krm_Transport& transport, krm_SignalOut& responder_signal,
                     krm_SignalIn& initiator_signal, krm_mac_Client& client,
                     krm_mac_Responder_Callback callback, void* callback_context, krm_Timer& timer,
                     int64_t transaction_timeout, int64_t initiator_ready_timeout,
                     int64_t end_of_transaction_timeout)
    : client_(client) {
  config_.transport = &transport;
  config_.responder_signal = &responder_signal;
  config_.initiator_signal = &initiator_signal;
  config_.callback = callback;
  config_.callback_context = callback_context;
  config_.timer = &timer;
  config_.transaction_timeout = transaction_timeout;
  config_.initiator_ready_timeout = initiator_ready_timeout;
  config_.end_of_transaction_timeout = end_of_transaction_timeout;
}

}  // namespace krm::mac
