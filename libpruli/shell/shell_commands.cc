// The developer shell's handlers.
#include "shell/shell_commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "pruliapi/walk.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_print.h"
#include "text/text_blob.h"
#include "trove/trove.h"
#include "view/view_lifecycle.h"

extern "C" void shell_commands_function(void) {}

namespace {

// Main-thread signals.
constexpr int kSignalSettings = 1;
// Sent when the inspector is switched on or off.
constexpr int kSignalRebuild = 2;
// Sent after a change of graphics engine or test time.
constexpr int kSignalReload = 3;
constexpr int kSignalRedraw = 4;
// Float value: the animation duration scale.
constexpr int kAnimationDurationScale = 18;
// Feature flags.
// Draw planes.
constexpr int kPlaneBackground = 0x1;
// The plane values are single bits, combined with OR in shell_plane_set.
constexpr int kPlaneForeground = 0x400;
constexpr int kPlaneOverlay = 0x1000;
constexpr uint32_t kShellLoadFlags = 0x40000;
// Bytes that must fit behind an offset before it is read as an element.
constexpr uint32_t kElementHeader = 24;
// Pointer press and release.
constexpr uint32_t kTapPress = 6;
constexpr uint32_t kTapRelease = 7;

// Reports the code and hands a result back; it does not stop the handler, so callers have to
// return it. Simple usage errors mostly return kPruliInvalid directly instead.
int Fatal(int code) { return PRULI_REPORT(code); }

// The last view of the context's chain.
svgml* ViewOf(gluecontext* ctx) {
  // Follows next from the context's first view to the end; the result is null only when the
  // context has no view, which callers must check.
  svgml* view = static_cast<svgml*>(glueGetSVGML(ctx));
  while (view != nullptr && view->next != nullptr) view = view->next;
  return view;
}

// Decimal only, and without error reporting: "12ab" gives 12, while "abc" and "0x10" give 0.
// Handlers that need to refuse such input must check the value themselves.
int Number(const char* text) { return static_cast<int>(strtol(text, nullptr, 10)); }

const svgelement* ElementAt(svgml* view, uint32_t at) { return get_svgml_elem(view, at, 0); }

// The offset of the first element of the view's element area that matches;
// SVGML_NO_OFFSET when none does.
template <typename Match>
uint32_t FindElement(svgml* view, Match match) {
  // Elements lie back to back, so adding own_size to an offset gives the next one. The walk is
  // linear and returns the first match, so with duplicate ids the earliest element wins.
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = ElementAt(view, at);
    // A zero size would keep the walk at the same offset forever.
    if (element == nullptr || element->own_size == 0) break;
    if (match(element)) return at;
    at += element->own_size;
  }
  return SVGML_NO_OFFSET;
}

// Prints an element chosen by name or offset, or the whole view.
int PrintElementSub(gluecontext* ctx, const char* name, uint32_t offset) {
  // Narrows a range of offsets that starts out as the whole view. A null name means no name and
  // offset 0 means no offset; giving both is refused.
  svgml* view = ViewOf(ctx);
  if (view == nullptr || (name != nullptr && offset != 0)) return Fatal(kPruliInvalid);
  uint32_t start = view->first_offset;
  uint32_t end = view->end_offset;
  if (name != nullptr) {
    // The name is first turned into its numeric id, because elements store ids and not text. A
    // name the view doesn't know skips the search and ends in the same message as a name without
    // element.
    const uint16_t id = find_svgml_name(view, name);
    const uint32_t at = is_existing_name(id) != 0
                            ? FindElement(view, [id](const svgelement* e) { return pruliapi::IdOf(e) == id; })
                            : SVGML_NO_OFFSET;
    if (at != SVGML_NO_OFFSET) {
      start = at;
      end = at + ElementAt(view, at)->own_size;
    } else {
      console_printf("%s: %s\n", "PRULI: Invalid element to print", name);
      return kPruliInvalid;
    }
  } else if (offset != 0) {
    const svgelement* element = nullptr;
    // The header must end before end_offset: with an area ending at 200, offset 175 passes (199)
    // and 176 does not (200).
    if (offset >= view->first_offset && offset + kElementHeader < view->end_offset) element = ElementAt(view, offset);
    if (element == nullptr) return Fatal(kPruliInvalid);
    start = offset;
    end = offset + element->own_size;
  }
  return print_view_offset_range(view, start, end, nullptr);
}

