#pragma once

// The engine's public function API: one flat set of C functions for
// widgets, the device layer, the host bridge and applications. Each runs on
// the engine's main thread inside event processing, or on a thread that holds
// the UI lock; a call from elsewhere is reported (13) and still carried out.
// Results are errno-style codes (0 success) unless a function says
// otherwise; failures are reported on the console and recorded as the
// engine's last error.

#include <stdint.h>

#include "cache/cache_timed.h"
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "svgml/svgml_drawing_context.h"
#include "svgml/svgml_print.h"
#include "svgml/svgml_types.h"
#include "thread/thread.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

// An application's view table entry: the view's markup name (null: the
// default view), its event callback, and a reserved 0.
typedef struct pruli_app_view {
  const char* name;
  svgml_view_callback callback;
  intptr_t reserved;
} pruli_app_view;

#define PRULI_APP_DEFINITION_TAG 0x20000040u

// An application: its record tag (PRULI_APP_DEFINITION_TAG, the low 16
// bits the record's size on a 32-bit target), the window's width, height
// and depth (PRULI_UNDEFINED keeps the engine's configured values), its
// initial views and its widget set.
typedef struct pruli_app_definition {
  uint32_t tag;
  int32_t width;
  int32_t height;
  int32_t depth;
  uint32_t reserved;
  const pruli_app_view* views;
  int32_t view_count;
  const void* const* widgets;
  int32_t widget_count;
  uint8_t zero[28];
} pruli_app_definition;

typedef struct pruli_application {
  pruli_app_definition* definition;
  glue_app_start_callback start_callback;
  glue_app_exit_callback exit_callback;
  void* app_context;
} pruli_application;

// The application the engine starts: registered by the application
// framework (null: none, the engine then runs without one).
void register_initial_application(const pruli_application* application);

// Element handles: 0 null, 1 and 2 the pseudo-elements, 3 reserved; other
// values name a slot of the engine's handle table (bits 0-15) and the slot's
// generation (bits 16-29).
#define PRULI_NULL_ELEMENT 0u
#define PRULI_SYSTEM_ELEMENT 1u
#define PRULI_APPLICATION_ELEMENT 2u
#define PRULI_RESERVED_ELEMENT 3u

// Keyword values of typed values in their 32-, 16- and 8-bit forms.
#define PRULI_INHERIT ((int32_t)0xC0000000)
#define PRULI_NONE ((int32_t)0xE0000000)
#define PRULI_UNDEFINED_SHORT (-32768)
#define PRULI_INHERIT_SHORT (-16384)
#define PRULI_NONE_SHORT (-8192)
#define PRULI_UNDEFINED_ENUM (-128)
#define PRULI_INHERIT_ENUM (-64)
#define PRULI_NONE_ENUM (-32)

// Colour words 0x00BBGGRR and their keywords; 0xF00000nn names custom
// colour nn.
#define PRULI_COLOR_UNDEFINED 0x80000000u
#define PRULI_COLOR_INHERIT 0xC0000000u
#define PRULI_COLOR_NONE 0xE0000000u
#define PRULI_COLOR_TRANSPARENT 0xDD000000u
#define PRULI_COLOR_FUTILE 0xFF000000u

// Results of pruliCompareElementPosition (bits of b's position relative to a).
enum {
  PRULI_POSITION_SAME = 0,
  PRULI_POSITION_DISCONNECTED = 1,
  PRULI_POSITION_PRECEDING = 2,
  PRULI_POSITION_FOLLOWING = 4,
  PRULI_POSITION_CONTAINS = 8,
  PRULI_POSITION_CONTAINED_BY = 16,
};

// Logs an error line of the public API: "PRULI: <file>:<line>: Error <code>
// <message> '<argument>' in <argument2>" (the parts given); returns the code.
int pruliLogError(const char* source_path, int line, int code, const char* message,
                  const char* argument, const char* argument2);

int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out);
// The application registered with register_initial_application (none: all
// zero); what pruliGetApp gives where the platform brings no host of its own.
int pruli_registered_app(glueviewcontext* view, pruli_application* out);

// The application: what the engine context keeps for it. These take the view
// record the application's start and exit callbacks receive; the getters give
// null for an invalid view, the setters the engine context's result (a
// refusal reported with its code; the system context and callback are set
// once, a second one gives 17).
void* pruliGetApplicationContext(glueviewcontext* view);
int pruliSetApplicationContext(glueviewcontext* view, void* app_context);
pruli_app_definition* pruliGetApplicationDefinition(glueviewcontext* view);
int pruliSetApplicationDefinition(glueviewcontext* view, pruli_app_definition* definition);
glue_app_start_callback pruliGetApplicationStartCallback(glueviewcontext* view);
int pruliSetApplicationStartCallback(glueviewcontext* view, glue_app_start_callback callback);
glue_app_exit_callback pruliGetApplicationExitCallback(glueviewcontext* view);
int pruliSetApplicationExitCallback(glueviewcontext* view, glue_app_exit_callback callback);
void* pruliGetSystemContext(glueviewcontext* view);
int pruliSetSystemContext(glueviewcontext* view, void* context);
int pruliSetSystemCallback(glueviewcontext* view, glue_system_callback callback);
// Asks the engine to close the application with the code once the event
// being processed is done; 0.
int pruliExit(glueviewcontext* view, int code);
// 0; this engine runs no autotest set-up.
int pruliSetAutotestSetupCallback(glueviewcontext* view);
// The view callback of host views: the element, the event's name (null when
// it has none) and the three arguments go to the host's application
// callback; 0.
int pruliJavaApplicationCallback(svgml* view, uint32_t element, void* context, int64_t time,
                                 int event, int32_t x, intptr_t y, intptr_t z);

