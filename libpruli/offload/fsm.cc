// The generic table-driven state machine.
#include "offload/fsm.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void fsm_function(void) {}

namespace {

constexpr const char* kTag = "TivroFsm";
// Memory kind passed to glueAllocMemory() for both the machine and its history.
constexpr int kMachineMemory = 1;

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

// Never returns null, so the result can go straight to a %s in the log calls.
const char* Name(fsm_name_func names, int number) {
  const char* name = names != nullptr ? names(number) : nullptr;
  return name != nullptr ? name : "Invalid";
}

// Index in the ring of the entry `back` steps before the newest.
int RingIndex(const fsm* machine, int back) {
  // With a ring of 4, newest at 1 and back at 3, the index goes from -2 to 2. The length must be
  // above 0 or the loop would not end; callers ensure this by checking history, which exists only
  // for a positive length.
  int index = machine->newest - back;
  while (index < 0) index += machine->history_length;
  return index;
}

}  // namespace

extern "C" {

fsm* fsm_create(void* user, const fsm_entry* table, int history_length, int states, int inputs,
                fsm_name_func state_names, fsm_name_func input_names,
                fsm_state_change_func state_change) {
  // The user pointer must be the engine, as it is cast to one for memory, time and logging. A
  // history length of 0 is valid and means no history. The table's size cannot be checked: it
  // needs states * inputs entries, and it must outlive the machine, which keeps only the pointer.
  if (user == nullptr || table == nullptr || history_length < 0 || states <= 0 || inputs <= 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* ctx = static_cast<gluecontext*>(user);
  auto* machine = static_cast<fsm*>(glueAllocMemory(ctx, kMachineMemory, sizeof(fsm)));
  if (machine == nullptr) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Unable to allocate memory for state machine data");
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  // Zeroing also sets the start: state 0, an empty history and no transition running.
  pruli_memset(machine, 0, sizeof(fsm));
  if (history_length > 0) {
    int bytes = history_length * static_cast<int>(sizeof(fsm_history_entry));
    machine->history = static_cast<fsm_history_entry*>(glueAllocMemory(ctx, kMachineMemory, bytes));
    if (machine->history == nullptr) {
      glueLogPrint(__FILE__, __LINE__, kError, kTag,
                   "Unable to allocate memory for state machine history data (length: %d)",
                   history_length);
      // Frees the machine too, so a failed create leaves nothing allocated.
      glueFreeMemory(ctx, machine);
      PRULI_REPORT(kPruliNoMemory);
      return nullptr;
    }
    pruli_memset(machine->history, 0, bytes);
  }
  machine->user = user;
  machine->table = table;
  machine->state_names = state_names;
  machine->input_names = input_names;
  machine->state_change = state_change;
  machine->input_count = inputs;
  machine->state_count = states;
  machine->history_length = history_length;
  glueLogPrint(__FILE__, __LINE__, kDebug, kTag,
               "State machine created with %d states and %d inputs (history length: %d)", states,
               inputs, history_length);
  return machine;
}

int fsm_delete(fsm* machine) {
  // The engine in user is needed to free the memory. Do not delete a machine from within its own
  // action, because fsm_transition() still uses it after the action returns.
  if (machine == nullptr || machine->user == nullptr) return kFsmNoMachine;
  auto* ctx = static_cast<gluecontext*>(machine->user);
  if (machine->history != nullptr) glueFreeMemory(ctx, machine->history);
  glueFreeMemory(ctx, machine);
  return kFsmOk;
}

int fsm_get_current_state(const fsm* machine, int* out_state) {
  if (machine == nullptr) return kFsmNoMachine;
  if (out_state == nullptr) return kFsmNoOut;
  if (machine->current < 0 || machine->current >= machine->state_count) return kFsmBadState;
  *out_state = machine->current;
  return kFsmOk;
}

// Sets the state directly: no table lookup, action, history entry or state-change callback.
int fsm_set_current_state(fsm* machine, int state) {
  if (machine == nullptr) return kFsmNoMachine;
  if (state < 0 || state >= machine->state_count) return kFsmBadState;
  machine->current = state;
  return kFsmOk;
}

// Tells whether the table allows the input in the current state, without running anything.
int fsm_check_input(const fsm* machine, int input) {
  if (machine == nullptr) return kFsmNoMachine;
  if (input < 0 || input >= machine->input_count) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Invalid input %d in state %s (%d < 0 || %d >= %d)", input,
                 Name(machine->state_names, machine->current), input, input, machine->input_count);
    PRULI_REPORT(kPruliInvalid);
    return kFsmBadInput;
  }
  // The table is stored row by row, one row per state: with 5 inputs, state 2 and input 3 use
  // entry 2 * 5 + 3 = 13.
  const fsm_entry& entry = machine->table[machine->current * machine->input_count + input];
  return entry.invalid != 0 ? kFsmNoTransition : kFsmOk;
}

