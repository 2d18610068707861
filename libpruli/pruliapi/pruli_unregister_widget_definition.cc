// pruliUnregisterWidgetDefinition: takes a widget definition out of the
// engine's registry.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "widget/widget.h"

extern "C" void pruli_unregister_widget_definition_function(void) {}

extern "C" {

int pruliUnregisterWidgetDefinition(svgml* view, const pruliwidgetdefinition* definition) {
  static constexpr char kFunction[] = "pruliUnregisterWidgetDefinition";
  pruliapi::EnterIfView(view, kFunction);
  if (!pruliapi::IsCompleteDefinition(definition))
    return pruliLogError(__FILE__, __LINE__, kPruliInvalid, "Invalid widget definition", nullptr,
                         nullptr);
  return unregister_widget_definition(view != nullptr ? view->ctx : nullptr, definition);
}

}  // extern "C"