// Shared by the commands of the form "command id value". The id must be that of the context the
// command runs in, since no other application is looked up. It is typed in decimal, although the
// message shows it in hexadecimal: 26 appears as 1a.
int SetAppValue(gluecontext* ctx, int argc, char** argv, int (*set)(gluecontext*, int), bool redraw) {
  if (argc < 3) return kPruliInvalid;
  const int task = Number(argv[1]);
  if (task != glueGetId(ctx)) {
    console_printf("PRULI: Application (%x) not loaded\n", static_cast<unsigned>(task));
    return kPruliInvalid;
  }
  const int result = set(ctx, Number(argv[2]));
  // The redraw is requested whatever the setter returned; the setter's code still goes back to the
  // caller.
  if (redraw) glueSignalMainThread(ctx, kSignalRedraw);
  return result;
}

// The test time, as day-month-year hour:minutes:seconds in local time.
void PrintTestTime(int64_t seconds) {
  time_t value = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&value, &local);
  // struct tm counts months from 0 and years from 1900, hence the two additions. The hour is not
  // padded, so a time can read 05-03-2024 9:05:07.
  console_printf("%02d-%02d-%d %d:%02d:%02d\n", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                 local.tm_min, local.tm_sec);
}

// Up to three numbers of one word, in the order typed; their meaning depends on the separator. A
// field not present must leave the current value alone, which a plain 0 could not express. A
// separator of '\0' means the word was a single number.
struct DateTimeFields {
  int values[3];
  bool present[3];
  char separator;
};

// Works in two passes: the first checks every character and settles the separator, the second
// splits the text. The name is used only in messages. For ":30" the result is separator ':', field
// 0 absent and field 1 equal to 30. Ranges are left to the update functions.
int ParseDateTimeArgument(const char* text, const char* name, const char* separators, DateTimeFields* out) {
  *out = DateTimeFields{};
  if (text == nullptr || separators == nullptr || text[0] == '\0') return Fatal(kPruliInvalid);
  int count = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9') continue;
    if (strchr(separators, c) == nullptr) {
      console_printf("Invalid %s argument '%s': expected digit or one of '%s' instead of '%c'\n", name, text,
                     separators, c);
      return kPruliInvalid;
    }
    // The first separator found fixes the one for the whole word, so "1/2.2024" is refused.
    if (out->separator == '\0') {
      out->separator = c;
    } else if (c != out->separator) {
      console_printf("Invalid argument %s '%s': expected '%c' instead of '%c'\n", name, text, out->separator, c);
      return kPruliInvalid;
    }
    // At most two separators means at most three fields, which keeps the index of the second pass
    // within the arrays.
    if (++count > 2) {
      console_printf("Invalid argument %s '%s': too many separators '%c'\n", name, text, c);
      return kPruliInvalid;
    }
  }
  int field = 0;
  const char* begin = text;
  for (const char* at = text;; ++at) {
    // The end of the text closes the last field too. Without any separator both comparisons are
    // against '\0', and the whole word becomes field 0.
    if (*at == out->separator || *at == '\0') {
      // Nothing between two separators leaves the field absent; "12::30" sets hour and seconds and
      // keeps the minutes.
      if (at != begin) {
        out->present[field] = true;
        // atoi stops at the separator by itself, so the field needs no copy.
        out->values[field] = atoi(begin);
      }
      if (*at == '\0') break;
      ++field;
      begin = at + 1;
    }
  }
  return 0;
}

bool InRange(const char* text, const char* what, int value, int low, int high) {
  if (value >= low && value <= high) return true;
  console_printf("Invalid %s in '%s'\n", what, text);
  return false;
}