// Diagnostics.
void pruliDebugbreak(void);
int pruliEnableLog(int setting);
int pruliEnableDebugbreak(int setting);
void pruliConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int pruliGetErrorCode(svgml* view, int* out_code);
int pruliGetErrorString(svgml* view, char* buffer, int size);
int pruliResetErrorCode(svgml* view);

// Handles.
uint32_t pruliCreateElementHandle(svgml* view, uint32_t element);
uint32_t pruliDuplicateElementHandle(svgml* view, uint32_t element);
int pruliDeleteElementHandle(svgml* view, uint32_t element);
int pruliGetHandleUsage(svgml* view, int* out_peak, int* out_total);
int pruliPrintHandleUsage(svgml* view);

// Values (no entry guard; the view is ignored).
int pruliIsUndefinedInt(svgml* view, int32_t value);
int pruliIsUndefinedIntptr(svgml* view, intptr_t value);
int pruliIsUndefinedColor(svgml* view, uint32_t color);
int pruliIsUndefinedShort(svgml* view, int32_t value);
int pruliIsUndefinedEnum(svgml* view, int32_t value);
int pruliIsUndefinedFloat(svgml* view, float value);
int pruliIsUndefinedKeycode(svgml* view, int32_t key);
int pruliIsUndefinedEvent(svgml* view, int32_t event);
float pruliIntptrToFloat(svgml* view, intptr_t bits);
uint32_t pruliRGB(svgml* view, int red, int green, int blue);

// Element navigation: searches and walks return temporary handles (0 when
// nothing matches). A namespace filter is "*" (any), null or "" (the
// starting element's namespace) or a name. Root 0 is the whole view.
uint32_t pruliGetTopmostElement(svgml* view);
uint32_t pruliGetElementById(svgml* view, uint32_t root, const char* id, const char* ns);
// The id in the view, then in each view up its chain of parent views; an
// empty filter takes the namespace of the view's top element.
uint32_t pruliSearchElementById(svgml* view, const char* id, const char* ns);
// An id path ("a/b", "./a", "#a") under the root (the root included); a tag
// name limits the final element to that tag.
uint32_t pruliFindElementByIdPath(svgml* view, uint32_t root, const char* path, const char* tag);
// 1 and 2 return themselves, other values up to 3 give 0.
uint32_t pruliGetElementByIdNumber(svgml* view, uint32_t number);
uint32_t pruliGetFirstElement(svgml* view, uint32_t root, const char* ns);
uint32_t pruliGetNextElement(svgml* view, uint32_t root, uint32_t current, const char* ns);
uint32_t pruliIterateNextElement(svgml* view, uint32_t root, uint32_t current, const char* ns);
uint32_t pruliGetNextDisplayableElement(svgml* view, uint32_t root, uint32_t current,
                                        const char* ns);
uint32_t pruliIterateNextDisplayableElement(svgml* view, uint32_t root, uint32_t current,
                                            const char* ns);
