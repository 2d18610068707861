// Developer shortcuts: alt, shift and control key combinations that toggle
// engine settings, print engine state or send lifecycle events to the
// topmost visible view instead of reaching the views. The tools this build
// leaves out answer with a message.
#include <stddef.h>

#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_style_cache.h"
#include "view/view_state.h"

// One lookup in a constant table turns a key code into at most one action, so most shortcuts need
// a new row and just a new behaviour needs an Action value with its switch case. run_developer_key
// finds the row, picks the topmost visible view, runs the case, prints the message that is left
// and asks for a redraw. A code in the table counts as handled even when its case found no view to
// work on. What outlasts the call is kept in the event context (listen mode, long-press fields)
// and in the engine's own settings.
extern "C" void event_devkeys_function(void) {}

namespace {

enum Action : uint8_t {
  kMessage,        // the message only
  kPartialUpdate,  // feature flag 41
  kStyleCache,
  kListen,
  kAllPlanes,
  kBackgroundPlane,
  kForegroundPlane,
  kOverlayPlane,
  kMemory,
  kMemoryLimited,
  kMemoryPeak,
  kAllLines,
  kTopLines,
  kReload,
  kPause,
  kResume,
  kVoiceOver,
  // Prints nothing and changes no setting, but the key still counts as handled.
  kConsumed,
  kClearLongPress,
};

// A null message means that the action picks its own text, as the toggles do, or that nothing is
// printed.
struct DeveloperKey {
  uint16_t code;
  Action action;
  const char* message;
};

constexpr char kNoAutotest[] =
    "Cannot start autotest (compiled WITHOUT_AUTOTEST or WITHOUT_FILES or WITHOUT_PNG or WITHOUT_PRINT_SVGML)";
constexpr char kNoScreenshot[] = "Cannot save screenshot (compiled WITHOUT_FILES or WITHOUT_PNG)";
constexpr char kNoBurst[] = "Cannot start pipe burst test (compiled WITHOUT_DESIGNER or WITHOUT_OFFLOADING)";
constexpr char kNoStatistics[] = "Cannot print view statistics (compiled WITHOUT_PRINT_SVGML_STAT)";

// The search takes the first row whose code matches, so codes must stay unique. Some actions have
// one row for each of two codes, as 0x5052 and 0x5072 for the reload; change such rows together.
constexpr DeveloperKey kDeveloperKeys[] = {
    {0x4061, kMessage, "Cannot toggle autotest on/off (compiled WITHOUT_AUTOTEST)"},
    {0x5041, kMessage, kNoAutotest},
    {0x5061, kMessage, kNoAutotest},
    {0x5062, kPartialUpdate, nullptr},
    {0x4079, kStyleCache, nullptr},
    {0x4062, kMessage,
     "Cannot toggle API test for text elements (compiled WITHOUT_BOUNDING_BOX_MODE and WITHOUT_ELEMENT_SIZE_TEST)"},
    {0x4078, kMessage, "Cannot cycle bounding box types (compiled WITHOUT_BOUNDING_BOX_MODE)"},
    {0x5079, kMessage, kNoScreenshot},
    {0x4073, kMessage, kNoScreenshot},
    {0x406C, kListen, nullptr},
    {0x506C, kMessage, "Cannot start pipe ping test (compiled WITHOUT_DESIGNER or WITHOUT_OFFLOADING)"},
    {0x600C, kMessage, kNoBurst},
    {0x606C, kMessage, kNoBurst},
    {0x4030, kAllPlanes, nullptr},
    {0x4031, kBackgroundPlane, nullptr},
    {0x4032, kForegroundPlane, nullptr},
    {0x4033, kOverlayPlane, nullptr},
    {0x406D, kMemory, nullptr},
    {0x504D, kMemoryLimited, nullptr},
    {0x506D, kMemoryLimited, nullptr},
    {0x600D, kMemoryPeak, "Memory pool peak usage value cleared"},
    {0x406F, kMessage, "Cannot toggle lopower mode (compiled without WITH_OFFLOADING)"},
    {0x6070, kAllLines, nullptr},
    {0x6010, kAllLines, nullptr},
    {0x4070, kTopLines, nullptr},
    {0x5050, kMessage, kNoStatistics},
    {0x5070, kMessage, kNoStatistics},
    {0x5052, kReload, "View reloaded"},
    {0x5072, kReload, "View reloaded"},
    {0x5053, kPause, "Pause event sent"},
    {0x5073, kPause, "Pause event sent"},
    {0x6013, kResume, "Resume event sent"},
    {0x4076, kVoiceOver, nullptr},
    {0x406B, kMessage, "Debug keys not enabled (compiled WITHOUT_DESIGNER or WITHOUT_CONSOLE)"},
    {0x4064, kConsumed, nullptr},
    {0x4066, kConsumed, nullptr},
    {0x4067, kConsumed, nullptr},
    {0x4069, kConsumed, nullptr},
    {0x406A, kConsumed, nullptr},
    {0x4063, kConsumed, nullptr},
    {0x5043, kConsumed, nullptr},
    {0x5063, kConsumed, nullptr},
    {0x600F, kConsumed, nullptr},
    {0x4072, kConsumed, nullptr},
    {0x6012, kConsumed, nullptr},
    {0x4074, kConsumed, nullptr},
    {0x5054, kConsumed, nullptr},
    {0x5074, kConsumed, nullptr},
    {0x406E, kConsumed, nullptr},
    {0x504F, kConsumed, nullptr},
    {0x506F, kConsumed, nullptr},
    {0x4F53, kClearLongPress, nullptr},
    {0x4F51, kClearLongPress, nullptr},
    {0x400D, kClearLongPress, nullptr},
};

// Draw plane bits: background, foreground, overlay.
constexpr int kBackground = 1 << 0;
// The plane bits are not adjacent: all three together make 0x1401.
constexpr int kForeground = 1 << 10;
constexpr int kOverlay = 1 << 12;

void PrintPlanes(int planes) {
  console_printf("Planes:\n");
  console_printf("  Background: %d\n", (planes & kBackground) != 0 ? 1 : 0);
  console_printf("  Foreground: %d\n", (planes & kForeground) != 0 ? 1 : 0);
  console_printf("     Overlay: %d\n", (planes & kOverlay) != 0 ? 1 : 0);
}

// Reads the record's path, so callers check view->record first. The second number is the exclusive
// end: the last element starts below it.
void PrintElements(const svgml* view) {
  console_printf("  %s: elements %u-%u\n", view->record->path, static_cast<unsigned>(view->first_offset),
                 static_cast<unsigned>(view->end_offset));
}

// The path is printed after the dump, so the name belongs to the block above it.
void DumpStyles(svgml* view) {
  style_cache_dump(view);
  console_printf(" --- %s\n", view->record->path);
}

// A lifecycle event for the view (x, y undefined, phase 0).
void Send(svgml* view, int64_t time, uint32_t event) {
  // A view that is not loaded gets no event, yet the caller still prints its message.
  if ((view->state_flags & SVGML_STATE_LOADED) == 0) return;
  // send_system_event refuses a reload whose z is anything but undefined, because it sets the
  // phases itself. For the listen events the 0 travels on as the phase.
  int32_t z = event == kMarkupReload ? PRULI_UNDEFINED : 0;
  send_system_event(view, view->first_offset, time, event, PRULI_UNDEFINED, PRULI_UNDEFINED, z, 0);
}

}  // namespace