// All ranges are checked before the first write, so a refused time leaves the fields as they were.
// Absent parts keep the value already there.
int UpdateTestTime(struct tm* fields, const char* text, const DateTimeFields& parsed) {
  static constexpr const char* kNames[3] = {"hour", "minutes", "seconds"};
  static constexpr int kHigh[3] = {23, 59, 59};
  for (int i = 0; i < 3; ++i) {
    if (parsed.present[i] && !InRange(text, kNames[i], parsed.values[i], 0, kHigh[i])) return kPruliInvalid;
  }
  if (parsed.present[0]) fields->tm_hour = parsed.values[0];
  if (parsed.present[1]) fields->tm_min = parsed.values[1];
  if (parsed.present[2]) fields->tm_sec = parsed.values[2];
  return 0;
}

// Expects day, month, year; parsed is a copy, so the swap below is not seen by the caller.
int UpdateTestDate(struct tm* fields, const char* text, DateTimeFields parsed, bool month_first) {
  // Brings month-first input into the common order: "3/14" arrives as {3, 14} and becomes {14, 3}.
  // The presence flags must move with the values, or "3/" would set the day instead of the month.
  if (month_first) {
    const int value = parsed.values[0];
    const bool present = parsed.present[0];
    parsed.values[0] = parsed.values[1];
    parsed.present[0] = parsed.present[1];
    parsed.values[1] = value;
    parsed.present[1] = present;
  }
  // The day is checked against 31 whatever the month. A date such as 31.04 passes here and is
  // carried over to 1 May by mktime later.
  if (parsed.present[0] && !InRange(text, "day", parsed.values[0], 1, 31)) return kPruliInvalid;
  if (parsed.present[1] && !InRange(text, "month", parsed.values[1], 1, 12)) return kPruliInvalid;
  if (parsed.present[0]) fields->tm_mday = parsed.values[0];
  if (parsed.present[1]) fields->tm_mon = parsed.values[1] - 1;
  if (parsed.present[2]) {
    int year = parsed.values[2];
    // Short years count from 2000: 24 becomes 2024, stored as 124, and 99 becomes 2099.
    if (year < 1900) year += 2000;
    fields->tm_year = year - 1900;
  }
  return 0;
}

// A lone number counts as a time, so "14" sets the hour.
bool IsTime(char separator) { return separator == ':' || separator == '\0'; }

// Applies one parsed word as a time or a date.
int Apply(struct tm* fields, const char* text, const DateTimeFields& parsed) {
  // The separator decides the reading: ':' or none is a time, '/' a date with the month first, '.'
  // and '-' a date with the day first.
  if (IsTime(parsed.separator)) return UpdateTestTime(fields, text, parsed);
  return UpdateTestDate(fields, text, parsed, parsed.separator == '/');
}

}  // namespace

