#pragma once

// Widgets for tests and fuzzing: "testwidget", with an integer, an
// enumeration, a string and a colour attribute; "testdial", whose state
// travels to the peer engine (attributes with a removed row between them,
// two supported data fields, the second with a default, and one field the
// peer never takes); and the registry's lookups installed as a context's
// widget callbacks.

#include "event/event_context.h"
#include "widget/widget.h"

namespace widget_testing {

// Calls of the change callbacks of "testwidget.state" and "testwidget.tint".
inline int changes = 0;

inline int IgnoreEvent(svgml*, uint32_t, uint32_t, int64_t, int32_t, int32_t, intptr_t, intptr_t) { return 0; }
inline void CountChange(svgml*, uint32_t, uint32_t) { changes++; }

inline const pruliwidgetenum kOnOff[] = {{0, "off"}, {1, "on"}};
inline const pruliwidgetattribute kTestAttributes[] = {
    {"testwidget.speed", 0x3FF, nullptr, nullptr, 0, 0, 4, 0, 1},
    {"testwidget.state", 0x1FF, CountChange, kOnOff, 0, 4, 1, sizeof(kOnOff), 1},
    {"testwidget.label", 0x9FF, nullptr, nullptr, 0, 8, 8, 0, 1},
    {"testwidget.tint", 0x5FF, CountChange, nullptr, 0, 16, 4, 0, 1},
};
inline const pruliwidgetdefinition kTestWidget = {
    "testwidget", kTestAttributes, nullptr, nullptr, IgnoreEvent, PRULI_WIDGET_CALLBACK, 24, 4, 0, 1, 0, nullptr, 0};

inline const pruliwidgetattribute kDialAttributes[] = {
    {"testdial.speed", 0x3FF, nullptr, nullptr, 0, 0, 4, 0, 1},
    {"testdial.label", 0x9FF, nullptr, nullptr, 0, 4, 12, 0, 1},
    {"testdial.removed", 0x3FF, nullptr, nullptr, 0, 16, 4, 0, 0},
    {"testdial.tint", 0x5FF, nullptr, nullptr, 0, 20, 4, 0, 1},
};
// Data offsets of the fields.
constexpr int kDialPhase = 24, kDialCount = 28, kDialLocal = 32;
inline const pruliwidgetfield kDialFields[] = {
    {"int32_t", "phase", kDialPhase, 4, 1},
    {"int32_t", "count", kDialCount, 4, 1},
    {"uint8_t", "local", kDialLocal, 1, 0},
};
inline const int32_t kDialDefaultCount = 7;
inline const pruliwidgetdefault kDialDefaults[] = {{&kDialDefaultCount, kDialCount, 4, 1}};
inline const pruliwidgetdefinition kTestDial = {"testdial",
                                                kDialAttributes,
                                                kDialFields,
                                                nullptr,
                                                IgnoreEvent,
                                                PRULI_WIDGET_CALLBACK,
                                                36,
                                                4,
                                                3,
                                                3,
                                                1,
                                                kDialDefaults,
                                                1};

inline void UseRegistry(gluecontext* ctx) {
  glueSetTypeStringToWidgetDefinitionCallback(ctx, get_widget_definition_from_string);
  glueSetTypeHandleToWidgetDefinitionCallback(ctx, get_widget_definition_from_handle);
  glueSetWidgetVersionCallback(ctx, get_widget_version);
}

}  // namespace widget_testing
