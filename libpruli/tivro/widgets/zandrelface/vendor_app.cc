// The low-power vendor app: one unnamed view, one `AppContext` per start,
// and the face markup's conventions (render trigger, always-on status icon,
// offload glyph, power modes as the custom events "toAmbient" and
// "toInteractive"). Also the device layer's widget set and custom events.
#include "tivro/widgets/zandrelface/vendor_app.h"

#include <string.h>
#include <initializer_list>
#include <new>

#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "pw_assert/check.h"
#include "tivro/app/app_framework.h"
#include "tivro/app/app_log.h"
#include "tivro/widgets/sysui/live_space.h"
#include "tivro/widgets/sysui/live_space_item.h"

namespace {

using zandrel_display_offload::tivro::app::AppContext;
using zandrel_display_offload::tivro::app::RenderTriggersClient;

constexpr int kApplicationMemory = 1;

// The fatal path: logged at the highest priority, then the process ends.
#if defined(VEK_HOST)
#define VENDOR_APP_FATAL(...)                                \
  do {                                                       \
    __android_log_print(ANDROID_LOG_FATAL, "", __VA_ARGS__); \
    PW_CRASH(__VA_ARGS__);                                   \
  } while (0)
#else
#define VENDOR_APP_FATAL(...) PW_CRASH(__VA_ARGS__)
#endif

// The order of entries is free of gaps by hand only: with fewer entries than the count, the array
// would end in null pointers, while more would not compile.
const pruliwidgetdefinition* const kWidgetSet[TIVRO_VENDOR_WIDGET_COUNT] = {
    &pruliComplicationLinear, &pruliDistanceColorAndScaleWidget, &pruliIMUDataHandlerWidget,
    &gSysUiLiveSpace, &gSysUiLiveSpaceItem};

// Rows are sorted by name while the codes run from 224 to 235 without a gap. Codes 224 and 225 are
// the ones the IMU widget compares against, so they cannot change here alone.
const glue_custom_event kCustomEvents[TIVRO_VENDOR_CUSTOM_EVENT_COUNT] = {
    {228, "expressionBegin"}, {229, "expressionEnd"},
    {232, "forceOffload"},    {230, "resize"},
    {231, "showIconOnly"},    {224, "toAmbient"},
    {225, "toInteractive"},   {233, "widgetAnimationEnd"},
    {234, "widgetIsBusy"},    {235, "widgetValidationError"},
    {227, "wristDown"},       {226, "wristUp"}};

enum : int {
  kErrorEvent = 1,
  kPaintEvent = 7,
  kLoadEvent = 8,
  kReloadEvent = 10,
  kChangeEvent = 33,
  kHiPowerEvent = 68,
  kLoPowerEvent = 69,
};
constexpr int32_t kToAmbient = 224;
constexpr int32_t kToInteractive = 225;

#if defined(VEK_HOST)
constexpr int32_t kWindowSide = 400;
#else
constexpr int32_t kWindowSide = 480;
#endif

const pruli_app_view kViews[1] = {{nullptr, tivro_vendor_view_callback, 0}};

// Filled once during static initialisation. It points to kViews and kWidgetSet and does not copy
// them, which works because both tables last as long as the process.
pruli_app_definition g_definition = [] {
  pruli_app_definition definition{};
  definition.tag = PRULI_APP_DEFINITION_TAG;
  definition.width = kWindowSide;
  definition.height = kWindowSide;
  definition.depth = PRULI_UNDEFINED;
  definition.reserved = 0;
  definition.views = kViews;
  definition.view_count = 1;
  definition.widgets = reinterpret_cast<const void* const*>(kWidgetSet);
  definition.widget_count = TIVRO_VENDOR_WIDGET_COUNT;
  return definition;
}();

// An element without an id matches nothing, so the callback can test any element it is given.
bool IdIs(svgml* view, uint32_t element, const char* id) {
  const char* element_id = pruliGetElementId(view, element);
  return element_id != nullptr && strcmp(element_id, id) == 0;
}

// The context is looked up through a glueviewcontext, so a temporary one is built around the
// view's ctx just for the call.
AppContext* ContextOf(svgml* view) {
  glueviewcontext record{view->ctx};
  return static_cast<AppContext*>(pruliGetApplicationContext(&record));
}

// Spells OFF around the middle of the element: an oval, then the letter F twice. The loop shifts
// the second F by 11, so the stems stand at cx - 5 and cx + 6.
void DrawOffloadGlyph(svgml* view, uint32_t element) {
  svgml_drawing* paint = pruliGetCanvasPaintContext(view, element);
  if (paint == nullptr) return;
  int32_t width = 0, height = 0;
  pruliGetElementSize(view, element, &width, &height);
  pruliSetFillColor(paint, pruliRGB(view, 255, 255, 255));
  pruliSetFillOpacity(paint, 0.9f);
  pruliSetLineWidth(paint, 2.0f);
  const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(height) / 2;
  pruliDrawArc(paint, cx - 17, cy - 6, 10, 12, 0, 360);
  for (float dx : {0.0f, 11.0f}) {
    pruliDrawLine(paint, cx - 5 + dx, cy - 4.5f, cx - 5 + dx, cy + 5.5f);
    pruliDrawLine(paint, cx - 4.5f + dx, cy - 5, cx + 3.5f + dx, cy - 5);
    pruliDrawLine(paint, cx - 4.5f + dx, cy, cx + 3.5f + dx, cy);
  }
}

// Reads the integer "value" of the element with this id. A missing element, a missing or undefined
// attribute and a failed read all give PRULI_UNDEFINED, and a handle that was found is released in
// every case.
int32_t PeriodOf(svgml* view, uint32_t element, const char* id) {
  int32_t value = PRULI_UNDEFINED;
  const uint32_t found = pruliGetElementById(view, element, id, "*");
  if (found == 0) return value;
  const uint32_t attribute = pruliGetAttribute(view, found, "value");
  int32_t number = 0;
  if (attribute != 0 && pruliIsAttributeUndefined(view, found, attribute) != 1 &&
      pruliGetIntAttributeValue(view, found, attribute, &number) == 0) {
    value = number;
  }
  pruliDeleteElementHandle(view, found);
  return value;
}

void ApplyRenderTrigger(svgml* view, uint32_t element) {
  const int32_t time_period = PeriodOf(view, element, "min-time-period");
  const int32_t data_period = PeriodOf(view, element, "min-data-period");
  AppContext* context = ContextOf(view);
  if (context == nullptr) return;
  RenderTriggersClient& client = context->render_triggers();
  // An absent period is stored as nullopt, which also clears a value from an earlier call. If the
  // markup has only a min-time-period of 1000, the client gets 1000 and no data period.
  client.min_time_period_ms =
      time_period != PRULI_UNDEFINED ? std::optional<int32_t>(time_period) : std::nullopt;
  client.min_data_period_ms =
      data_period != PRULI_UNDEFINED ? std::optional<int32_t>(data_period) : std::nullopt;
  client.Apply();
}

void ShowStatusIcon(svgml* view, uint32_t element) {
  const uint32_t icon = pruliGetElementById(view, element, "lopower-visible-status-icon", nullptr);
  // A face without this icon is left as it is, with no error logged.
  if (icon == 0) return;
  const uint32_t display = pruliGetAttribute(view, icon, "display");
  if (display == 0)
    TIVRO_APP_LOG_ERROR("Failed to get attribute display for %s", "lopower-visible-status-icon");
  const int rc = pruliSetAttributeValue(view, icon, display, "inline");
  if (rc != 0) TIVRO_APP_LOG_ERROR("Failed to set display=inline, rc=%d", rc);
  pruliDeleteElementHandle(view, icon);
}

}  // namespace