uint32_t pruliGetParentElement(svgml* view, uint32_t element, const char* ns);
uint32_t pruliGetFirstChildElement(svgml* view, uint32_t element, const char* ns);
uint32_t pruliGetLastChildElement(svgml* view, uint32_t element, const char* ns);
uint32_t pruliGetNextSiblingElement(svgml* view, uint32_t element, const char* ns);
uint32_t pruliGetPreviousSiblingElement(svgml* view, uint32_t element, const char* ns);
int pruliGetChildElementCount(svgml* view, uint32_t element, const char* ns);
int pruliIsParentElement(svgml* view, uint32_t parent, uint32_t child);
int pruliElementContains(svgml* view, uint32_t a, uint32_t b);
int pruliCompareElementPosition(svgml* view, uint32_t a, uint32_t b);
int pruliIsSameElement(svgml* view, uint32_t a, uint32_t b);
// 1 when the subtrees of a and b are equal element by element.
int pruliIsEqualElement(svgml* view, uint32_t a, uint32_t b);
int pruliIsSystemElement(svgml* view, uint32_t element);
const char* pruliGetElementId(svgml* view, uint32_t element);
uint32_t pruliGetElementIdNumber(svgml* view, uint32_t element);
const char* pruliGetElementTagName(svgml* view, uint32_t element);
const char* pruliGetElementClass(svgml* view, uint32_t element);
// Kinds of pruliGetElementType.
enum {
  PRULI_ELEMENT_TYPE_ELEMENT = 1,
  PRULI_ELEMENT_TYPE_WIDGET = 257,
  PRULI_ELEMENT_TYPE_SYSTEM = 4097,
  PRULI_ELEMENT_TYPE_APPLICATION = 4098,
};
// The element's kind; 0 on failure.
int pruliGetElementType(svgml* view, uint32_t element);
// The element's own script-events value, keywords in their 32-bit form;
// undefined for the pseudo-elements and elements without one.
int32_t pruliGetElementScriptEvents(svgml* view, uint32_t element);
// Geometry from the layout (outputs 0 on failure); the vertexes are four
// x, y pairs relative to the reference element, or to the view for 0.
int pruliGetElementPosition(svgml* view, uint32_t element, int32_t* out_x, int32_t* out_y);
int pruliGetElementSize(svgml* view, uint32_t element, int32_t* out_width, int32_t* out_height);
int pruliGetElementVertexes(svgml* view, uint32_t reference, uint32_t element, float* out_points);
int pruliGetElementPositionData(svgml* view, const void* data, int32_t* out_x, int32_t* out_y);
// Tree editing, only while the view is being preloaded.
uint32_t pruliAppendChildElement(svgml* view, uint32_t parent, uint32_t child);
uint32_t pruliInsertBeforeElement(svgml* view, uint32_t parent, uint32_t reference,
                                  uint32_t element);
int pruliRemoveChildElement(svgml* view, uint32_t parent, uint32_t child);

// Attributes: handles carry the storage datatype in bits 8-12.
uint32_t pruliGetAttribute(svgml* view, uint32_t element, const char* name);
int pruliGetAttributeValue(svgml* view, uint32_t element, uint32_t handle, char* buffer, int size);
int pruliSetAttributeValue(svgml* view, uint32_t element, uint32_t handle, const char* text);
int pruliGetElementAttributeValue(svgml* view, uint32_t element, const char* name, char* buffer,
                                  int size);
int pruliSetElementAttributeValue(svgml* view, uint32_t element, const char* name,
                                  const char* text);
int pruliSetAttributeUndefined(svgml* view, uint32_t element, uint32_t handle);
int pruliIsAttributeUndefined(svgml* view, uint32_t element, uint32_t handle);
int pruliIsIntAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliIsFloatAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliIsColorAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliIsEnumAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliIsLengthAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliIsStringAttribute(svgml* view, uint32_t element, uint32_t handle);
int pruliGetIntAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t* out_value);
int pruliGetFloatAttributeValue(svgml* view, uint32_t element, uint32_t handle, float* out_value);
int pruliGetColorAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                uint32_t* out_color);
int pruliGetEnumAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t* out_value);
int pruliSetIntAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t value);
int pruliSetFloatAttributeValue(svgml* view, uint32_t element, uint32_t handle, float value);
int pruliSetColorAttributeValue(svgml* view, uint32_t element, uint32_t handle, uint32_t color);
int pruliSetEnumAttributeValue(svgml* view, uint32_t element, uint32_t handle, int32_t value);
// 1 when the element can carry an attribute of the name.
int pruliHasAttribute(svgml* view, uint32_t element, const char* name);
const char* pruliGetAttributeName(svgml* view, uint32_t element, uint32_t handle);
// The standard attribute of an index (0-130); null beyond.
const char* pruliEnumAttributes(svgml* view, int index);
// The text length of a name or string attribute.
int pruliGetStringAttributeLength(svgml* view, uint32_t element, uint32_t handle,
                                  int32_t* out_length);

// A length: flags bit 0 undefined, bit 1 the "$" form; a percentage and an
// absolute part.
typedef struct pruli_length {
  uint32_t flags;
  float percent;
  float absolute;
} pruli_length;
// A transform; read with the defaults undefined translation, angle 0, axis
// (0, 0, 1) and scales 1 for what the attribute leaves undefined.
typedef struct pruli_transform {
  pruli_length translate_x;
  pruli_length translate_y;
  pruli_length translate_z;
  float angle;
  float axis_x, axis_y, axis_z;
  float scale_x, scale_y, scale_z;
} pruli_transform;
int pruliGetLengthAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                 pruli_length* out_length);
int pruliSetLengthAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                 const pruli_length* length);
int pruliGetTransformAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                    pruli_transform* out_transform);
int pruliSetTransformAttributeValue(svgml* view, uint32_t element, uint32_t handle,
                                    const pruli_transform* transform);
// Replaces the rotation angle of the element's "transform".
int pruliSetTransformRotateAngle(svgml* view, uint32_t element, float angle);
// Typed access by type name: "color", "float", "int" (4 bytes), "length"
// (12), "transform" (64) and "string" (a text buffer of the given size).
int pruliGetAttributeValueWithType(svgml* view, uint32_t element, const char* name,
                                   const char* type, void* output, int size);
