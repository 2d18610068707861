// The three built-ins without state of their own: DefaultWidget,
// ApplicationWidget and JavaApiTestWidget.
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "widget/widget_protocol.h"

extern "C" void widget_trivial_function(void) {}

namespace {

int DefaultWidgetCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x,
                          intptr_t y, intptr_t z) {
  // These two element ids do not reach the default handler; what Fault returns becomes the
  // callback's result.
  if (widget == PRULI_SYSTEM_ELEMENT || widget == PRULI_APPLICATION_ELEMENT)
    return pruli_widgets::Fault("DefaultWidget");
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// The widget id is dropped on the way, since the application's handler is called with the target
// alone.
int ApplicationWidgetCallback(svgml* view, uint32_t target, uint32_t, int64_t time, int32_t event, int32_t x,
                              intptr_t y, intptr_t z) {
  // A system event is held back from the application when z is 2. With another z it is passed on,
  // as are events that are not system events.
  if (pruliIsSystemEvent(view, event) != 0 && z == 2) return 0;
  return pruliCallApplicationEventHandler(view, target, time, event, x, y, z);
}

// Has no checks of its own: unlike DefaultWidgetCallback it hands the system and application
// elements on to the default handler too.
int JavaApiTestCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x,
                        intptr_t y, intptr_t z) {
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// Turns a change of the attribute into a CHANGE event for the application. No time is passed in,
// so the event is stamped with the view's epoch time. x, y and z are zero, so the event itself
// does not say which attribute changed.
void JavaApiTestChanged(svgml* view, uint32_t element, uint32_t handle) {
  // A handle that has no name on this element raises no event.
  if (pruliGetAttributeName(view, element, handle) == nullptr) return;
  pruliCallApplicationEventHandler(view, element, pruliGetEpochTime(view), PRULI_EVENT_CHANGE, 0, 0, 0);
}

// The table holds one entry and no terminator, so its length has to be known apart from it. A
// further attribute reaches the application on change if its own entry names JavaApiTestChanged.
const pruliwidgetattribute kJavaApiTestAttributes[] = {
    {"JavaApiTestWidget.test-attribute", pruli_widgets::kTypeInt, JavaApiTestChanged, nullptr, 0, 0, 4, 0, 1},
};

}  // namespace

extern "C" {

// A const at namespace scope has internal linkage in C++, even inside extern "C" braces, unless it
// was declared extern before; other files can link to these definitions through such a
// declaration. The initializers are positional, so their order must follow the struct.
const pruliwidgetdefinition pruliDefaultWidget = {
    "DefaultWidget", nullptr, nullptr, nullptr, DefaultWidgetCallback, PRULI_WIDGET_CALLBACK, 0, 0, 0, 0, 0,
    nullptr,         0};
const pruliwidgetdefinition pruliApplicationWidget = {"ApplicationWidget",
                                                      nullptr,
                                                      nullptr,
                                                      nullptr,
                                                      ApplicationWidgetCallback,
                                                      PRULI_WIDGET_CALLBACK,
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      nullptr,
                                                      0};
// The one definition of the three with an attribute table; the other two pass null there and zeros
// where this one has 8 and 1.
const pruliwidgetdefinition pruliJavaApiTestWidget = {"JavaApiTestWidget",
                                                      kJavaApiTestAttributes,
                                                      nullptr,
                                                      nullptr,
                                                      JavaApiTestCallback,
                                                      PRULI_WIDGET_CALLBACK,
                                                      8,
                                                      1,
                                                      0,
                                                      0,
                                                      0,
                                                      nullptr,
                                                      0};

}  // extern "C"
