// pruliGetApplicationExitCallback: the callback the engine calls when the application exits; null
// for an invalid view.
#include "pruliapi/app_api.h"

extern "C" void pruli_get_application_exit_callback_function(void) {}

extern "C" {

glue_app_exit_callback pruliGetApplicationExitCallback(glueviewcontext* view) {
  return pruliapi::GetAppSlot(view, glueGetApplicationExitCallback);
}

}  // extern "C"