extern "C" {

// The count and the recording are set up before the feature is switched on. Forced redisplay keeps
// frames coming even when nothing on screen changes, and this handler leaves it enabled.
int shell_get_fps(gluecontext* ctx, int, char**) {
  glueSetFeaturePrintFpsCount(ctx, 10);
  reset_recording();
  glueEnable(ctx, kGlueFeaturePrintFps, 1);
  glueEnable(ctx, kGlueFeatureForceRedisplay, 1);
  glueSignalMainThread(ctx, kSignalRedraw);
  return 0;
}

int shell_run_benchmark(gluecontext*, int, char**) {
  glueWriteLogEntry(__FILE__, __LINE__, kPruliNotSupported, "PRULI: Performance test required (compile WITH_BENCHMARK)",
                    nullptr, nullptr);
  return 0;
}

// Loads into the last view of the chain and requests a redraw only when the load succeeded.
int shell_load_view(gluecontext* ctx, int argc, char** argv) {
  svgml* view = ViewOf(ctx);
  if (view == nullptr) return Fatal(kPruliInvalid);
  if (argc != 2 || argv[1] == nullptr || argv[1][0] == '\0') return kPruliInvalid;
  const int result = load_svgml_view(view, nullptr, nullptr, nullptr, argv[1], kShellLoadFlags);
  if (result != 0) return Fatal(result);
  glueSignalMainThread(ctx, kSignalRedraw);
  return 0;
}

int shell_print_memory_blocks(gluecontext* ctx, int argc, char**) {
  if (ViewOf(ctx) == nullptr) return Fatal(kPruliInvalid);
  if (argc != 1) return kPruliInvalid;
  return gluePrintMemoryUsage(ctx);
}

int shell_print_memory_pools(gluecontext* ctx, int argc, char**) {
  if (ViewOf(ctx) == nullptr) return Fatal(kPruliInvalid);
  if (argc != 1) return kPruliInvalid;
  return gluePrintMemoryUsage(ctx);
}

int shell_print_view(gluecontext* ctx, int, char**) { return PrintElementSub(ctx, nullptr, 0); }

// Takes either an element name or "ein=" followed by the element's number. The prefix is tested
// first, so an element whose name starts with "ein=" cannot be chosen by name.
int shell_print_element(gluecontext* ctx, int argc, char** argv) {
  svgml* view = ViewOf(ctx);
  if (view == nullptr) return Fatal(kPruliInvalid);
  if (argc != 2 || argv[1] == nullptr) return kPruliInvalid;
  if (strncmp(argv[1], "ein=", 4) != 0) return PrintElementSub(ctx, argv[1], 0);
  unsigned number = 0;
  // Zero is refused along with text that has no number after the prefix.
  if (sscanf(argv[1], "ein=%u", &number) != 1 || number == 0) {
    console_printf("Failed to parse EIN\n");
    return kPruliInvalid;
  }
  const uint32_t at = FindElement(view, [number](const svgelement* e) { return e->number == number; });
  if (at != SVGML_NO_OFFSET) return PrintElementSub(ctx, nullptr, at);
  console_printf("Cannot find element with the specified EIN\n");
  return kPruliInvalid;
}

// Sends a press and a release to a named element. Optional coordinates are relative to the
// element's top left corner; without them the tap goes to its centre.
int shell_tap_element(gluecontext* ctx, int argc, char** argv) {
  svgml* view = ViewOf(ctx);
  if (view == nullptr) return Fatal(kPruliInvalid);
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') return kPruliInvalid;
  // The marker distinguishes a coordinate not given from 0, which is a valid position at the edge.
  int32_t x = static_cast<int32_t>(EVENT_UNDEFINED);
  int32_t y = static_cast<int32_t>(EVENT_UNDEFINED);
  if (argc > 2) x = Number(argv[2]);
  if (argc > 3) y = Number(argv[3]);
  const uint16_t id = find_svgml_name(view, argv[1]);
  if (is_existing_name(id) == 0) {
    console_printf("%s: %s\n", "PRULI: Invalid tap element", argv[1]);
    return kPruliInvalid;
  }
  // The first element's scope: the element tapped must share it.
  const svgelement* first = ElementAt(view, view->first_offset);
  if (first == nullptr) return Fatal(kPruliInvalid);
  const uint16_t scope = pruliapi::NsOf(first);
  if (scope != 0 && is_existing_name(scope) == 0) return Fatal(kPruliInvalid);
  // Comparing the id alone could pick an element of the same name from another scope that comes
  // earlier in the view.
  const uint32_t at = FindElement(
      view, [id, scope](const svgelement* e) { return pruliapi::IdOf(e) == id && pruliapi::NsOf(e) == scope; });
  if (at == SVGML_NO_OFFSET) {
    console_printf("%s: %s\n", "PRULI: Invalid tap element", argv[1]);
    return kPruliInvalid;
  }
  int left = 0, top = 0, width = 0, height = 0;
  int result = get_elem_position_and_size(view, at, &left, &top, &width, &height);
  if (result != 0) return Fatal(result);
  // Each axis defaults on its own, and the element's position is added afterwards. With left 100
  // and width 40, no x gives 20 and then 120, while x 5 gives 105.
  if (x == static_cast<int32_t>(EVENT_UNDEFINED)) x = width / 2;
  if (y == static_cast<int32_t>(EVENT_UNDEFINED)) y = height / 2;
  x += left;
  y += top;
  // A failing send stops the sequence; a sent press stays sent.
  result = send_system_event(view, at, 0, kTapPress, x, y, 1, 0);
  if (result != 0) return Fatal(result);
  result = send_system_event(view, at, 0, kTapRelease, x, y, 1, 0);
  if (result != 0) return Fatal(result);
  glueSignalMainThread(ctx, kSignalRedraw);
  return 0;
}

int shell_trace_callbacks(gluecontext* ctx, int argc, char**) {
  if (ViewOf(ctx) == nullptr) return Fatal(kPruliInvalid);
  return argc == 1 ? 0 : kPruliInvalid;
}

int shell_trace_events(gluecontext* ctx, int argc, char** argv) { return shell_trace_callbacks(ctx, argc, argv); }

int shell_set_viewport(gluecontext* ctx, int argc, char** argv) {
  if (argc != 5) return kPruliInvalid;
  return glueSetViewport(ctx, Number(argv[1]), Number(argv[2]), Number(argv[3]), Number(argv[4]));
}

// Without argument prints the value, with one sets it. Anything other than 12 or 24, including
// text that is no number, is stored as 0.
int shell_clock_type(gluecontext* ctx, int argc, char** argv) {
  if (argc == 1) {
    console_printf("Clock type: %d\n", static_cast<int>(glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE)));
    return 0;
  }
  if (argc != 2) return Fatal(kPruliInvalid);
  int type = Number(argv[1]);
  if (type != 12 && type != 24) type = 0;
  // Only a real change is stored and signalled, so repeating the command costs the main thread
  // nothing.
  if (type != glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE)) {
    glueSetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE, type);
    glueSignalMainThread(ctx, kSignalSettings);
  }
  return 0;
}