// Returns 1 when the code is in the table and 0 when it is not, or when there is no event context,
// so that the caller can pass the key on.
extern "C" int run_developer_key(gluecontext* ctx, event_context* events, int64_t time, int32_t code) {
  const DeveloperKey* key = nullptr;
  for (const DeveloperKey& entry : kDeveloperKeys) {
    // Just the low 16 bits count: 0x15052 finds the row of 0x5052.
    if (entry.code == static_cast<uint16_t>(code)) {
      key = &entry;
      break;
    }
  }
  if (key == nullptr || events == nullptr) return 0;
  svgml* top = find_topmost_visible_svgml(event_top_view(ctx));
  // The actions on a view read its record, so a top view without one is treated like no view at
  // all.
  bool has_top = top != nullptr && top->record != nullptr;
  const char* message = key->message;
  switch (key->action) {
    case kPartialUpdate: {
      int on = glueIsEnabled(ctx, kGlueFeaturePartialUpdate) == 0;
      glueEnable(ctx, kGlueFeaturePartialUpdate, on);
      message = on ? "Partial display update enabled" : "Partial display update disabled";
      break;
    }
    case kStyleCache:
      if (!has_top) break;
      DumpStyles(top);
      // The views it was opened from that are going too.
      for (svgml* opener = top->definition; opener != nullptr && opener->record != nullptr;
           opener = opener->definition) {
        // An opener that stays is skipped, but the walk goes on, since one further up the chain
        // may be going.
        if ((opener->view_flags & SVGML_VIEW_BEING_DESTROYED) != 0) DumpStyles(opener);
      }
      break;
    case kListen:
      if (!has_top) break;
      // The mode flips before the event is sent, so event and message both tell the new state:
      // from 0 it becomes 1 and kMarkupListen goes out.
      events->listen_mode = events->listen_mode == 0 ? 1 : 0;
      Send(top, time, events->listen_mode != 0 ? kMarkupListen : kMarkupUnlisten);
      message = events->listen_mode != 0 ? "Listen mode applied" : "Unlisten mode applied";
      break;
    case kAllPlanes:
    case kBackgroundPlane:
    case kForegroundPlane:
    case kOverlayPlane: {
      int bits = key->action == kAllPlanes         ? (kBackground | kForeground | kOverlay)
                 : key->action == kBackgroundPlane ? kBackground
                 : key->action == kForegroundPlane ? kForeground
                                                   : kOverlay;
      // Each selected bit flips on its own and the others are kept. The all-planes key therefore
      // inverts a mixed state: 0x1400 becomes 0x0001, not 0x1401.
      int planes = glueGetDrawPlanes(ctx) ^ bits;
      glueSetDrawPlanes(ctx, planes);
      PrintPlanes(planes);
      break;
    }
    case kMemory: {
      gluePrintMemoryUsage(ctx);
      int peak = 0, total = 0;
      // The handle report is left out when the usage query fails, and the list of handles when
      // there are none.
      if (get_xml_elem_handle_usage(ctx, &peak, &total) == 0) {
        print_xml_elem_handles_usage(ctx, "Element handles");
        if (total > 0) print_xml_elem_handles(ctx);
      }
      break;
    }
    case kMemoryLimited:
      gluePrintMemoryUsage(ctx);
      break;
    case kAllLines:
      // Goes from the bottom view up through the next links, hidden views included.
      for (svgml* v = event_bottom_view(ctx); v != nullptr; v = v->next) {
        if (v->record != nullptr) PrintElements(v);
      }
      break;
    case kTopLines:
      if (has_top) PrintElements(top);
      break;
    case kReload:
      if (has_top) Send(top, time, kMarkupReload);
      break;
    case kPause:
      if (has_top) Send(top, time, kMarkupPause);
      break;
    case kResume:
      if (has_top) Send(top, time, kMarkupResume);
      break;
    case kVoiceOver: {
      int on = glueIsVoiceOverEnabled(ctx) == 0;
      glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, on);
      // A long press begun in the old mode must not carry over into the new one.
      events->long_press_key = 0;
      events->long_press_state = 0;
      message = on ? "Voice over enabled" : "Voice over disabled";
      break;
    }
    case kClearLongPress:
      events->long_press_key = 0;
      events->long_press_state = 0;
      break;
    case kMessage:
    case kMemoryPeak:
    case kConsumed:
      break;
  }
  if (message != nullptr) console_printf("PRULI: %s\n", message);
  // Asked for after message-only keys as well, so no case has to do it itself.
  gluePostRedisplay(ctx);
  return 1;
}