int pruliSetAttributeValueWithType(svgml* view, uint32_t element, const char* name,
                                   const char* type, const void* value);
// The colour word of a colour name; unknown names give none.
uint32_t pruliGetColorRGBValue(svgml* view, const char* name);
// The text of an interned name of the view.
const char* pruliGetNameString(svgml* view, uint32_t name);

// Widget data: requests delivered synchronously to the widget's handler.
int pruliSetWidgetValue(svgml* view, uint32_t widget, int32_t value, int animate);
int pruliSetWidgetText(svgml* view, uint32_t widget, const char* child, const char* ns,
                       const char* text);
int pruliGetWidgetText(svgml* view, uint32_t widget, const char* child, const char* ns,
                       char* buffer, int size);
int pruliSetWidgetImage(svgml* view, uint32_t widget, const char* child, const char* ns,
                        const char* path);
int pruliGetWidgetImage(svgml* view, uint32_t widget, const char* child, const char* ns,
                        char* buffer, int size);
int pruliGetWidgetValue(svgml* view, uint32_t widget, int32_t* out_value);
int pruliSetWidgetMode(svgml* view, uint32_t widget, int32_t mode);
int pruliGetWidgetMode(svgml* view, uint32_t widget, int32_t* out_mode);
int pruliSetWidgetData(svgml* view, uint32_t widget, int32_t tag, const void* data, int32_t size);
int pruliGetWidgetData(svgml* view, uint32_t widget, int32_t tag, void* buffer, int32_t size);
int pruliPreloadWidget(svgml* view, uint32_t widget, int32_t tag, const void* data, int32_t size);
int pruliSetWidgetState(svgml* view, uint32_t widget, int32_t state, int animate);
int pruliGetWidgetValueData(svgml* view, const void* data, int32_t* out_value);
// The stored text of a widget's text child in place (child and namespace
// both null: the child "text").
int pruliGetWidgetTextBuffer(svgml* view, uint32_t widget, const char* child, const char* ns,
                             const char** out_text, int32_t* out_length);
// Inline bitmap data of a widget's image child (both null: the child
// "image"); images here are always bitmaps by path, so 95.
int pruliGetWidgetImageBuffer(svgml* view, uint32_t widget, const char* child, const char* ns,
                              const void** out_data, int32_t* out_size);
// The system event "reload" to an element.
int pruliReloadWidget(svgml* view, uint32_t element);
// The widget type name of a container element; "" for other elements.
const char* pruliGetWidgetType(svgml* view, uint32_t element);
// Data records sent between elements at a given time (target 1 is the
// host's system callback): position (tag, x, y), value (tag, value) and
// scroll (three values; the handler's answer is not returned).
int pruliSendElementPositionData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                                 int32_t tag, int32_t x, int32_t y);
int pruliSendWidgetValueData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                             int32_t tag, int32_t value);
int pruliSendScrollPositionData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                                int32_t first, int32_t second, int32_t third, int animate);
int pruliIsPositionObserver(svgml* view, uint32_t element);
int pruliIsScrollIndicator(svgml* view, uint32_t element);
// Gives the keyboard focus (flag 1) to the first focusable element of the
// element's subtree, or takes it away (flag 0); 0x80000000 with flag 0
// clears the focus. 22 when nothing in the subtree is focusable.
int pruliSetWidgetFocus(svgml* view, uint32_t element, int focus, int animate);
// List items: not supported by this engine.
int pruliAppendWidgetItem(svgml* view, uint32_t widget, uint32_t item);
int pruliInsertWidgetItem(svgml* view, uint32_t widget, uint32_t reference, uint32_t item);
int pruliMoveWidgetItem(svgml* view, uint32_t item);
int pruliRemoveWidgetItem(svgml* view, uint32_t item);
uint32_t pruliGetFirstWidgetItem(svgml* view, uint32_t widget);
uint32_t pruliGetLastWidgetItem(svgml* view, uint32_t widget);
uint32_t pruliGetNextWidgetItem(svgml* view, uint32_t widget, uint32_t item);
uint32_t pruliGetPreviousWidgetItem(svgml* view, uint32_t widget, uint32_t item);
uint32_t pruliGetWidgetItemByKey(svgml* view, uint32_t widget);
int pruliGetWidgetItemCount(svgml* view, uint32_t widget);
int pruliSetWidgetVirtualItemCount(svgml* view, uint32_t widget);

