// pruliRegisterWidgetDefinition: adds a widget definition to the engine's
// registry, where markup elements of its type find it.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"
#include "widget/widget.h"

extern "C" void pruli_register_widget_definition_function(void) {}

extern "C" {

int pruliRegisterWidgetDefinition(svgml* view, const pruliwidgetdefinition* definition) {
  static constexpr char kFunction[] = "pruliRegisterWidgetDefinition";
  pruliapi::EnterIfView(view, kFunction);
  if (!pruliapi::IsCompleteDefinition(definition))
    return pruliLogError(__FILE__, __LINE__, kPruliInvalid, "Invalid widget definition", nullptr,
                         nullptr);
  return register_widget_definition(view != nullptr ? view->ctx : nullptr, definition);
}

}  // extern "C"
