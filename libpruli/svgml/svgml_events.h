#pragma once

// Event sets kept in element records (up to eight markup event codes, one
// per byte, ascending from the lowest byte), the opposite of an event, and
// the mapping between markup event codes and engine event codes.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t eventset;

typedef struct eventset_iterator {
  uint64_t rest;
} eventset_iterator;

// The markup value "undefined" and its engine counterpart.
#define SVGML_EVENT_UNDEFINED 0x80000000u
#define PRULI_EVENT_UNDEFINED (-32768)

int EVENTSET_SET(eventset* set, uint32_t code);
int EVENTSET_ISSET(const eventset* set, uint32_t code);
void eventset_iterator_init(eventset_iterator* iterator, const eventset* set);
uint32_t eventset_iterator_get_next(eventset_iterator* iterator);

uint32_t get_event_opposite(uint32_t code);
int map_xml_event_to_pruli_event(int event);
uint32_t map_pruli_event_to_xml_event(int32_t code);
int32_t map_xml_event_and_arguments_to_pruli(uint32_t code, const svgelement* element, uint32_t* flag, uint32_t* state);
uint32_t map_pruli_event_and_arguments_to_xml(int32_t code, const svgelement* element, uint32_t* flag, uint32_t* state);

// Character tests of the markup scanner.
int is_begin_elem(int c);
int is_end_elem(int c);
int is_slash(int c);
int is_colon(int c);
int is_single_quote(int c);
int is_double_quote(int c);
int is_equal(int c);
int do_nothing(int c);

#ifdef __cplusplus
}
#endif
