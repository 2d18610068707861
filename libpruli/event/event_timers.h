#pragma once

// Event timers: "timer" events a widget, an application or the system asks
// for on a view or element, once after a delay or periodically on whole
// multiples of 10 ms, 100 ms, 1 s or 1 min of wall-clock time (5 ms after
// the multiple). 32 entries in the event context, each run through an engine
// timer; periodic timers of hidden views wait, suspended, until the view
// shows again. Also the numeric and text helpers of scrolling code: the
// settling spring, fling distances and one-character text rotation.

#include <stdint.h>

#include "event/event_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Who asked for a timer.
enum { kTimerSourceWidget = 1, kTimerSourceApplication = 2, kTimerSourceSystem = 3 };
// Periodic interval codes, passed as negative delays.
enum { kTimerEvery10ms = -1, kTimerEvery100ms = -2, kTimerEverySecond = -3, kTimerEveryMinute = -4 };

int set_event_timer(svgml* view, uint32_t element, uint32_t delay_low, uint32_t delay_high, int32_t value);
int set_event_timer_2(svgml* view, uint32_t element, uint32_t delay_low, uint32_t delay_high, int32_t value,
                      int source);
int glue_event_timer_callback(gluecontext* ctx, int64_t time, uint64_t index);
int glue_event_timer(gluecontext* ctx, event_context* events, int64_t time, uint32_t index);
int reset_event_timer(event_context* events, uint32_t index, int cancel);
int cancel_event_timers(svgml* view);
int cancel_event_pointer_captures(svgml* view);
// Fires, at once, the suspended timers of a view that is shown and not
// covered (the pending-work loop calls it).
int resume_event_timers(event_context* events, svgml* view, int64_t time);
int dump_event_timers(event_context* events);
int32_t timer_interval_to_ms(int32_t code);
int check_interval_timer_types(void);
int check_setdata_event_type_identifiers(void);

// The critically damped spring: x0 the displacement, u0 the velocity in
// units per second, t in 1/1024 s; omega <= 0 means 16.
int32_t spring_transition(int32_t* out_position, int32_t* out_velocity, int32_t x0, int32_t u0, int32_t t);
int32_t spring_transition_customised(int32_t* out_position, int32_t* out_velocity, int32_t x0, int32_t u0, int32_t t,
                                     int32_t omega);
int32_t pointer_velocity_to_inertial_distance(int32_t velocity);
int32_t pointer_velocity_to_inertial_distance_customised(int32_t velocity, int32_t k);
// The length of the UTF-8 character at text (n > 0 bytes available) or
// ending before it (n < 0: at most -n bytes back); 0 and a report on error.
int utf8_char_length(const char* text, int n);
int rotate_text_left(char* text, int n);
int rotate_text_right(char* text, int n);

#ifdef __cplusplus
}
#endif