// Checks the input and the table entry, runs the action, records the history, then changes state.
// On any result but kFsmOk the state and *out_next_input are left as they were by this function.
int fsm_transition(fsm* machine, int input, int* out_next_input) {
  if (machine == nullptr || machine->user == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return kFsmNoMachine;
  }
  if (out_next_input == nullptr) return kFsmNoOut;
  const char* state_name = Name(machine->state_names, machine->current);
  // An action must not start another transition on its machine; it returns a follow-up input
  // through its second argument, and fsm_transition_loop() feeds that in afterwards.
  if (machine->in_transition) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Recursive transition blocked input %s (%d) in state %s",
                 Name(machine->input_names, input), input, state_name);
    PRULI_REPORT(kPruliInvalid);
    return kFsmRecursive;
  }
  if (input < 0 || input >= machine->input_count) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Invalid input %d in state %s (%d < 0 || %d >= %d)", input, state_name, input,
                 input, machine->input_count);
    PRULI_REPORT(kPruliInvalid);
    return kFsmBadInput;
  }
  const char* input_name = Name(machine->input_names, input);
  const fsm_entry& entry = machine->table[machine->current * machine->input_count + input];
  // A refused pair is logged at debug level and not reported, unlike the errors around it.
  if (entry.invalid != 0) {
    glueLogPrint(__FILE__, __LINE__, kDebug, kTag, "Invalid transition in state %s (input %s)",
                 state_name, input_name);
    return kFsmNoTransition;
  }
  // Checked before the action runs, so a bad table entry causes no side effects.
  if (entry.next_state < 0 || entry.next_state >= machine->state_count) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Invalid next state (%d) in transition (current state %s, input %s)",
                 static_cast<int>(entry.next_state), state_name, input_name);
    PRULI_REPORT(kPruliInvalid);
    return kFsmBadNextState;
  }
  // Stays -1 when there is no action or the action sets nothing, which means no follow-up input.
  int further = -1;
  int result = 0;
  if (entry.action != nullptr) {
    machine->in_transition = 1;
    // The machine is still in the old state while the action runs.
    result = entry.action(machine->user, &further);
    // Cleared before the result is looked at; otherwise one failed action would block every later
    // transition.
    machine->in_transition = 0;
  }
  glueLogPrint(__FILE__, __LINE__, kInfo, kTag, "output %s received from action (ret: %d)",
               further < 0 ? "TransitionComplete" : Name(machine->input_names, further), result);
  if (result != 0) {
    glueLogPrint(__FILE__, __LINE__, kError, kTag,
                 "Transition from state %s with input %s failed (%d)", state_name, input_name,
                 result);
    return kFsmActionFailed;
  }
  if (machine->history != nullptr && machine->history_length > 0) {
    // The first entry goes to slot 0 without moving newest. With a length of 3 the next ones use
    // slots 1 and 2, and the fourth wraps to slot 0 and overwrites the oldest while fill stays 3.
    if (machine->fill != 0) machine->newest = (machine->newest + 1) % machine->history_length;
    if (machine->fill < machine->history_length) machine->fill++;
    fsm_history_entry& slot = machine->history[machine->newest];
    slot.time = static_cast<uint64_t>(glueGetTime(static_cast<gluecontext*>(machine->user)));
    // Records the state being left, not the one entered.
    slot.state = static_cast<uint32_t>(machine->current);
    slot.input = static_cast<uint32_t>(input);
  }
  glueLogPrint(__FILE__, __LINE__, kDebug, kTag,
               "Transition from state %s with input %s completed (next state %s)", state_name,
               input_name, Name(machine->state_names, entry.next_state));
  machine->current = entry.next_state;
  *out_next_input = further;
  // Runs after the state is set, so the callback sees the new state. The recursion flag is already
  // clear and does not block a transition started here.
  if (machine->state_change != nullptr) machine->state_change(machine->user, machine->current);
  return kFsmOk;
}

