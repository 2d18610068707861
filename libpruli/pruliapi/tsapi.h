#pragma once

// The thread-safe API: wrappers of the public functions that any host
// thread may call. Each takes the context's multithreading mutex, opens the
// view's event context when it is not open yet (and then closes it, running
// its exit actions), and turns every element handle it returns into a
// persistent handle that the caller owns and releases with
// tsDeleteElementHandle. Handles 1 and 2 pass unchanged. When the event
// context cannot be entered, status wrappers return the entry's error code,
// the others 0, false or a null text.

#include "pruliapi/pruliapi.h"

#ifdef __cplusplus
extern "C" {
#endif

int tsAnimateWidget(svgml* view, uint32_t element, int32_t event, int animate);
uint32_t tsAppendChildElement(svgml* view, uint32_t parent, uint32_t child);
int tsBeginElementAnimation(svgml* view, uint32_t element);
uint32_t tsCreateElementHandle(svgml* view, uint32_t element);
int tsDeleteElementHandle(svgml* view, uint32_t element);
int tsElementContains(svgml* view, uint32_t a, uint32_t b);
int tsEndElementAnimation(svgml* view, uint32_t element);
void tsFreeMemory(svgml* view, void* block);
int tsGetElementAttributeValue(svgml* view, uint32_t element, const char* name, char* buffer,
                               int size);
uint32_t tsGetElementById(svgml* view, uint32_t root, const char* id, const char* ns);
uint32_t tsGetElementByIdNumber(svgml* view, uint32_t number);
const char* tsGetElementId(svgml* view, uint32_t element);
uint32_t tsGetElementIdNumber(svgml* view, uint32_t element);
const char* tsGetElementTagName(svgml* view, uint32_t element);
int32_t tsGetEventValue(svgml* view, const char* name);
uint32_t tsGetFirstChildElement(svgml* view, uint32_t element, const char* ns);
uint32_t tsGetLastChildElement(svgml* view, uint32_t element, const char* ns);
uint32_t tsGetNextSiblingElement(svgml* view, uint32_t element, const char* ns);
uint32_t tsGetParentElement(svgml* view, uint32_t element, const char* ns);
uint32_t tsGetPreviousSiblingElement(svgml* view, uint32_t element, const char* ns);
uint32_t tsGetTopmostElement(svgml* view);
const char* tsGetViewHref(svgml* view);
const char* tsGetViewId(svgml* view);
int tsHasAttribute(svgml* view, uint32_t element, const char* name);
uint32_t tsInsertBeforeElement(svgml* view, uint32_t parent, uint32_t reference, uint32_t element);
int tsIsAnimationElement(svgml* view, uint32_t element);
int tsIsCustomEvent(svgml* view, int32_t event);
int tsIsKeyboardEvent(svgml* view, int32_t event);
int tsIsPointerEvent(svgml* view, int32_t event);
int tsIsWidgetEvent(svgml* view, int32_t event);
int tsLoadView(svgml* view, void* user_data, svgml_view_callback callback,
               svgml_script_event_callback script_callback, const char* href);
int tsLoadView3(svgml* view, void* user_data, svgml_view_callback callback,
                svgml_script_event_callback script_callback, const char* href, svgml** out_view);
int tsReloadView(svgml* view);
int tsReloadWidget(svgml* view, uint32_t element);
int tsRemoveChildElement(svgml* view, uint32_t parent, uint32_t child);
int tsResetView(svgml* view);
int tsSendCustomEvent(svgml* view, int32_t event, int animate);
int tsSetElementAttributeValue(svgml* view, uint32_t element, const char* name, const char* text);
int tsSetWidgetData(svgml* view, uint32_t widget, int32_t tag, const void* data, int32_t size);
int tsSetWidgetFocus(svgml* view, uint32_t element, int focus, int animate);
int tsUnloadView(svgml* view);

#ifdef __cplusplus
}  // extern "C"
#endif
