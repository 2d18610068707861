// The MAC responder's state machine, one event at a time; its time-outs on
// the steady timer over the virtual clock.

#include "krm/mac/responder.h"

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "krm/platform/vek.h"
#include "mcu_link.h"
#include "pw_log/host_sink.h"

namespace krm::test {
namespace {

using ::testing::ElementsAre;

// Given to the responder for all three of its time-outs. A wait of exactly 16384 ticks is still in
// time; the state changes at 16385, which is why the tests advance by kTimeout and then by 1.
constexpr int64_t kTimeout = 16384;

// The transport, both signals and the client, as records.
struct Fakes {
  // Transport.
  krm_Transport_ResultHandler result_handler = nullptr;
  // Kept with the handler and handed back unchanged by Result. Result has no null check, so it may
  // be called only once the handler has been registered.
  void* result_context = nullptr;
  std::vector<std::string> transport_calls;
  // Signals.
  krm_Signal_State initiator = krm_Signal_State_Inactive;
  krm_SignalIn_TransitionHandler transition = nullptr;
  void* transition_context = nullptr;
  bool transitions_enabled = false;
  krm_Signal_State responder = krm_Signal_State_Inactive;
  // Client.
  uint8_t tx_available = 0;
  std::vector<std::string> client_calls;
  uint8_t tx[1032] = {};
  uint8_t rx[1032] = {};

  static const krm_TransportFunctions kTransport;
  static const krm_SignalInFunctions kSignalIn;
  static const krm_SignalOutFunctions kSignalOut;
  static const krm_mac_ClientFunctions kClient;

  // Each handle pairs a shared static table with this object's address, so a Fakes must not be
  // copied or moved: the copy's handles would still lead to the first object.
  krm_Transport transport{&kTransport, this};
  krm_SignalIn signal_in{&kSignalIn, this};
  krm_SignalOut signal_out{&kSignalOut, this};
  krm_mac_Client client{&kClient, this};

  // The application processor moves its signal (the interrupt records it).
  void Initiator(krm_Signal_State level) {
    // The level changes before the handler runs, so whoever reads the signal because of the edge
    // sees the new level. With transitions disabled the level still changes, but no edge is
    // reported.
    initiator = level;
    if (transitions_enabled && transition != nullptr) transition(transition_context);
  }
  void Result(bool success) { result_handler(result_context, success); }
};

Fakes& F(void* h) { return *static_cast<Fakes*>(h); }

const krm_TransportFunctions Fakes::kTransport = {
    [](void* h, krm_Transport_ResultHandler handler, void* context) {
      F(h).result_handler = handler;
      F(h).result_context = context;
    },
    [](void* h, uint8_t*, uint8_t*, uint32_t size) {
      F(h).transport_calls.push_back("prepare " + std::to_string(size));
    },
    [](void* h) { F(h).transport_calls.push_back("initiate"); },
    [](void* h) { F(h).transport_calls.push_back("abort"); },
};
const krm_SignalInFunctions Fakes::kSignalIn = {
    [](void* h) { return F(h).initiator; },
    [](void* h, krm_SignalIn_TransitionHandler handler, void* context) {
      F(h).transition = handler;
      F(h).transition_context = context;
    },
    [](void* h, bool enable) { F(h).transitions_enabled = enable; },
};
const krm_SignalOutFunctions Fakes::kSignalOut = {
    [](void* h, krm_Signal_State state) { F(h).responder = state; },
};
const krm_mac_ClientFunctions Fakes::kClient = {
    [](void* h) { return F(h).tx_available; },
    [](void* h, uint8_t** tx, uint8_t** rx) {
      F(h).client_calls.push_back("prepare");
      *tx = F(h).tx;
      *rx = F(h).rx;
    },
    [](void* h, uint8_t*) { F(h).client_calls.push_back("rx"); },
    [](void* h) { F(h).client_calls.push_back("failure"); },
};

// What one callback reported. The state is the one held while the callback ran, not the one that
// follows: TransactionEnded comes with WaitInitiatorDeactivate although the responder then goes to
// Idle. The defaulted comparison lets ElementsAre match all three fields.
struct Event {
  krm_mac_Responder_CallbackOpcode opcode;
  krm_mac_Responder_State state;
  unsigned flags;
  bool operator==(const Event&) const = default;
};

class MacTest : public ::testing::Test {
 protected:
  MacTest()
      : mac_(
            fakes_.transport, fakes_.signal_out, fakes_.signal_in, fakes_.client,
            [](void* ctx, krm_mac_Responder_CallbackOpcode op, krm_mac_Responder_State state,
               unsigned flags) {
              auto* self = static_cast<MacTest*>(ctx);
              // Opcodes beyond TransactionEnded stay out of events_, so the tests can match exact
              // lists; on_event_ gets them too, and runs in the middle of the responder's step.
              if (op <= krm_mac_Opcode_TransactionEnded)
                self->events_.push_back({op, state, flags});
              if (self->on_event_) self->on_event_(op);
            },
            this, timer_.timer(), kTimeout, kTimeout, kTimeout) {}