// Events: public numbers 0-72 and custom events 224-255.
int32_t pruliGetEventValue(svgml* view, const char* name);
const char* pruliGetEventName(svgml* view, int32_t event);
int pruliIsKeyboardEvent(svgml* view, int32_t event);
int pruliIsPointerEvent(svgml* view, int32_t event);
int pruliIsSystemEvent(svgml* view, int32_t event);
int pruliIsAnimationEvent(svgml* view, int32_t event);
int pruliIsActivateEvent(svgml* view, int32_t event, int32_t key);
int pruliIsBubblingEvent(svgml* view, int32_t event);
int pruliIsChangeEvent(svgml* view, int32_t event);
int pruliIsSizeChangeEvent(svgml* view, int32_t event, uint32_t flags);
int pruliIsPositionChangeEvent(svgml* view, int32_t event, uint32_t flags);
int pruliIsContentChangeEvent(svgml* view, int32_t event, uint32_t flags);
int pruliIsDisplayChangeEvent(svgml* view, int32_t event, uint32_t flags);
int pruliIsTroveChangeEvent(svgml* view, int32_t event, uint32_t flags);
float pruliGetCubicBezierValue(svgml* view, float t, float p0, float p1, float p2, float p3);
float pruliGetEasing(svgml* view, int64_t elapsed, int64_t duration, float x1, float y1, float x2,
                     float y2);
int pruliSwipeTransition(svgml* view, int preset, int64_t elapsed, float displacement,
                         float velocity, float* out_displacement, float* out_velocity);
// Keyboard capture: the callback receives the element's keyboard events;
// y and z are pointer-wide (a key brings the key reference in z).
typedef int (*pruli_capture_callback)(svgml* view, uint32_t element, void* user, int64_t time,
                                      int event, int32_t x, intptr_t y, intptr_t z);
int pruliCaptureKeyboard(svgml* view, uint32_t element, int mode, pruli_capture_callback callback);
int pruliReleaseKeyboard(svgml* view, uint32_t element);
int pruliIsKeyboardCaptured(svgml* view);
// Pointer capture: the callback receives the view's pointer events.
int pruliCapturePointer(svgml* view, uint32_t element, int mode, pruli_capture_callback callback);
int pruliReleasePointer(svgml* view, uint32_t element);
int pruliHasPointerCapture(svgml* view, uint32_t element);
// The last pointer position (either output may be null) and the pointer
// velocity in pixels per 1024 ms.
int pruliGetPointerPosition(svgml* view, int32_t* out_x, int32_t* out_y);
int pruliGetPointerVelocity(svgml* view, float* out_vx, float* out_vy);
// Forgets the pointer gesture in progress and the long-tap detection.
int pruliResetPointer(svgml* view);
// For the public key events 26-28: forgets the key being pressed.
int pruliResetKeyEvent(svgml* view, int32_t event);

// Custom events 224-255 to the view's top element, or to that of every
// loaded view from the top down.
int pruliSendCustomEvent(svgml* view, int32_t event, int animate);
int pruliSendCustomEventToAll(svgml* view, int32_t event, int animate);
int pruliSetCustomEvents(svgml* view, const glue_custom_event* entries, int count);
// An event in public numbering with its time and three arguments.
typedef struct pruli_event_record {
  int64_t time;
  int32_t event;
  int32_t x, y, z;
} pruli_event_record;
// Delivers the record from the element to the host's system callback; the
// handler's result. `reserved` must be 0.
int pruliCallSystemEventHandler(svgml* view, uint32_t element, int reserved,
                                const pruli_event_record* record);
// Handlers by element id, sorted by id in byte order.
typedef void (*pruli_event_handler)(svgml* view, uint32_t element, int32_t event, int64_t value,
                                    int32_t a, int32_t b, int32_t c, int32_t d);
typedef struct pruli_event_handler_entry {
  const char* id;
  pruli_event_handler handler;
} pruli_event_handler_entry;
// Calls every handler of the element's id in table order; 0.
int pruliDispatchEvent(svgml* view, uint32_t element, int32_t event, int64_t value, int32_t a,
                       int32_t b, int32_t c, int32_t d, const pruli_event_handler_entry* table,
                       int count, int reserved);

// Animation elements: start and end now; the animations an event triggers.
int pruliBeginElementAnimation(svgml* view, uint32_t element);
int pruliEndElementAnimation(svgml* view, uint32_t element);
int pruliAnimateWidget(svgml* view, uint32_t element, int32_t event, int animate);
int pruliIsElementAnimating(svgml* view, uint32_t element);
int pruliIsAnimationElement(svgml* view, uint32_t element);
// The value of a numeric (16.16 or 8.8) animation element at a progress
// of 0 to 1, with its easing.
int pruliGetFloatAnimationValue(svgml* view, uint32_t element, float progress, float* out_value);

// Keyword lookups.
int32_t pruliGetStateValue(svgml* view, const char* name);
int32_t pruliGetKeycodeValue(svgml* view, const char* name);
int32_t pruliGetEnumValue(svgml* view, const char* name);
int pruliIsWidgetEvent(svgml* view, int32_t event);
int pruliIsCustomEvent(svgml* view, int32_t event);
// Queued "forward" and "backward" requests (flag 0 or 1).
int pruliSetWidgetForward(svgml* view, uint32_t element, int flag);
int pruliSetWidgetBackward(svgml* view, uint32_t element, int flag);

