#pragma once

// Dispatch of events to views and elements, the pending-work loop with its
// animation timer, the frame entries and host signals.

#include <stdint.h>

#include "event/event_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Dispatch.
int dispatch_system_event(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z);
int send_system_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z,
                      int reserved);
int send_event_to_elements(svgml* view, uint32_t first, int64_t time, uint32_t event, int32_t x, int32_t y,
                           int32_t phase, uint32_t end, int to_view);
int send_global_event_to_target(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y,
                                int32_t phase, int to_view);
int call_event_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                        intptr_t y, intptr_t z);
int invoke_view_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z);
int script_event_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                          intptr_t y, intptr_t z);
int send_error_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z,
                     int reserved);
int send_pause_resume_event(svgml* view, uint32_t element, int64_t time, uint32_t event, int32_t x, int32_t y,
                            int32_t z);
int is_event_target(svgml* view, uint32_t element, uint32_t event);
// Element event properties, inherited from the ancestors ("inherit" and
// unset values climb); the enum value as stored.
int get_system_events(svgml* view, uint32_t element);
int get_script_events(svgml* view, uint32_t element);
svgml* PRULIsvgml2view(svgml* view);
// State codes of "setstate" between markup and engine numbering; errors
// are reported and give 0.
int32_t map_xml_state_to_pruli_state(int32_t state);
int32_t map_pruli_state_to_xml_state(int32_t state);

// The pending-work loop and the animation timer.
int event_exit_actions(gluecontext* ctx, event_context* events, int64_t time);
int animate_apps(gluecontext* ctx, event_context* events, int64_t time);
int set_animation_timer(gluecontext* ctx, event_context* events, int64_t deadline);
int glue_anim_timer_callback(gluecontext* ctx, int64_t time, uint64_t value);
// Change events: whether the element has pending change bits, and the
// "change" post with the bits it listens to (the pending bits are cleared).
int evaluate_change_event(svgml* view, uint32_t element);
int act_change_event(svgml* view, uint32_t element, int64_t time);

// Frame entries.
int display_event_callback(gluecontext* ctx, int64_t time);
int display_callback(gluecontext* ctx, int64_t time);

// Host signals.
int glue_signal(gluecontext* ctx, int64_t time, int signal);
int set_event_signal(gluecontext* ctx, int signal);

// The view stack: the bottom view (the context's view slot) and the top.
svgml* event_bottom_view(gluecontext* ctx);
svgml* event_top_view(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