// Prints the scale or sets it. atof yields 0 for text that is no number, so such input reaches the
// setter as a scale of 0.
int shell_animation_duration_scale(gluecontext* ctx, int argc, char** argv) {
  if (argc == 1) {
    console_printf("Animation duration scale: %.2f\n",
                   static_cast<double>(glueGetFloatValue(ctx, kAnimationDurationScale)));
    return 0;
  }
  if (argc != 2) return Fatal(kPruliInvalid);
  return glueSetFloatValue(ctx, kAnimationDurationScale, static_cast<float>(atof(argv[1])));
}

int shell_trove_print(gluecontext* ctx, int, char**) {
  // Right-aligns the heading "name" in a column of 65 characters.
  console_printf("%*s  %s\n", 65, "name", "value");
  trove_id_set ids;
  trove_enable_all_ids(&ids);
  return iterate_trove_values(static_cast<trove*>(glueGetTrove(ctx)), glueMonotonicTime(ctx), &ids, print_trove_value,
                              nullptr);
}

int shell_trove_set(gluecontext* ctx, int argc, char** argv) {
  if (argc < 3) return kPruliInvalid;
  return glueSetTroveValueInt32(ctx, argv[1], Number(argv[2]), 0, 0);
}

// Acts on the topmost view, unlike the commands that go through ViewOf and take the last of the
// chain. The namespace argument "*" leaves the search by id open to more than one namespace.
int shell_attribute_set(gluecontext* ctx, int argc, char** argv) {
  if (argc < 4) return kPruliInvalid;
  svgml* view = static_cast<svgml*>(glueGetTopmostSVGML(ctx));
  if (view == nullptr) return kPruliInvalid;
  const uint32_t element = pruliGetElementById(view, 0, argv[1], "*");
  if (element == 0) {
    console_printf("Cannot find element %s\n", argv[1]);
    return kPruliInvalid;
  }
  pruliSetElementAttributeValue(view, element, argv[2], argv[3]);
  // The handle was obtained by this handler, so it has to be released here; the early return above
  // has none to release.
  pruliDeleteElementHandle(view, element);
  return 0;
}

// Both the new setting and the message are derived from the state read before the change.
int shell_partial_display_toggle(gluecontext* ctx, int, char**) {
  const int on = glueIsEnabled(ctx, kGlueFeaturePartialUpdate);
  glueEnable(ctx, kGlueFeaturePartialUpdate, on ? 0 : 1);
  console_printf(on ? "Partial screen update disabled\n" : "Partial screen update enabled\n");
  return 0;
}

int shell_voice_over(gluecontext* ctx, int argc, char** argv) {
  if (argc < 2) return kPruliInvalid;
  glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, Number(argv[1]) != 0 ? 1 : 0);
  glueSignalMainThread(ctx, kSignalRedraw);
  return 0;
}