// Views. A context's views form a list drawn from the first (bottom) to the
// last (topmost). Loading takes the calling view's layout size and, for
// null user data or callbacks, the calling view's; an empty href gives 22.
int pruliLoadView(svgml* view, void* user_data, svgml_view_callback callback,
                  svgml_script_event_callback script_callback, const char* href);
int pruliLoadView3(svgml* view, void* user_data, svgml_view_callback callback,
                   svgml_script_event_callback script_callback, const char* href, svgml** out_view);
// Flag set: read by the pending work; clear: read and sent "load" at once.
int pruliLoadView2(svgml* view, void* user_data, svgml_view_callback callback, const char* href,
                   int flag);
svgml* pruliOpenView(svgml* view, const char* href);
int pruliCloseView(svgml* view);
int pruliUnloadView(svgml* view);
// Unloads (flag 0: with the engine's unload option 0x80000) and signals the
// main thread with 4.
int pruliUnloadView2(svgml* view, int flag);
int pruliReloadView(svgml* view);
// Asks for the view's reset and signals the main thread with 4.
int pruliResetView(svgml* view);
int pruliPause(svgml* view);
int pruliResume(svgml* view);
int pruliPostRedisplay(svgml* view);
svgml* pruliGetNextView(svgml* view);
svgml* pruliGetPreviousView(svgml* view);
svgml* pruliGetParentView(svgml* view);
int pruliMoveViewTop(svgml* view);
const char* pruliGetViewId(svgml* view);
const char* pruliGetViewHref(svgml* view);
// Bits 0-1 the view's status, 2 visible, 3 deferred read, 4 changed and not
// passive, 5 its handlers have run.
uint32_t pruliGetViewState(svgml* view);

// Viewport: the layout size (values of 0 or less keep it) and the display
// size (0 or less unsets it; a set display size scales the view when drawn);
// the viewport scale and rotation (NaN when unset).
int pruliGetViewportSize(svgml* view, int32_t* out_width, int32_t* out_height);
int pruliSetViewportSize(svgml* view, int32_t width, int32_t height, int32_t display_width,
                         int32_t display_height);
int pruliGetViewportScale(svgml* view, float* out_scale);
int pruliSetViewportScale(svgml* view, float scale);
int pruliGetViewportRotate(svgml* view, float* out_angle);
int pruliSetViewportRotate(svgml* view, float angle);

// View data: blocks of the view's heap by handle, freed with the view.
uint32_t pruliAllocViewData(svgml* view, int32_t size);
uint32_t pruliReallocViewData(svgml* view, uint32_t handle, int32_t size);
void pruliFreeViewData(svgml* view, uint32_t handle);
void* pruliGetViewDataPointer(svgml* view, uint32_t handle);

// Trove values (the 20-byte record: value, time, type byte and type flags).
// A name never set gives 2 without a report; a record of type 0 is refused.
int pruliGetTroveValue(svgml* view, const char* name, trove_value_block* out_value);
int pruliGetTroveValueById(svgml* view, int id, trove_value_block* out_value);
// Modes 1 (always changed) and 2 (never) as given, any other as 0 (changed
// when it differs); 13 from a trove closed to new names.
int pruliSetTroveValue(svgml* view, const char* name, const trove_value_block* value, int mode);
const char* pruliGetTroveNameByIndex(svgml* view, int index);
int pruliIsTroveValueUsedByIndex(svgml* view, int index);
// The value id of a "change" event with the trove flags (0x1000000 exactly).
int pruliGetTroveChangeId(svgml* view, int32_t event, int32_t flags, int32_t value, int32_t ignored,
                          int32_t* out_id);
// Listeners of the view and of its widget elements: 0, or 17 when already
// listening; removing a name the trove does not know gives 0.
int pruliAddTroveListener(svgml* view, const char* name);
int pruliRemoveTroveListener(svgml* view, const char* name);
int pruliAddTroveValueListener(svgml* view, uint32_t element, const char* name);
int pruliRemoveTroveValueListener(svgml* view, uint32_t element, const char* name);
// One callback a view (17 when one is set); both null clear it.
int pruliRegisterTroveCallback(svgml* view, svgml_trove_callback callback, void* user_data);

// The asset cache: files deleted by name, timed textures (bits 19-23 of the
// format word: bytes per texel; the stride holds a row, the size all rows;
// finish 0 means none), and the format versions (cache files 0x00010068,
// the offload protocol 0x00150014, markup 1.0).
// Pushes a file, or every file a ".manifest" lists, into the asset cache and,
// per the flags, to the peer engine (bit 0 keep the local copy, bit 1 send;
// 0 means both); resets cached files (bit 0 the local entry, bit 1 the
// peer's copy; 0 means both). A link to the peer that is down is reported
// ("Pipe is not connected.", 32) and answers 0; an empty path gives 22.
int pruliLoadFile(svgml* view, int flags, const char* path);
int pruliResetCacheFile(svgml* view, int flags, const char* path);
int pruliReleaseResource(svgml* view, const char* name);
int pruliLoadTimedTexture(svgml* view, const char* href, uint32_t start, uint32_t finish,
                          uint32_t format, int32_t width, int32_t height, int32_t stride,
                          int32_t size, const void* texels);
