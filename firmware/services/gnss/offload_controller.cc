// Runs the offload of one GNSS stream as a state machine: signals enter through Step, Handle picks
// a reaction from the current state, and the client carries out requests, timers and
// notifications. A stream goes from Unknown through Primed and Starting to Active, and leaves
// through Inactive, which waits for the stop to be acknowledged. The flags link_connected_ and
// opted_out_ outlive single states, and Primed moves on only when the link is up and the user has
// not opted out. TransitionTo calls Handle again for the exit and entry signals, so one Step can
// pass through several states before it returns.
#define PW_LOG_MODULE_NAME "GNSS"

#include "vek/gnss/offload_controller.h"

#include "pw_log/log.h"

namespace vek::gnss::offload {
namespace {

// Gives the precision for "%.*s", which must be an int and which bounds the read, since a
// string_view need not end in a null. Names are cut at 10 characters: "Location" prints all 8, a
// name of 14 prints its first 10.
int NameLength(std::string_view name) {
  return static_cast<int>(name.size() < 10 ? name.size() : 10);
}

}  // namespace

// Expands to the two arguments that one "%.*s" consumes, length first. ClientName() is called
// twice, so both calls must return the same view and its characters must live until the log call
// ends.
#define VEK_CLIENT_NAME NameLength(client_.ClientName()), client_.ClientName().data()

// The switch has no default, so a compiler with switch warnings can point out a state added
// without a text. A number cast to State that matches no case falls out to the final return.
const char* OffloadController::StateString(State state) {
  switch (state) {
    case State::kUnknown:
      return "Unknown";
    case State::kPrimed:
      return "Primed";
    case State::kStarting:
      return "Starting";
    case State::kActive:
      return "Active";
    case State::kInactive:
      return "Inactive";
  }
  return "InvalidState";
}

const char* OffloadController::SignalString(Signal signal) {
  switch (signal) {
    case Signal::kLinkConnected:
      return "LinkConnected";
    case Signal::kLinkDisconnected:
      return "LinkDisconnected";
    case Signal::kOffloadOptIn:
      return "OffloadOptIn";
    case Signal::kOffloadOptOut:
      return "OffloadOptOut";
    case Signal::kStreamStart:
      return "StreamStart";
    case Signal::kStreamStop:
      return "StreamStop";
    case Signal::kTimerExpired:
      return "TimerExpired";
    case Signal::kResponseReceived:
      return "ResponseReceived";
    case Signal::kEntry:
      return "Entry";
    case Signal::kExit:
      return "Exit";
  }
  return "InvalidSignal";
}

// The response matters only with kResponseReceived; the other signals leave it empty. The log line
// comes before Handle because Handle may change state_.
void OffloadController::Step(Signal signal, std::optional<ResponseData> response) {
  PW_LOG_INFO("%.*s OffloadController::Step - Current State: %s, Signal: %s", VEK_CLIENT_NAME,
              StateString(state_), SignalString(signal));
  Handle(signal, response);
}

// The order matters: the exit signal must reach the old state and the entry signal the new one.
// Entering Primed may itself transition to Starting, so after this call state_ can already be past
// the requested state.
void OffloadController::TransitionTo(State state) {
  Handle(Signal::kExit, std::nullopt);
  PW_LOG_INFO("%.*s Offload state transition: %s => %s", VEK_CLIENT_NAME, StateString(state_),
              StateString(state));
  state_ = state;
  Handle(Signal::kEntry, std::nullopt);
}

// A signal the state has no use for is logged and dropped; state, flags and client stay untouched.
void OffloadController::Invalid(Signal signal) {
  PW_LOG_INFO("%.*s Invalid signal %s for state %s", VEK_CLIENT_NAME, SignalString(signal),
              StateString(state_));
}

// Serves both the first attempt and each retry. The timer is armed with every request, so an
// unanswered start comes back as kTimerExpired and is sent again, with no limit on the number of
// attempts.
void OffloadController::Start() {
  client_.SendRequest(kRequestStart);
  client_.StartTimer();
}

void OffloadController::LinkLost(bool stop_timer) {
  // Must be cleared before the transition: entering Primed with the flag still set would send a
  // new start at once.
  link_connected_ = false;
  if (stop_timer) client_.StopTimer();
  TransitionTo(State::kPrimed);
  // Comes last, so a client that looks at the controller from this callback finds it in Primed
  // with the link down. No stop request is sent on this path.
  client_.NotifySubscriptionDropped();
}

void OffloadController::OptOutToPrimed(bool stop_timer) {
  // Set before the transition for the same reason as the link flag in LinkLost: Primed's entry
  // would otherwise restart the stream being stopped.
  opted_out_ = true;
  StopStreamTo(State::kPrimed, stop_timer);
}

// stop_timer is true only from Starting, where an acknowledgement timer is running; Active was
// entered by cancelling it.
void OffloadController::StopStreamTo(State next, bool stop_timer) {
  if (stop_timer) client_.StopTimer();
  client_.SendRequest(kRequestStop);
  TransitionTo(next);
}

// Runs on entry to Primed and again when the link comes up there, so a stream that could not start
// at first gets a second chance. With the link down it returns silently and waits for
// kLinkConnected.
void OffloadController::PrimedEntry() {
  if (!link_connected_) return;
  if (opted_out_) {
    PW_LOG_INFO("GNSS Offload is opt out");
    return;
  }
  PW_LOG_INFO("GNSS Offload is opt in");
  // The request goes out while state_ is still Primed. A client must therefore not feed the answer
  // back into Step from inside SendRequest, since Primed rejects a response as invalid.
  Start();
  TransitionTo(State::kStarting);
}

void OffloadController::Handle(Signal signal, std::optional<ResponseData> response) {
  switch (state_) {
    case State::kUnknown:
      switch (signal) {
        case Signal::kLinkConnected:
          // Link changes are recorded even with no stream, so a later kStreamStart knows whether
          // it can start right away.
          link_connected_ = true;
          return;
        case Signal::kLinkDisconnected:
          link_connected_ = false;
          return;
        case Signal::kStreamStart:
          // Opt signals are rejected in Unknown, so the current choice is read from the client at
          // each stream start, before Primed's entry tests it.
          opted_out_ = client_.OffloadOptOut();
          TransitionTo(State::kPrimed);
          return;
        case Signal::kEntry:
        case Signal::kExit:
          return;
        default:
          Invalid(signal);
          return;
      }

    case State::kPrimed:
      switch (signal) {
        case Signal::kEntry:
          PrimedEntry();
          return;
        case Signal::kLinkConnected:
          link_connected_ = true;
          PrimedEntry();
          return;
        case Signal::kOffloadOptIn:
          PW_LOG_INFO("%.*s Opt-In received.", VEK_CLIENT_NAME);
          // Cleared even with the link down; kLinkConnected then finds the opt-in and starts.
          opted_out_ = false;
          if (link_connected_) {
            PW_LOG_INFO("GNSS Offload is opt in");
            Start();
            TransitionTo(State::kStarting);
          }
          return;
        case Signal::kOffloadOptOut:
          PW_LOG_INFO("%.*s Opt-Out received.", VEK_CLIENT_NAME);
          opted_out_ = true;
          return;
        case Signal::kStreamStop:
          // No stop request is needed: Primed is reached either before a start was sent, or after
          // a stop or a link loss ended it.
          TransitionTo(State::kUnknown);
          return;
        case Signal::kExit:
          return;
        default:
          Invalid(signal);
          return;
      }

    case State::kStarting:
      switch (signal) {
        case Signal::kLinkDisconnected:
          LinkLost(/*stop_timer=*/true);
          return;
        case Signal::kOffloadOptIn:
          PW_LOG_INFO("%.*s Ignoring Opt-In; already Starting.", VEK_CLIENT_NAME);
          return;
        case Signal::kOffloadOptOut:
          PW_LOG_INFO("%.*s Opt-Out received while Starting. Aborting.", VEK_CLIENT_NAME);
          OptOutToPrimed(/*stop_timer=*/true);
          return;
        case Signal::kStreamStop:
          StopStreamTo(State::kInactive, /*stop_timer=*/true);
          return;
        case Signal::kTimerExpired:
          PW_LOG_INFO("%.*s Offload location provider Ack timer expired, retrying.",
                      VEK_CLIENT_NAME);
          Start();
          return;
        case Signal::kResponseReceived: {
          // An absent response becomes a default one so that both flags can be computed and
          // logged; has_value() below still keeps it from counting as an acknowledgement.
          const ResponseData data = response.value_or(ResponseData{});
          const bool starting = data.request_type == kRequestStart;
          const bool success = data.status == kStatusSuccess;
          // The request type is checked as well as the status, so a late acknowledgement of an
          // earlier stop, say after opt-out and a quick opt-in, does not make the stream Active.
          // On a mismatch the timer keeps running and its expiry retries.
          if (response.has_value() && starting && success) {
            client_.StopTimer();
            TransitionTo(State::kActive);
          } else {
            PW_LOG_INFO("Response received. Is starting: %d, is success: %d", starting, success);
          }
          return;
        }
        case Signal::kEntry:
        case Signal::kExit:
          return;
        default:
          Invalid(signal);
          return;
      }

    case State::kActive:
      switch (signal) {
        case Signal::kLinkDisconnected:
          LinkLost(/*stop_timer=*/false);
          return;
        case Signal::kOffloadOptIn:
          PW_LOG_INFO("%.*s Ignoring Opt-In; already Active.", VEK_CLIENT_NAME);
          return;
        case Signal::kOffloadOptOut:
          PW_LOG_INFO("%.*s Opt-Out received while Active. Pausing stream.", VEK_CLIENT_NAME);
          OptOutToPrimed(/*stop_timer=*/false);
          return;
        case Signal::kStreamStop:
          StopStreamTo(State::kInactive, /*stop_timer=*/false);
          return;
        case Signal::kEntry:
        case Signal::kExit:
          return;
        default:
          Invalid(signal);
          return;
      }

    // No timer runs here, so the state lasts until a successful stop acknowledgement or a link
    // loss; a failed acknowledgement is logged and the wait goes on.
    case State::kInactive:
      switch (signal) {
        case Signal::kResponseReceived:
          if (response.has_value() && response->request_type == kRequestStop &&
              response->status == kStatusSuccess) {
            TransitionTo(State::kUnknown);
          } else {
            PW_LOG_INFO("%.*s Failed to ack stop", VEK_CLIENT_NAME);
          }
          return;
        case Signal::kLinkDisconnected:
          link_connected_ = false;
          // With the link gone no acknowledgement is awaited any more, and the stream counts as
          // stopped.
          TransitionTo(State::kUnknown);
          return;
        case Signal::kEntry:
        case Signal::kExit:
          return;
        default:
          Invalid(signal);
          return;
      }
  }
}

#undef VEK_CLIENT_NAME

}  // namespace vek::gnss::offload
