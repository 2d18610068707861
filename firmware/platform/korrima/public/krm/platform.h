#pragma once

// What the Korrima MAC needs of the platform, each a table of plain
// functions paired with a handle: the SPI responder transport, the two
// handshake signals and a timer on the steady clock (32 768 ticks a second).

#include <cstdint>

// --- Transport: one full-duplex transfer at a time ----------------------------------

// Called once per transfer with whether both directions succeeded.
typedef void (*krm_Transport_ResultHandler)(void* context, bool success);

struct krm_TransportFunctions {
  void (*SetResultHandler)(void* handle, krm_Transport_ResultHandler handler, void* context);
  // Arms buffers of `size` bytes for the initiator's clock.
  void (*PrepareTransfer)(void* handle, uint8_t* tx_data, uint8_t* rx_data, uint32_t size);
  // The MAC has raised its signal and is ready for the result.
  void (*InitiateTransfer)(void* handle);
  void (*AbortTransfer)(void* handle);
};

struct krm_Transport {
  const krm_TransportFunctions* functions;
  void* handle;
};

// --- Signals --------------------------------------------------------------------------

enum krm_Signal_State : uint8_t {
  krm_Signal_State_Active = 1,
  krm_Signal_State_Inactive = 2,
};

typedef void (*krm_SignalIn_TransitionHandler)(void* context);

struct krm_SignalInFunctions {
  krm_Signal_State (*StaticGet)(void* handle);
  // A non-null handler is called on every transition; null removes it.
  void (*StaticSetTransitionHandler)(void* handle, krm_SignalIn_TransitionHandler handler,
                                     void* context);
  void (*StaticEnableTransitionHandler)(void* handle, bool enable);
};

struct krm_SignalIn {
  const krm_SignalInFunctions* functions;
  void* handle;
};

struct krm_SignalOutFunctions {
  void (*StaticSet)(void* handle, krm_Signal_State state);
};

struct krm_SignalOut {
  const krm_SignalOutFunctions* functions;
  void* handle;
};

// --- Timer ----------------------------------------------------------------------------

typedef void (*krm_Timer_ExpiryHandler)(void* context);

struct krm_TimerFunctions {
  void (*StaticSetExpiryHandler)(void* handle, krm_Timer_ExpiryHandler handler, void* context);
  void (*StaticInvokeAfter)(void* handle, int64_t ticks);
  void (*StaticCancel)(void* handle);
};

struct krm_Timer {
  const krm_TimerFunctions* functions;
  void* handle;
};
