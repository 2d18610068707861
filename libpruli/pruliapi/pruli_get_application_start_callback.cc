// pruliGetApplicationStartCallback: the callback the engine calls when the application starts; null
// for an invalid view.
#include "pruliapi/app_api.h"

extern "C" void pruli_get_application_start_callback_function(void) {}

extern "C" {

glue_app_start_callback pruliGetApplicationStartCallback(glueviewcontext* view) {
  return pruliapi::GetAppSlot(view, glueGetApplicationStartCallback);
}

}  // extern "C"