  void SetUp() override {
    ResetSimulatedMcu();
    mac_.Enable();
  }

  // Handles every pending event.
  int Run() {
    // Nothing is handled until the test calls this, as no MAC thread runs here. Edges and results
    // given between two calls therefore pile up and are met in the next pass.
    int acted = 0;
    while (krm_mac_Responder_ProcessOneEvent(mac_.record()) != 0) ++acted;
    return acted;
  }
  static void Advance(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }
  krm_mac_Responder_State State() { return mac_.state(); }

  pw::log_host::ScopedCapture log_;
  // Declared before mac_, whose constructor takes its handles; timer_ likewise. events_ and
  // on_event_ come to life after mac_, so callbacks may start only with Enable in SetUp.
  Fakes fakes_;
  krm::platform::vek::Timer timer_;
  krm::mac::Responder mac_;
  std::vector<Event> events_;
  std::function<void(krm_mac_Responder_CallbackOpcode)> on_event_;
};

TEST_F(MacTest, InitiatorStartedTransaction) {
  EXPECT_EQ(Run(), 0);
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_TransactionPending);
  EXPECT_EQ(fakes_.responder, krm_Signal_State_Active);
  EXPECT_THAT(fakes_.transport_calls, ElementsAre("prepare 1032", "initiate"));
  fakes_.Result(true);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_WaitInitiatorDeactivate);
  // The responder lowers its signal once the result is in, but stays out of Idle until the
  // initiator's signal falls too.
  EXPECT_EQ(fakes_.responder, krm_Signal_State_Inactive);
  EXPECT_THAT(fakes_.client_calls, ElementsAre("prepare", "rx"));
  fakes_.Initiator(krm_Signal_State_Inactive);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
  EXPECT_THAT(
      events_,
      ElementsAre(
          Event{krm_mac_Opcode_ResponderSignalRaised, krm_mac_Responder_State_Idle, 0},
          Event{krm_mac_Opcode_TransactionCompleted, krm_mac_Responder_State_TransactionPending, 0},
          Event{krm_mac_Opcode_ResponderSignalLowered, krm_mac_Responder_State_TransactionPending,
                0},
          Event{krm_mac_Opcode_TransactionEnded, krm_mac_Responder_State_WaitInitiatorDeactivate,
                0}));
}

TEST_F(MacTest, ResponderAsksForATransaction) {
  fakes_.tx_available = 1;
  krm_mac_Responder_SignalTxDataAvailable(mac_.record());
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_WaitInitiatorReady);
  EXPECT_EQ(fakes_.responder, krm_Signal_State_Active);
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_TransactionPending);
  EXPECT_THAT(fakes_.transport_calls, ElementsAre("prepare 1032", "initiate"));
  fakes_.Result(false);  // a failed transfer: the client hears of it
  Run();
  EXPECT_THAT(fakes_.client_calls, ElementsAre("prepare", "failure"));
  // Index 0 is the raised signal; the error stands where TransactionCompleted stands in a
  // successful transaction.
  EXPECT_EQ(events_[1].opcode, krm_mac_Opcode_TransferError);
}

TEST_F(MacTest, ANewRiseAfterATransferStartsTheNextTransactionAtOnce) {
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  fakes_.Result(true);
  Run();
  // The initiator lowers and raises its signal between two passes: a pulse.
  fakes_.Initiator(krm_Signal_State_Inactive);
  // The level is back at Active, so reading it alone would show no change; the two recorded edges
  // reveal the new rise. Two in one pass are still accepted, a third is not.
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_TransactionPending);
  EXPECT_EQ(events_.back().opcode, krm_mac_Opcode_ResponderSignalRaised);
  EXPECT_EQ(events_[events_.size() - 2].opcode, krm_mac_Opcode_InitiatorReactivated);
  EXPECT_THAT(fakes_.client_calls, ElementsAre("prepare", "rx", "prepare"));
}

TEST_F(MacTest, UnexpectedEventsTakeTheErrorPath) {
  {
    fakes_.Initiator(krm_Signal_State_Active);
    Run();
    fakes_.Initiator(krm_Signal_State_Inactive);
    Run();
    EXPECT_TRUE(
        log_.Contains("Initiator signal unexpectedly deactivated while transaction is pending"));
    EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
    EXPECT_EQ(fakes_.responder, krm_Signal_State_Inactive);
    EXPECT_EQ(fakes_.transport_calls.back(), "abort");
    EXPECT_EQ(fakes_.client_calls.back(), "failure");
    EXPECT_EQ(events_.back(),
              (Event{krm_mac_Opcode_InvalidState, krm_mac_Responder_State_TransactionPending,
                     krm_mac_kFlagInitiatorFell}));
  }
  // A transfer result in idle.
  fakes_.Result(true);
  Run();
  EXPECT_TRUE(log_.Contains("Unexpected transfer result received in idle: 1"));
  EXPECT_EQ(events_.back().flags, krm_mac_kFlagTransferResult);
}