// Runs an input and then each follow-up its actions return, until one returns a negative value. A
// failure midway returns at once, and the steps completed before it stay in effect.
int fsm_transition_loop(fsm* machine, int input) {
  int next = input;
  while (next >= 0) {
    int further = -1;
    int result = fsm_transition(machine, next, &further);
    if (result != kFsmOk) return result;
    next = further;
  }
  return kFsmOk;
}

int fsm_history_get_event_count(const fsm* machine, int* out_count) {
  if (machine == nullptr) return kFsmNoMachine;
  if (out_count == nullptr) return kFsmNoOut;
  // A machine without history gives an error, while an unused history gives a count of 0.
  if (machine->history == nullptr) return kFsmNoHistory;
  *out_count = machine->fill;
  return kFsmOk;
}

// Counts back from the newest entry: 0 is the newest, and -1 means the same. The pointer leads
// into the ring, so later transitions can overwrite what it shows.
int fsm_history_get_event(const fsm* machine, int n, const fsm_history_entry** out_entry) {
  if (machine == nullptr) return kFsmNoMachine;
  if (out_entry == nullptr) return kFsmNoOut;
  if (machine->history == nullptr) return kFsmNoHistory;
  if (n == -1) n = 0;
  if (n < 0 || n >= machine->history_length || n >= machine->fill) return kFsmBadIndex;
  *out_entry = &machine->history[RingIndex(machine, n)];
  return kFsmOk;
}

// State and input are stored as 32-bit unsigned numbers, so -1 in the wider return type can only
// mean a null entry.
int64_t fsm_history_event_get_state(const fsm_history_entry* entry) {
  return entry != nullptr ? entry->state : -1;
}
int64_t fsm_history_event_get_input(const fsm_history_entry* entry) {
  return entry != nullptr ? entry->input : -1;
}
int64_t fsm_history_event_get_time(const fsm_history_entry* entry) {
  return entry != nullptr ? static_cast<int64_t>(entry->time) : -1;
}

// Goes from entry n towards the oldest: with 5 entries and n = 2 it visits 2, 3 and 4, and -1
// starts at the newest. The callback must not run transitions on this machine, as they would shift
// the positions.
int fsm_history_iterate_backwards(const fsm* machine, int n, fsm_history_callback callback,
                                  void* user) {
  if (machine == nullptr) return kFsmNoMachine;
  if (machine->history == nullptr) return kFsmNoHistory;
  if (callback == nullptr) return kFsmNoCallback;
  // An empty history is a success for any n, since this comes before the index check.
  if (machine->fill == 0) return kFsmOk;
  if (n == -1) n = 0;
  if (n < 0 || n >= machine->fill) return kFsmBadIndex;
  for (int position = n; position < machine->fill; ++position) {
    // A nonzero answer ends the walk early, and the result is still kFsmOk.
    if (callback(machine, &machine->history[RingIndex(machine, position)], position, user) != 0)
      break;
  }
  return kFsmOk;
}

// Goes from entry n towards the newest: with 5 entries and n = 2 it visits 2, 1 and 0.
int fsm_history_iterate_forwards(const fsm* machine, int n, fsm_history_callback callback,
                                 void* user) {
  if (machine == nullptr) return kFsmNoMachine;
  if (machine->history == nullptr) return kFsmNoHistory;
  if (callback == nullptr) return kFsmNoCallback;
  if (machine->fill == 0) return kFsmOk;
  // Here -1 means the oldest entry, so the whole history is replayed in time order; with 5 entries
  // the walk starts at 4.
  if (n == -1) n = machine->fill - 1;
  if (n < 0 || n >= machine->fill) return kFsmBadIndex;
  for (int position = n; position >= 0; --position) {
    if (callback(machine, &machine->history[RingIndex(machine, position)], position, user) != 0)
      break;
  }
  return kFsmOk;
}

}  // extern "C"