// Both arguments are optional. An empty string counts as not given and is passed on as null, which
// allows an attribute to be given without an id.
int shell_inspect(gluecontext* ctx, int argc, char** argv) {
  if (argc < 1 || argc > 3) return kPruliInvalid;
  if (!glueIsEnabled(ctx, kGlueFeatureInspector)) {
    console_printf("PRULI: Cannot inspect XML elements: Inspector not enabled\n");
    return 0;
  }
  const char* id = (argc > 1 && argv[1][0] != '\0') ? argv[1] : nullptr;
  const char* attribute = (argc > 2 && argv[2][0] != '\0') ? argv[2] : nullptr;
  return print_inspector(ctx, id, attribute);
}

// Returns early when already enabled, so a rebuild is requested only on an actual change;
// disabling mirrors this.
int shell_inspect_enable(gluecontext* ctx, int, char**) {
  if (glueIsEnabled(ctx, kGlueFeatureInspector)) return 0;
  enable_inspector(ctx, 1);
  glueSignalMainThread(ctx, kSignalRebuild);
  return 0;
}

int shell_inspect_disable(gluecontext* ctx, int, char**) {
  if (!glueIsEnabled(ctx, kGlueFeatureInspector)) return 0;
  enable_inspector(ctx, 0);
  glueSignalMainThread(ctx, kSignalRebuild);
  return 0;
}

int shell_app_load(gluecontext*, int, char**) { return 0; }
int shell_app_close(gluecontext*, int, char**) { return 0; }
int shell_app_activate(gluecontext*, int, char**) { return 0; }

int shell_app_print(gluecontext* ctx, int, char**) {
  console_printf("TASK: id %u, z-level: %d, permissions: 0x%08x, offloadable: %d\n",
                 static_cast<unsigned>(glueGetId(ctx)), glueGetZLevel(ctx),
                 static_cast<unsigned>(glueGetPermission(ctx)), glueIsOffloadable(ctx));
  // Starts at the topmost view and follows next, so views before it in a chain would not be
  // listed.
  for (svgml* view = static_cast<svgml*>(glueGetTopmostSVGML(ctx)); view != nullptr; view = view->next) {
    // A null string must not reach %s, so a view without href prints an empty one.
    const char* href = pruliGetViewHref(view);
    console_printf("    VIEW: href: %s, state: 0x%x, flags: 0x%x\n", href != nullptr ? href : "",
                   static_cast<unsigned>(view->state_flags), static_cast<unsigned>(view->view_flags));
  }
  return 0;
}

int shell_app_set_headless(gluecontext* ctx, int argc, char** argv) {
  // Folds every failure into kPruliInvalid, whereas the z-level command below passes the setter's
  // own code through.
  return SetAppValue(ctx, argc, argv, glueSetHeadless, false) == 0 ? 0 : kPruliInvalid;
}

int shell_app_set_z_level(gluecontext* ctx, int argc, char** argv) {
  return SetAppValue(ctx, argc, argv, glueSetZLevel, true);
}

// Looks for the plane names anywhere in the argument, so they can be joined freely:
// "background,overlay" gives 0x1 | 0x1000 = 0x1001. The result replaces the previous planes, and
// an argument with no known name sets 0. Matching is case sensitive.
int shell_plane_set(gluecontext* ctx, int argc, char** argv) {
  if (argc != 2) return kPruliInvalid;
  int planes = 0;
  if (strstr(argv[1], "background") != nullptr) planes |= kPlaneBackground;
  if (strstr(argv[1], "foreground") != nullptr) planes |= kPlaneForeground;
  if (strstr(argv[1], "overlay") != nullptr) planes |= kPlaneOverlay;
  glueSetDrawPlanes(ctx, planes);
  glueSetDirty(ctx);
  glueSignalMainThread(ctx, kSignalRedraw);
  return 0;
}

// The reload and redisplay are requested even when the engine was not accepted; only the return
// value tells.
int shell_graphics_engine_set(gluecontext* ctx, int argc, char** argv) {
  if (argc < 2) return kPruliInvalid;
  const int result = glueSetGraphicsEngine(ctx, gfxNameToId(argv[1]));
  glueSignalMainThread(ctx, kSignalReload);
  gluePostRedisplay(ctx);
  return result;
}

