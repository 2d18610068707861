#pragma once

// A table-driven state machine with a history ring, shared by the offload
// state machines of both engines.
//
// The table holds states x inputs entries, row-major by state; an entry
// names the next state and an optional action. An action receives the
// machine's user data (the engine context) and may name a further input,
// which fsm_transition_loop feeds at once. While an action runs, the same
// machine refuses transitions (10). The history keeps the newest `length`
// transitions {engine time in ms, state before, input}. Nothing is locked
// here: callers serialise inputs.
//
// Results: 0 ok; 1 no machine or user data; 2 state out of range; 3 no out
// pointer; 4 history index out of range; 5 no history; 6 no callback; 7 input
// out of range; 8 no transition for the input; 9 action failed; 10 recursive
// transition; 11 next state out of range.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*fsm_action)(void* user, int* out_next_input);

typedef struct fsm_entry {
  fsm_action action;
  uint32_t invalid;
  int32_t next_state;
} fsm_entry;

typedef struct fsm_history_entry {
  uint64_t time;
  uint32_t state;
  uint32_t input;
} fsm_history_entry;

typedef const char* (*fsm_name_func)(int number);
typedef void (*fsm_state_change_func)(void* user, int state);

struct fsm {
  void* user;
  const fsm_entry* table;
  fsm_history_entry* history;
  fsm_name_func state_names;
  fsm_name_func input_names;
  fsm_state_change_func state_change;
  int input_count;
  int state_count;
  int history_length;
  int newest;
  int fill;
  int current;
  int in_transition;
};
typedef struct fsm fsm;

enum {
  kFsmOk = 0,
  kFsmNoMachine = 1,
  kFsmBadState = 2,
  kFsmNoOut = 3,
  kFsmBadIndex = 4,
  kFsmNoHistory = 5,
  kFsmNoCallback = 6,
  kFsmBadInput = 7,
  kFsmNoTransition = 8,
  kFsmActionFailed = 9,
  kFsmRecursive = 10,
  kFsmBadNextState = 11,
};

// `user` is the engine context: memory and history times come from it.
fsm* fsm_create(void* user, const fsm_entry* table, int history_length, int states, int inputs,
                fsm_name_func state_names, fsm_name_func input_names,
                fsm_state_change_func state_change);
int fsm_delete(fsm* machine);
int fsm_get_current_state(const fsm* machine, int* out_state);
int fsm_set_current_state(fsm* machine, int state);
int fsm_check_input(const fsm* machine, int input);
int fsm_transition(fsm* machine, int input, int* out_next_input);
int fsm_transition_loop(fsm* machine, int input);

typedef int (*fsm_history_callback)(const fsm* machine, const fsm_history_entry* entry,
                                    int position, void* user);
int fsm_history_get_event_count(const fsm* machine, int* out_count);
int fsm_history_get_event(const fsm* machine, int n, const fsm_history_entry** out_entry);
int64_t fsm_history_event_get_state(const fsm_history_entry* entry);
int64_t fsm_history_event_get_input(const fsm_history_entry* entry);
int64_t fsm_history_event_get_time(const fsm_history_entry* entry);
int fsm_history_iterate_backwards(const fsm* machine, int n, fsm_history_callback callback,
                                  void* user);
int fsm_history_iterate_forwards(const fsm* machine, int n, fsm_history_callback callback,
                                 void* user);

#ifdef __cplusplus
}
#endif
