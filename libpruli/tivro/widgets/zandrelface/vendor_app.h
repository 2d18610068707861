#pragma once

// The device layer's gifts to the engine: its widget set (five definitions
// sorted by type name), its twelve custom events (224-235) and the
// low-power vendor app that the firmware's engine runs.

#include <stdint.h>

#include "glue/glue.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml_types.h"
#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TIVRO_VENDOR_WIDGET_COUNT 5
#define TIVRO_VENDOR_CUSTOM_EVENT_COUNT 12

extern const pruliwidgetdefinition pruliComplicationLinear;
extern const pruliwidgetdefinition pruliDistanceColorAndScaleWidget;
extern const pruliwidgetdefinition pruliIMUDataHandlerWidget;

const glue_custom_event* tivro_vendor_custom_events_list(void);
int tivro_vendor_custom_events_count(void);

// Fills the app descriptor (definition, start, exit); a null descriptor is
// fatal.
int tivro_vendor_lopower_app(glueviewcontext* view, int ignored, pruli_application* app);

// The vendor app's view callback (always 0).
int tivro_vendor_view_callback(svgml* view, uint32_t element, void* context, int64_t time,
                               int event, int32_t a, intptr_t b, intptr_t c);
int tivro_vendor_app_start(glueviewcontext* view, int argc, char** argv);
int tivro_vendor_app_exit(glueviewcontext* view);

// Sets the IMU request of the view's app context (nothing in libostel).
void imu_data_handler_utils_enable_imu(int enable, svgml* view);

#ifdef __cplusplus
}
#endif
