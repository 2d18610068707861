#pragma once

// The calls every built-in widget uses beside its definition: the default
// event handling, calls into other handlers, the value and mode attributes,
// digit and time texts, focus, parent and sibling walks, widget timers and
// the content box. Widget callbacks see public event numbers and element
// handles; these calls map them to markup form where the engine needs it.

#include <stdint.h>

#include "svgml/svgml_print.h"
#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

// Public event numbers the built-ins handle.
enum {
  PRULI_EVENT_PAUSE = 2,
  PRULI_EVENT_RESUME = 3,
  PRULI_EVENT_LOAD = 8,
  PRULI_EVENT_UNLOAD = 9,
  PRULI_EVENT_RELOAD = 10,
  PRULI_EVENT_MOUSEMOVE = 12,
  PRULI_EVENT_ANIMATIONSTART = 29,
  PRULI_EVENT_ANIMATIONITERATION = 31,
  PRULI_EVENT_CHANGE = 33,
  PRULI_EVENT_TIMER = 34,
  PRULI_EVENT_CUSTOM_ANIMATION = 44,
  PRULI_EVENT_ACTIVATE = 45,
  PRULI_EVENT_SETVALUE = 51,
  PRULI_EVENT_GETVALUE = 52,
  PRULI_EVENT_SETTEXT = 53,
  PRULI_EVENT_GETTEXT = 54,
  PRULI_EVENT_SETDATA = 61,
  PRULI_EVENT_GETDATA = 70,
};

// Animation flags of settext and setvalue.
enum { PRULI_ANIMATE = 4, PRULI_NO_ANIMATION = 5 };

int pruliDefaultWidgetEventHandler(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event,
                                   int32_t x, intptr_t y, intptr_t z);
int pruliCallWidgetEventHandler(svgml* view, uint32_t source, uint32_t destination, int64_t time, int32_t event,
                                int32_t x, intptr_t y, intptr_t z);
int pruliCallBaseWidgetEventHandler(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event,
                                    int32_t x, intptr_t y, intptr_t z, const pruliwidgetdefinition* calling);
int pruliCallApplicationEventHandler(svgml* view, uint32_t element, int64_t time, int32_t event, int32_t x, intptr_t y,
                                     intptr_t z);
int pruliIsWidgetElement(svgml* view, uint32_t element);
int32_t pruliGetWidgetValueAttribute(svgml* view, uint32_t element);
int pruliSetWidgetValueAttribute(svgml* view, uint32_t element, int32_t value);
int32_t pruliGetWidgetModeAttribute(svgml* view, uint32_t element);
int32_t pruliSetWidgetModeAttribute(svgml* view, uint32_t element, int32_t mode);
int32_t pruliGetWidgetModeDigit(int32_t a, int32_t b, int32_t n);
int pruliSetDigitText(svgml* view, uint32_t source, uint32_t destination, int64_t time, int32_t length,
                      int32_t animation, const char* text, int32_t dispatch);
int pruliHasTimeFormatSeconds(const char* format);
int pruliFormatAndSetTimeText(svgml* view, uint32_t source, uint32_t widget, int64_t time, int32_t animation,
                              int32_t dispatch, const print_time_fields* broken_down, int* out_has_seconds);
int32_t pruliUtf8CharLength(const char* text, int32_t count);
uint32_t pruliGetFocusElement(svgml* view);
int pruliSetFocusElement(svgml* view, uint32_t element);
uint32_t pruliIterateNextParentElement(svgml* view, uint32_t element, const char* scope);
uint32_t pruliIterateNextSiblingElement(svgml* view, uint32_t element, const char* scope);
// delay > 0 one shot (ms), 0 cancels, -1..-4 periodic 10 ms, 100 ms, 1 s,
// 1 min, each expiry 5 ms after a multiple of the period.
int pruliSetWidgetTimer(svgml* view, uint32_t element, int32_t delay, int32_t timer_data);

// Binds every built-in definition implemented in this library to its entry
// of the built-in table (start-up of the engine); 0 or the first failure.
int bind_builtin_widgets(void);
int unbind_builtin_widgets(void);

// The trivial built-ins.
extern const pruliwidgetdefinition pruliDefaultWidget;
extern const pruliwidgetdefinition pruliApplicationWidget;
extern const pruliwidgetdefinition pruliJavaApiTestWidget;
// Clock, hand and date text.
extern const pruliwidgetdefinition pruliClock;
extern const pruliwidgetdefinition pruliHand;
extern const pruliwidgetdefinition pruliDateText;
// Complication.
extern const pruliwidgetdefinition pruliComplication;

#ifdef __cplusplus
}

// Helpers the built-ins share (C++ only).
namespace pruli_widgets {

// Attribute type words: 0xFF in the low byte, the datatype in bits 8-12.
constexpr uint32_t kTypeEnum = 0x1FF, kTypeInt = 0x3FF, kTypeName = 0x8FF, kTypeString = 0x9FF, kTypeFloat = 0x1BFF;

bool GetInt(svgml* view, uint32_t element, const char* name, int32_t* out);
int SetInt(svgml* view, uint32_t element, const char* name, int32_t value);
bool GetFloat(svgml* view, uint32_t element, const char* name, float* out);
int SetFloat(svgml* view, uint32_t element, const char* name, float value);
int SetText(svgml* view, uint32_t element, const char* name, const char* text);
int SetUndefined(svgml* view, uint32_t element, const char* name);
// The interned text of a name slot of widget data ("" for none).
const char* NameText(svgml* view, const void* slot);
// Breaks seconds since the epoch down (UTC).
void BreakDown(int64_t seconds, print_time_fields* out);
// The first element below root in document order (the root itself
// skipped), or 0.
uint32_t FirstBelow(svgml* view, uint32_t root);
// The markup tag of an element: a widget element's own tag ("HourHand"),
// else the tag of its kind.
const char* TagOf(svgml* view, uint32_t element);
// Logs code 22 naming the subject and returns 22.
int Fault(const char* subject);

}  // namespace pruli_widgets
#endif