// Timed texts (1 to 255) for an href, which its text elements read anew.
int pruliLoadTimedStrings(svgml* view, const char* href, const cache_timed_string* strings,
                          int count);
// Image bitmaps: an image of the asset cache by a path made absolute
// against the view's href.
int pruliLoadImageBitmap(svgml* view, const char* path, GraphicsImageBitmap** out_bitmap);
int pruliDeleteImageBitmap(svgml* view, GraphicsImageBitmap* bitmap);
int pruliGetImageBitmapSize(svgml* view, const GraphicsImageBitmap* bitmap, int32_t* out_width,
                            int32_t* out_height);
int pruliGetCacheFileVersion(svgml* view, int32_t* out_version);
int pruliGetOffloadVersion(svgml* view, int32_t* out_version);
int pruliGetXmlVersion(svgml* view, int32_t* out_major, int32_t* out_minor);

// Drawing contexts of canvas elements: a drawing context records what is
// drawn as a private document; a paint context draws at once and is given
// out only while its canvas is painted. A canvas has one of the two. The
// state: fill colour and opacity (8.8), line width and cap, font family and
// size (below 32768), and a stack of 32 states (the 32nd save gives 12).
svgml_drawing* pruliGetCanvasDrawingContext(svgml* view, uint32_t element);
svgml_drawing* pruliGetCanvasPaintContext(svgml* view, uint32_t element);
int pruliResetDrawingContext(svgml_drawing* context);
uint32_t pruliGetFillColor(svgml_drawing* context);
int pruliSetFillColor(svgml_drawing* context, uint32_t color);
float pruliGetFillOpacity(svgml_drawing* context);
int pruliSetFillOpacity(svgml_drawing* context, float opacity);
int pruliGetFontFamily(svgml_drawing* context, char* buffer, int size);
int pruliSetFontFamily(svgml_drawing* context, const char* family);
int pruliGetFontSize(svgml_drawing* context);
int pruliSetFontSize(svgml_drawing* context, uint32_t size);
float pruliGetLineWidth(svgml_drawing* context);
int pruliSetLineWidth(svgml_drawing* context, float width);
int pruliGetLineCap(svgml_drawing* context);
int pruliSetLineCap(svgml_drawing* context, int cap);
int pruliSave(svgml_drawing* context);
int pruliRestore(svgml_drawing* context);
int pruliRotate(svgml_drawing* context, float angle);
int pruliTranslate(svgml_drawing* context, float x, float y);
int pruliScale(svgml_drawing* context, float x, float y);
int pruliFillRect(svgml_drawing* context, float x, float y, float rx, float ry, float width,
                  float height);
int pruliFillCircle(svgml_drawing* context, float cx, float cy, float r);
int pruliDrawLine(svgml_drawing* context, float x1, float y1, float x2, float y2);
int pruliDrawArc(svgml_drawing* context, float x, float y, float width, float height, float start,
                 float sweep);
int pruliDrawImage(svgml_drawing* context, const char* path, float x, float y, float width,
                   float height);
int pruliDrawText(svgml_drawing* context, const char* text, float x, float y);
int pruliDrawTexture(svgml_drawing* context, const void* texture, float source_x, float source_y,
                     float source_width, float source_height, float x, float y, float width,
                     float height);
int pruliDrawTextureToRect(svgml_drawing* context, const void* texture, float x, float y,
                           float width, float height);

// Text metrics of a text element's first line (text and textArc) or of a
// text in a given font; the integer forms round up. The element form
// presets NaN, -128 and 0x80000000, which a refused call leaves.
int pruliCalculateTextElemTextMetrics(svgml* view, uint32_t element, float available_width,
                                      float available_height, float* out_line_width,
                                      float* out_element_height, float* out_line_advance,
                                      float* out_total_advance, int8_t* out_rtl,
                                      int8_t* out_continues, float* out_font_size,
                                      int32_t* out_line_height, int32_t* out_baseline,
                                      int32_t* out_descent);
// Text, textArc: line width, element height, continues, font size, advance;
// a text area: its width, its text height, truncated, and 0 in the last two.
int pruliCalculateTextMetricsFloat(svgml* view, uint32_t element, float* out_width,
                                   float* out_height, int8_t* out_continues, float* out_font_size,
                                   float* out_advance);
int pruliCalculateTextMetrics(svgml* view, uint32_t element, int32_t* out_width,
                              int32_t* out_height, int8_t* out_continues, int32_t* out_font_size,
                              int32_t* out_advance);
