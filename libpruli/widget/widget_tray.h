#pragma once

// The exported view callbacks of the tray demonstration views (public
// event numbers): the monitors load "cube-tray-left.view" and
// "reveal-tray-left.view" on activation; the observers follow the position
// records (setdata kind 3) of a tray handle.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int cube_tray_monitor_callback(svgml* view, uint32_t element, void* user, int64_t time, int event, int32_t x,
                               intptr_t y, intptr_t z);
int reveal_tray_monitor_callback(svgml* view, uint32_t element, void* user, int64_t time, int event, int32_t x,
                                 intptr_t y, intptr_t z);
int cube_tray_handle_observer_left_callback(svgml* view, uint32_t element, void* user, int64_t time, int event,
                                            int32_t x, intptr_t y, intptr_t z);
int reveal_tray_handle_observer_left_callback(svgml* view, uint32_t element, void* user, int64_t time, int event,
                                              int32_t x, intptr_t y, intptr_t z);

#ifdef __cplusplus
}
#endif