int shell_print_text_blob(gluecontext* ctx, int argc, char** argv) {
  if (argc < 1 || argc > 3) return kPruliInvalid;
  const int task = glueGetId(ctx);
  if (argc > 1 && Number(argv[1]) != task) {
    console_printf("PRULI: Application (%x) not loaded\n", static_cast<unsigned>(Number(argv[1])));
    return kPruliInvalid;
  }
  // Mask bits choose the parts to print; the default 7 (1 + 2 + 4) takes all three.
  const uint32_t mask = argc > 2 ? static_cast<uint32_t>(Number(argv[2])) : 7u;
  const auto* blob = static_cast<const textblob*>(glueGetTextBlob(ctx));
  if (blob == nullptr) {
    console_printf("PRULI: Application (%x) has an invalid text blob\n", static_cast<unsigned>(task));
    return kPruliInvalid;
  }
  // The first call has no callback and covers the whole mask; the loop then prints each chosen
  // part with its own callback. Mask 5 runs the printers for bits 1 and 4.
  textblob_print_info(blob, mask, nullptr);
  struct Part {
    uint32_t bit;
    textblob_print_callback print;
  };
  static constexpr Part kParts[] = {
      {0x1, fontspec_print_info}, {0x2, shapedtext_print_info}, {0x4, shapedlayout_print_info}};
  for (const Part& part : kParts) {
    if ((mask & part.bit) != 0) textblob_print_info(blob, part.bit, part.print);
  }
  return 0;
}

// Shows, fixes or changes the test time. No argument prints it, "=" sets it to the current time,
// and one or two words change parts of it. Everything is worked out in a local struct tm, so an
// error in either word leaves the test time unchanged.
int shell_test_date_time(gluecontext* ctx, int argc, char** argv) {
  if (argv == nullptr || argc < 1) return Fatal(kPruliInvalid);
  const int64_t test_time = glueGetTestTime(ctx);
  if (argc == 1) {
    // A stored 0 stands for no test time.
    if (test_time != 0) {
      PrintTestTime(test_time);
    } else {
      console_printf("No test time set\n");
    }
    return 0;
  }
  if (argv[1][0] == '=') {
    // glueEpochTime counts in milliseconds, the test time in seconds.
    const int64_t now = glueEpochTime(ctx) / 1000;
    glueSetTestTime(ctx, now);
    PrintTestTime(now);
    return 0;
  }
  // Parts not typed come from the running test time if there is one, else from now. Starting at 10
  // January 2024 08:00:00, "3/14 9:30" given as two words leads to 14 March 2024 09:30:00.
  time_t start = static_cast<time_t>(test_time != 0 ? test_time : glueEpochTime(ctx) / 1000);
  struct tm fields {};
  localtime_r(&start, &fields);
  DateTimeFields first;
  int result = ParseDateTimeArgument(argv[1], "date/time", ":/.-", &first);
  if (result != 0) return result;
  result = Apply(&fields, argv[1], first);
  if (result != 0) return result;
  if (argc > 2) {
    DateTimeFields second;
    // The first word may be a time or a date; the separators accepted in the second are those of
    // the other kind, so two times or two dates with separators are refused.
    const bool want_date = IsTime(first.separator);
    result = ParseDateTimeArgument(argv[2], want_date ? "date" : "time", want_date ? "/.-" : ":", &second);
    if (result != 0) return result;
    result = Apply(&fields, argv[2], second);
    if (result != 0) return result;
  }
  // The flag copied from the start time may be wrong for the new date. With -1 mktime works out
  // daylight saving itself; otherwise a change from winter to summer could move the result by an
  // hour.
  fields.tm_isdst = -1;
  const int64_t seconds = static_cast<int64_t>(mktime(&fields));
  glueSetTestTime(ctx, seconds);
  PrintTestTime(seconds);
  glueSignalMainThread(ctx, kSignalReload);
  return 0;
}

int shell_test_date_time_disable(gluecontext* ctx, int, char**) {
  time_t now = static_cast<time_t>(glueEpochTime(ctx) / 1000);
  // ctime_r needs room for 26 bytes. Its text ends in a newline already, which is why the format
  // below has none.
  char text[32] = {};
  ctime_r(&now, text);
  console_printf("%s", text);
  glueResetTestTime(ctx);
  glueSignalMainThread(ctx, kSignalReload);
  return 0;
}

}  // extern "C"