int pruliGetTextWidthFloat(svgml* view, uint32_t element, const char* text, int32_t length,
                           float* out_width, float* out_advance);
int pruliGetTextWidthAndDirectionFloat(svgml* view, uint32_t element, const char* text,
                                       int32_t length, float* out_width, float* out_advance,
                                       int8_t* out_rtl);
int pruliGetTextWidth(svgml* view, uint32_t element, const char* text, int32_t length,
                      int32_t* out_width, int32_t* out_advance);
int pruliGetTextWidthAndDirection(svgml* view, uint32_t element, const char* text, int32_t length,
                                  int32_t* out_width, int32_t* out_advance, int8_t* out_rtl);
int pruliGetTextMetricsWithFontFloat(svgml* view, const char* text, int32_t length,
                                     const char* family, float size, float* out_height,
                                     float* out_width, float* out_advance);
int pruliGetTextMetricsWithFont(svgml* view, const char* text, int32_t length, const char* family,
                                int32_t size, int32_t* out_height, int32_t* out_width,
                                int32_t* out_advance);
int pruliGetTextMetrics(svgml* view, const char* text, int32_t length, const char* family,
                        float size, float min_size, float step, int32_t style_a, float style_b,
                        float style_c, int32_t ellipsis, float width, float* out_height,
                        float* out_width, float* out_advance);

// Time (ms; pruliGetTime is the test time x 1000 while one is set, in
// seconds), timers (strict entry guard: only inside event processing; 16
// when all 32 slots are taken; 0 stops a timer), the UI lock of other
// threads (refused inside event processing), the main-thread signal, and
// the services this engine does not have (95).
int64_t pruliGetTime(svgml* view);
int64_t pruliGetEpochTime(svgml* view);
int64_t pruliGetMonotonicTime(svgml* view);
int64_t pruliGetTestTime(svgml* view);
int pruliSetTestTime(svgml* view, int64_t seconds);
int pruliSetTimer(svgml* view, int32_t interval, int32_t timer_id);
int pruliSetApplicationTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id);
int pruliSetSystemTimer(svgml* view, uint32_t element, int32_t interval, int32_t timer_id);
int pruliLockUiThread(svgml* view);
int pruliUnlockUiThread(svgml* view);
int pruliSignalMainThread(svgml* view, int signal);
int pruliCreateParticleSystem(svgml* view, const char* path, uint32_t* out_system);
int pruliIsParticleSystemLoaded(svgml* view, uint32_t system, int32_t* out_loaded);
int pruliDeleteParticleSystem(svgml* view, uint32_t system);
int pruliLoadParticleSystem(svgml* view, uint32_t system);
int pruliUnloadParticleSystem(svgml* view, uint32_t system);
int pruliGetStorageItem(svgml* view, const char* key, char* buffer, int size);
int pruliSetStorageItem(svgml* view, const char* key, const char* value);
int pruliFindFiles(svgml* view, const char* pattern, void* callback, void* user_data);

// Settings of the engine context: the hour format (setting 1), the float
// settings 2 and 3, the display turned by 180 degrees, the automated-test
// and restart marks, locale texts and custom colours.
int pruliGetSettingValue(svgml* view, int32_t setting, int32_t* out_value);
int pruliGetFloatSettingValue(svgml* view, int32_t setting, float* out_value);
int pruliGetDisplayOrientation(svgml* view);
int pruliSetDisplayOrientation(svgml* view, int32_t orientation);
int pruliIsCiTestRunning(svgml* view);
int pruliIsRestarting(svgml* view);
const char* pruliGetLocaleString(svgml* view, const char* key);
int pruliSetLocaleTexts(svgml* view, const glue_locale_text* texts, int count);
int pruliSetCustomColors(svgml* view, const glue_custom_color* colors, int count);

// The application's memory (the engine's pool 1).
void* pruliAllocMemory(svgml* view, int32_t size);
void* pruliReallocMemory(svgml* view, void* block, int32_t size);
void pruliFreeMemory(svgml* view, void* block);
// The engine's memory report (the options are the engine context's); 22 for
// an invalid view.
int pruliPrintMemoryUsage(svgml* view, int option, int limit);
// The view's elements counted by tag, and the bytes of its element area.
int pruliPrintElementCounts(svgml* view);

// Time formatting, engine threads, sleeping, and the engine's environment.
int pruliFormatTime(svgml* view, char* buffer, int size, const char* format,
                    const print_time_fields* time);
int pruliCreateThread(svgml* view, glue_thread_entry function, void* argument);
int pruliThreadSleep(svgml* view, int duration);
const char* pruliGetEnvironmentVariable(svgml* view, const char* name, int length);
// Sets or replaces a variable of the engine's environment (null name or
// value: 22); removes one (null name: 22; an absent name is not a fault).
int pruliSetEnvironmentVariable(svgml* view, const char* name, const char* value);
int pruliUnsetEnvironmentVariable(svgml* view, const char* name);

#ifdef __cplusplus
}
#endif