TEST_F(MacTest, ThreeTransitionsInOnePassAreAnError) {
  // The line's interrupt records an edge on every read, as if it kept moving.
  static Fakes* fakes;
  fakes = &fakes_;
  static const krm_SignalInFunctions kBouncing = {[](void*) {
                                                    // Calls the handler directly, so reading the level
                                                    // itself adds an edge: the one from Initiator plus
                                                    // those from the reads exceed two.
                                                    fakes->transition(fakes->transition_context);
                                                    return krm_Signal_State_Active;
                                                  },
                                                  Fakes::kSignalIn.StaticSetTransitionHandler,
                                                  Fakes::kSignalIn.StaticEnableTransitionHandler};
  fakes_.signal_in.functions = &kBouncing;
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  EXPECT_TRUE(log_.Contains("More than two Initiator signal transitions detected"));
  EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
}

TEST_F(MacTest, TimeOutsOnTheSteadyClock) {
  // Waiting for the initiator to be ready: 16 384 ticks, then back to idle.
  fakes_.tx_available = 1;
  // No SignalTxDataAvailable is needed: a pass in idle asks the client itself, and a count above
  // zero makes the responder raise its signal.
  Run();
  ASSERT_EQ(State(), krm_mac_Responder_State_WaitInitiatorReady);
  fakes_.tx_available = 0;  // else the next attempt starts at once
  Advance(kTimeout);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_WaitInitiatorReady);
  Advance(1);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
  EXPECT_EQ(fakes_.responder, krm_Signal_State_Inactive);
  EXPECT_EQ(events_.back().opcode, krm_mac_Opcode_TimerExpired);
  EXPECT_EQ(fakes_.client_calls.back(), "failure");
  EXPECT_EQ(fakes_.transport_calls.back(), "abort");

  // A transaction whose transfer never comes: 16 384 ticks to give up on the
  // transfer, another 16 384 for the initiator to lower its signal.
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  ASSERT_EQ(State(), krm_mac_Responder_State_TransactionPending);
  Advance(kTimeout + 1);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_WaitInitiatorDeactivate);
  // The initiator's signal is still up, so this expiry leads to the wait for its fall and not
  // straight to Idle. The next 16384 ticks count from this pass.
  EXPECT_EQ(fakes_.responder, krm_Signal_State_Inactive);
  Advance(kTimeout);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_WaitInitiatorDeactivate);
  Advance(1);
  Run();
  EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
  size_t expiries = 0;
  // One each for the initiator's readiness, the transfer and the fall of its signal; the
  // comparison adds 0 or 1 per event.
  for (const Event& e : events_) expiries += e.opcode == krm_mac_Opcode_TimerExpired;
  EXPECT_EQ(expiries, 3u);
}

TEST_F(MacTest, IdleIsReportedOnlyWithNothingPending) {
  std::vector<uint8_t> reports;
  krm_mac_Responder_SetIdleCallback(
      mac_.record(),
      [](void* ctx, uint8_t s) { static_cast<std::vector<uint8_t>*>(ctx)->push_back(s); },
      &reports);
  fakes_.Initiator(krm_Signal_State_Active);
  Run();
  fakes_.Result(true);
  Run();
  // The initiator raises its signal again just as the transaction ends: the
  // MAC goes idle, but with an edge pending it does not say so.
  on_event_ = [&](krm_mac_Responder_CallbackOpcode op) {
    // Runs inside the callback, so the edge arrives after the fall has been taken and before the
    // responder could report idle.
    if (op == krm_mac_Opcode_TransactionEnded) fakes_.Initiator(krm_Signal_State_Active);
  };
  fakes_.Initiator(krm_Signal_State_Inactive);
  // A single step, not Run: Run would go on to the pending edge and the Idle state could not be
  // seen.
  krm_mac_Responder_ProcessOneEvent(mac_.record());
  // Cleared before the second transaction; otherwise its end would raise the signal again and
  // start a third.
  on_event_ = nullptr;
  EXPECT_EQ(State(), krm_mac_Responder_State_Idle);
  EXPECT_THAT(reports, ElementsAre(krm_mac_kBusy));
  Run();  // the edge starts the next transaction
  fakes_.Result(true);
  Run();
  fakes_.Initiator(krm_Signal_State_Inactive);
  Run();
  // Two transactions give one busy and one idle: since idle was not reported between them, the
  // second start brings no new busy.
  EXPECT_THAT(reports, ElementsAre(krm_mac_kBusy, krm_mac_kIdle));
  EXPECT_TRUE(krm_mac_Responder_IsIdle(mac_.record()));
}

}  // namespace
}  // namespace krm::test