extern "C" {

const pruliwidgetdefinition* const* tivro_vendor_widget_list = kWidgetSet;
int tivro_vendor_widget_count = TIVRO_VENDOR_WIDGET_COUNT;

const glue_custom_event* tivro_vendor_custom_events_list(void) { return kCustomEvents; }
int tivro_vendor_custom_events_count(void) { return TIVRO_VENDOR_CUSTOM_EVENT_COUNT; }

int tivro_vendor_app_start(glueviewcontext* view, int, char**) {
  void* block =
      glueAllocMemory(view->context, kApplicationMemory, static_cast<int>(sizeof(AppContext)));
  if (block == nullptr) {
    // The app cannot run without its context: the start fails.
    TIVRO_APP_LOG_ERROR("No memory for the app context (%d bytes)",
                        static_cast<int>(sizeof(AppContext)));
    return kPruliNoMemory;
  }
  // Built in place inside the glue block, so it must not be deleted: exit runs the destructor by
  // hand and returns the block with glueFreeMemory.
  AppContext* context = new (block) AppContext();
  const int rc = pruliSetApplicationContext(view, context);
  if (rc != 0) VENDOR_APP_FATAL("Assert failed: rc == 0");
  return 0;
}

int tivro_vendor_app_exit(glueviewcontext* view) {
  auto* context = static_cast<AppContext*>(pruliGetApplicationContext(view));
  if (context == nullptr) {
    // The crash does not return, so the destructor call below has a context to work on.
    VENDOR_APP_FATAL("Assert failed: context != nullptr");
  }
  context->~AppContext();
  // Cleared before the block is freed, so that ContextOf cannot hand out a pointer to released
  // memory.
  pruliSetApplicationContext(view, nullptr);
  glueFreeMemory(view->context, context);
  glueSetCustomEvents(view->context, nullptr, 0);
  return 0;
}

// Only describes the app; the context is created later, when the engine calls the start function.
// A failure to install the custom events is logged and the app still runs, but without a view the
// step is skipped.
int tivro_vendor_lopower_app(glueviewcontext* view, int, pruli_application* app) {
  if (app == nullptr) {
    VENDOR_APP_FATAL("Check failed: app (=%p) != nullptr (=%p). ", static_cast<void*>(app),
                     static_cast<void*>(nullptr));
  }
  *app = pruli_application{&g_definition, tivro_vendor_app_start, tivro_vendor_app_exit, nullptr};
  // The engine that runs the app knows the device layer's custom events
  // (until the app exits).
  if (view != nullptr && view->context != nullptr) {
    const int rc =
        glueSetCustomEvents(view->context, kCustomEvents, TIVRO_VENDOR_CUSTOM_EVENT_COUNT);
    if (rc != 0) TIVRO_APP_LOG_ERROR("Custom events not installed: %d", rc);
  }
  return 0;
}

int tivro_vendor_view_callback(svgml* view, uint32_t element, void*, int64_t, int event, int32_t a,
                               intptr_t b, intptr_t c) {
  switch (event) {
    case kLoadEvent:
    case kReloadEvent:
    case kChangeEvent:
      // Loading is acted on in one phase only, so the render trigger and the icon are not handled
      // twice. Reload and change events carry no such check.
      if (event == kLoadEvent && c != 1) break;
      if (IdIs(view, element, "render-trigger")) ApplyRenderTrigger(view, element);
      if (IdIs(view, element, "watchface")) ShowStatusIcon(view, element);
      break;
    case kErrorEvent:
      TIVRO_APP_LOG_INFO(
          "defaultViewCallback received pruliErrorEvent: %s -> errno: %d, operation: %d, cause: %d",
          pruliGetEventName(view, kErrorEvent), static_cast<int>(a), static_cast<int>(b),
          static_cast<int>(c));
      break;
    case kPaintEvent:
      if (IdIs(view, element, "offload-status")) DrawOffloadGlyph(view, element);
      break;
    case kHiPowerEvent:
    case kLoPowerEvent: {
      // Only the callback for the topmost element passes the event on, which keeps other elements
      // that receive it from sending duplicates.
      const uint32_t top = pruliGetTopmostElement(view);
      const bool topmost = top != 0 && pruliIsSameElement(view, top, element) == 1;
      // Released before the early break, so the handle is freed whichever way the test went.
      if (top != 0) pruliDeleteElementHandle(view, top);
      if (!topmost) break;
      if (event == kLoPowerEvent) {
        TIVRO_APP_LOG_INFO("pruliLoPowerEvent received: %d", static_cast<int>(a));
      } else {
        TIVRO_APP_LOG_INFO("pruliHiPowerEvent received: %d", static_cast<int>(a));
      }
      // Low power becomes 224 and high power 225, which ImuDataHandler answers by easing to the
      // centre or by following the wrist again.
      const int rc =
          pruliSendCustomEvent(view, event == kLoPowerEvent ? kToAmbient : kToInteractive, 1);
      if (rc != 0)
        TIVRO_APP_LOG_ERROR("pruliSendCustomEvents() failed with %u", static_cast<unsigned>(rc));
      break;
    }
    default:
      break;
  }
  return 0;
}

// Called by the IMU widget on load and unload. It only records the wish in the app context; on the
// host build, or when there is no view or context, for instance after exit, the call has no
// effect.
void imu_data_handler_utils_enable_imu(int enable, svgml* view) {
#if defined(VEK_HOST)
  (void)enable;
  (void)view;
#else
  AppContext* context = view != nullptr ? ContextOf(view) : nullptr;
  if (context != nullptr) context->imu_enabled = enable != 0;
#endif
}

}  // extern "C"
