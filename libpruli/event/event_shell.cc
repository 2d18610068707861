// Dumpsys and shell commands, the shell command record exchanged with the
// peer engine, and the event and callback traces.
#include "event/event_shell.h"

#include <inttypes.h>
#include <stdlib.h>

#include "cache/cache.h"
#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"
#include "offload/offload_host.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_print.h"
#include "text/text_blob.h"
#include "trove/trove.h"

namespace {

constexpr int kLevelInfo = 0;
constexpr int kLevelWarning = 1;
constexpr int kLevelNotice = 2;
constexpr int kLevelError = 3;
constexpr int kSignalInspector = 2;
constexpr int kSignalBenchmark = 4;
constexpr int kAllocShell = 1;
constexpr int kIdLength = 30;

bool IsLowPower(gluecontext* ctx) { return glueIsEnabled(ctx, kGlueFeatureLowPowerRole) != 0; }

bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && pruli_strcmp(a, b) == 0; }

// Decimal digits only (at least one), into a 32-bit value that wraps like
// the unsigned conversion of the original tools.
bool ParseDecimal(const char* text, uint32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10u + static_cast<uint32_t>(*p - '0');
  }
  *out = value;
  return true;
}

// An optional sign, then decimal digits.
bool ParseSigned(const char* text, int32_t* out) {
  if (text == nullptr) return false;
  bool negative = *text == '-';
  uint32_t magnitude = 0;
  if (!ParseDecimal(negative || *text == '+' ? text + 1 : text, &magnitude)) return false;
  *out = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

bool ParseHex(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (*text == '\0') return false;
  uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int digit = *p >= '0' && *p <= '9'   ? *p - '0'
                : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                         : -1;
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  *out = value;
  return true;
}

// Commands whose effects outlast them: run only on a debuggable build.
const char* const kStateChanging[] = {
    "set_trove_value",       "set_attribute_value",  "set_cache_use_count",
    "reset_file_cache",      "inspect_enable",       "inspect_disable",
    "test_mcu_crash",        "send_offload_message", "send_offload_message_burst",
    "create_render_session", "close_render_session", "request_transmission",
    "offload_debug_flags",   "set_task_id",          "set_task_z_level",
    "set_task_permission",   "enable_trace",         "pipe_test_ping",
    "pipe_test_burst",       "print_time_diff",
};

int RefuseUnlessDebuggable(gluecontext* ctx, const char* command) {
  if (!is_state_changing_shell_command(command) || glueIsDebuggableBuild(ctx)) return 0;
  glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Command %s refused: not a debuggable build", command);
  return kPruliNotPermitted;
}

// --- Outputs shared by dumpsys and shell commands ------------------------

svgml* TopView(gluecontext* ctx) { return event_top_view(ctx); }

int PrintTaskInfo(gluecontext* ctx) {
  console_printf("TASK: id %u, z-level: %d, permissions: %u\n", static_cast<unsigned>(glueGetId(ctx)),
                 glueGetZLevel(ctx), static_cast<unsigned>(glueGetPermission(ctx)));
  for (svgml* view = TopView(ctx); view != nullptr; view = view->prev) {
    console_printf("    VIEW: href: %s, state: 0x%x, flags: 0x%x\n", view->record != nullptr ? view->record->path : "",
                   static_cast<unsigned>(view->state_flags), static_cast<unsigned>(view->load_flags));
  }
  return 0;
}

int PrintTaskView(gluecontext* ctx, int first, int count, int numbered) {
  svgml* view = TopView(ctx);
  if (view == nullptr) return 0;
  return print_view_line_range(view, first, count, numbered);
}

int PrintTroveValues(gluecontext* ctx) {
  console_printf("Task %d trove values:\n", glueGetId(ctx));
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return 0;
  trove_id_set all{};
  trove_enable_all_ids(&all);
  struct Line {
    static int Print(trove* t, const char* name, int id, const trove_value* value, int reserved, int64_t time,
                     void* user) {
      int result = print_trove_value(t, name, id, value, reserved, time, user);
      console_puts("\n");
      return result;
    }
  };
  return iterate_trove_values(store, glueEpochTime(ctx), &all, Line::Print, nullptr);
}

// `shell` selects the item line of the shell command.
int PrintCacheInfo(gluecontext* ctx, bool shell) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) {
    if (shell) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "No cache context!");
    } else {
      console_puts("No cache context!\n");
    }
    return kPruliInvalid;
  }
  int count = get_cache_count(cache);
  console_printf("Cache max file count: %d\n", count);
  int used = 0;
  int64_t bytes = 0;
  lock_cache(cache);
  for (int i = 1; i < count; ++i) {
    const cachefile* file = get_cache_file(cache, i);
    if (file == nullptr || get_cache_hash(file) == 0) continue;
    ++used;
    int32_t size = get_cache_item_total_size(file);
    bytes += size;
    const char* waiting = get_cache_waiting(file) ? ", waiting data" : "";
    if (shell) {
      console_printf("    Item %d, size: %d, format: 0x%x, hash: 0x%x%s\n", i, static_cast<int>(size),
                     static_cast<unsigned>(get_cache_format(file)), static_cast<unsigned>(get_cache_hash(file)),
                     waiting);
    } else {
      gluecontext* owner = get_cache_engine(cache);
      console_printf("    Item %d: taskId: %u, size: %d, format: 0x%x, hash: 0x%x%s\n", i,
                     static_cast<unsigned>(owner != nullptr ? glueGetId(owner) : 0), static_cast<int>(size),
                     static_cast<unsigned>(get_cache_format(file)), static_cast<unsigned>(get_cache_hash(file)),
                     waiting);
    }
  }
  unlock_cache(cache);
  console_printf("Cache total cache byte count %d.%d Kb, %d items of %d in use\n", static_cast<int>(bytes / 1024),
                 static_cast<int>((bytes % 1024) * 100 / 1024), used, count);
  return 0;
}

void PrintBlobItem(const void* data, uint32_t type) {
  fontspec_print_info(data, type);
  shapedtext_print_info(data, type);
  shapedlayout_print_info(data, type);
}

int PrintTextBlob(gluecontext* ctx, uint32_t type) {
  auto* blob = static_cast<const textblob*>(glueGetTextBlob(ctx));
  if (blob == nullptr) return kPruliNotFound;
  textblob_print_info(blob, 0, nullptr);
  const uint32_t kinds[] = {kTextBlobItemFontSpec, kTextBlobItemShapedText, kTextBlobItemShapedLayout};
  for (uint32_t kind : kinds) {
    if ((type & kind) != 0) textblob_print_info(blob, kind, PrintBlobItem);
  }
  return 0;
}

// What the engine knows of its surroundings.
int DumpEnvironment(gluecontext* ctx) {
  int width = 0, height = 0;
  glueGetWindowSize(ctx, &width, &height);
  char work[256];
  if (glueGetWorkPath(ctx, work, sizeof(work)) != 0) work[0] = '\0';
  console_printf("Tivro environment: task %d, z-level %d, permission %d, %s side, window %dx%d\n", glueGetId(ctx),
                 glueGetZLevel(ctx), glueGetPermission(ctx), IsLowPower(ctx) ? "lopower" : "hipower", width, height);
  console_printf("    work path: '%s', debuggable: %d, inspector: %d\n", work, glueIsDebuggableBuild(ctx),
                 glueIsEnabled(ctx, kGlueFeatureInspector));
  return 0;
}

int SetAttributeValue(gluecontext* ctx, const char* id, const char* name, const char* value) {
  svgml* view = TopView(ctx);
  uint32_t element = view != nullptr ? pruliGetElementById(view, 0, id, "*") : 0;
  if (element == 0) {
    glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Cannot find element %s", id);
  } else {
    int result = pruliSetElementAttributeValue(view, element, name, value);
    pruliDeleteElementHandle(view, element);
    if (result == 0) return 0;
  }
  glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "%s():%d failed. id: %s name: %s value: %s",
               "handle_dumpsys_set_attribute_value", 546, id, name, value);
  return kPruliInvalid;
}

int WriteTrove(gluecontext* ctx, const char* name, int type, uint64_t value) {
  trove_value_block block{};
  for (int i = 0; i < 8; ++i) block.value[i] = static_cast<uint8_t>(value >> (8 * i));
  block.type = static_cast<uint8_t>(type);
  block.timestamp = glueEpochTime(ctx);
  return set_and_send_trove_value(ctx, name, &block, kTroveSetIfChanged);
}

// --- Dumpsys --------------------------------------------------------------

struct HelpLine {
  const char* format;
  const char* name;
};

const HelpLine kDumpsysHelp[] = {
    {"%s: Print view statistics", "print_view_statistics"},
    {"%s: Print information about all tasks", "print_task_info"},
    {"%s: Print current task view", "print_task_view"},
    {"%s: Print all trove values, for all tasks", "print_all_trove_values"},
    {"%s <name>: Print a single trove value", "print_trove_value"},
    {"%s: Print info about the cache", "print_cache_info"},
    {"%s: Print text blob", "print_text_blob"},
    {"%s <name> <u64|u32|s32|u16|u8|float> <value>: Set trove value", "set_trove_value"},
    {"%s <element-id> <attribute-name> <value>: Set attribute value", "set_attribute_value"},
    {"%s <task id>: Get debug flags", "get_debug_flags"},
    {"%s <task id> <flags>: Set debug flags", "set_debug_flags"},
    {"%s <task id>: List debug flags", "list_debug_flags"},
    {"%s <file-path> <value>: Set use count value to cache file", "set_cache_use_count"},
    {"%s <element-id(optional)> <attribute-name(optional)>: Print element/view info", "inspect"},
    {"%s: Toggle inspection on", "inspect_enable"},
    {"%s: Toggle inspection off", "inspect_disable"},
    {"%s : Print offload state history", "print_offload_history"},
    {"%s <set/get/list> <flag> <0/1/false/true> : Offload debug flags", "offload_debug_flags"},
    {"%s : Create new active RenderSession", "create_render_session"},
    {"%s : Close active RenderSession", "close_render_session"},
    {"%s <count> <data length> <reverse>: Send test ping message", "send_offload_message"},
    {"%s <count> <data length> <reverse> <loop count>: Send test message burst", "send_offload_message_burst"},
    {"%s : Request transmission from active render session", "request_transmission"},
    {"%s : Test fatal error handling on MCU", "test_mcu_crash"},
    {"%s: Dump Tivro Environment ", "dump_environment"},
    {"%s: Print pipe statistics ", "print_pipe_statistics"},
};

void PrintHelpLine(const HelpLine& line) {
  char text[160];
  pruli_snprintf_without_locale(text, sizeof(text), line.format, line.name);
  console_printf("%s\n", text);
}

// The usage line of a command: its help line.
int Usage(const char* name) {
  for (const HelpLine& line : kDumpsysHelp) {
    if (Same(line.name, name)) PrintHelpLine(line);
  }
  return kPruliInvalid;
}

int Usage(const char* format, const char* name) {
  PrintHelpLine(HelpLine{format, name});
  return kPruliInvalid;
}

int DumpsysSetTrove(gluecontext* ctx, int argc, const char* const* args) {
  if (argc < 4) return Usage("set_trove_value");
  const char* name = args[1];
  const char* type = args[2];
  const char* text = args[3];
  struct Type {
    const char* name;
    int type;
  };
  static const Type kTypes[] = {{"u64", kTroveU64}, {"u32", kTroveU32}, {"s32", kTroveS32},
                                {"u16", kTroveU16}, {"u8", kTroveU8},   {"float", kTroveFloat}};
  for (const Type& t : kTypes) {
    if (!Same(type, t.name)) continue;
    uint64_t value = 0;
    if (t.type == kTroveFloat) {
      char* end = nullptr;
      float f = strtof(text, &end);
      if (end == text || *end != '\0') return Usage("set_trove_value");
      uint32_t bits = 0;
      pruli_memcpy(&bits, &f, sizeof(bits));
      value = bits;
    } else if (t.type == kTroveS32) {
      int32_t v = 0;
      if (!ParseSigned(text, &v)) return Usage("set_trove_value");
      value = static_cast<uint32_t>(v);
    } else {
      uint32_t v = 0;
      if (!ParseDecimal(text, &v)) return Usage("set_trove_value");
      value = t.type == kTroveU8 ? (v & 0xFFu) : t.type == kTroveU16 ? (v & 0xFFFFu) : v;
    }
    return WriteTrove(ctx, name, t.type, value);
  }
  console_printf("Unknown Trove value type %s\n", type);
  return kPruliInvalid;
}

int DumpsysInspect(gluecontext* ctx, int argc, const char* const* args) {
  if (argc > 3) return Usage("inspect");
  if (!glueIsEnabled(ctx, kGlueFeatureInspector)) {
    console_puts("Cannot inspect XML elements: Inspector not enabled\n");
    Usage("inspect_enable");
    return 0;
  }
  print_inspector(ctx, argc > 1 ? args[1] : nullptr, argc > 2 ? args[2] : nullptr);
  return 0;
}

// Optional numeric arguments from args[first] on; false when one is not a
// number.
bool NumericArguments(int argc, const char* const* args, int first, uint32_t* values, int capacity) {
  for (int i = first; i < argc && i - first < capacity; ++i) {
    if (!ParseDecimal(args[i], &values[i - first])) return false;
  }
  return true;
}

int RunDumpsysCommand(gluecontext* ctx, int argc, const char* const* args) {
  const char* command = args[0];
  if (command == nullptr) return kPruliInvalid;
  if (int refused = RefuseUnlessDebuggable(ctx, command)) return refused;
  if (Same(command, "help")) {
    for (const HelpLine& line : kDumpsysHelp) PrintHelpLine(line);
    return 0;
  }
  if (Same(command, "print_task_info")) return PrintTaskInfo(ctx);
  if (Same(command, "print_task_view")) return PrintTaskView(ctx, 0, 0, 1);
  if (Same(command, "print_view_statistics")) {
    svgml* view = TopView(ctx);
    return view != nullptr ? print_svgml_memory_usage(view) : kPruliInvalid;
  }
  if (Same(command, "print_all_trove_values")) return PrintTroveValues(ctx);
  if (Same(command, "print_trove_value")) {
    if (argc < 2 || args[1] == nullptr) return Usage("print_trove_value");
    auto* store = static_cast<trove*>(glueGetTrove(ctx));
    trove_value* value = store != nullptr ? find_trove_value(store, args[1], pruli_strlen(args[1]), nullptr) : nullptr;
    if (value == nullptr || value->block.type == kTroveUndefined) return 0;
    console_printf("Task %d: ", glueGetId(ctx));
    print_trove_value(store, value->name, value->id, value, 0, glueEpochTime(ctx), nullptr);
    console_puts("\n");
    return 0;
  }
  if (Same(command, "print_cache_info")) return PrintCacheInfo(ctx, false);
  if (Same(command, "print_text_blob")) {
    return PrintTextBlob(ctx, kTextBlobItemFontSpec | kTextBlobItemShapedText | kTextBlobItemShapedLayout);
  }
  if (Same(command, "set_trove_value")) return DumpsysSetTrove(ctx, argc, args);
  if (Same(command, "get_debug_flags") || Same(command, "set_debug_flags") || Same(command, "list_debug_flags")) {
    if (IsLowPower(ctx)) {
      glueLogPrint(__FILE__, __LINE__, kLevelNotice, nullptr,
                   "Command disabled - build with WITH_LOPOWER_DEBUG_OVERRIDES to enable");
      return 0;
    }
    glueLogPrint(__FILE__, __LINE__, kLevelWarning, nullptr, "Debug flags not supported on hipower side");
    return kPruliNotSupported;
  }
  if (Same(command, "set_cache_use_count")) {
    if (argc != 3) return Usage("set_cache_use_count");
    int32_t count = 0;
    if (!ParseSigned(args[2], &count)) return Usage("set_cache_use_count");
    auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    cachefile* file = cache != nullptr ? find_cache_file(cache, args[1]) : nullptr;
    if (file == nullptr) {
      console_puts("Cache file not found\n");
      return kPruliNotFound;
    }
    return set_cache_file_used(file, count);
  }
  if (Same(command, "reset_file_cache")) {
    if (argc > 1) return Usage("%s : Reset file cache in all tasks", command);
    return offload_lopower_task_cache_reset(ctx);
  }
  if (Same(command, "inspect")) return DumpsysInspect(ctx, argc, args);
  if (Same(command, "inspect_enable") || Same(command, "inspect_disable")) {
    int on = Same(command, "inspect_enable") ? 1 : 0;
    if ((glueIsEnabled(ctx, kGlueFeatureInspector) != 0) == (on != 0)) return 0;
    glueEnable(ctx, kGlueFeatureInspector, on);
    enable_inspector(ctx, on);
    set_event_signal(ctx, kSignalInspector);
    if (on) console_puts("Inspector enabling; wait for rebuild to complete...\n");
    return 0;
  }
  if (Same(command, "print_offload_history")) return offload_dump_state_history(ctx, get_console_print_writer());
  if (Same(command, "offload_debug_flags")) {
    return offload_debug_flags(ctx, get_console_print_writer(), argc - 1, args + 1);
  }
  if (Same(command, "create_render_session")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_create_render_session");
    return glueOffloadInitialize(ctx);
  }
  if (Same(command, "close_render_session")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_close_render_session");
    return glueOffloadShutdown(ctx);
  }
  if (Same(command, "send_offload_message")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_send_offload_message");
    uint32_t v[3] = {1, 16, 0};
    if (!NumericArguments(argc, args, 1, v, 3)) return Usage("send_offload_message");
    int size = static_cast<int>(v[1]);
    return offload_ping_test(ctx, size, static_cast<int>(v[0]), static_cast<int>(v[2]), 0, size);
  }
  if (Same(command, "send_offload_message_burst")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_send_offload_message_burst");
    uint32_t v[4] = {20, 128, 0, 5};
    if (!NumericArguments(argc, args, 1, v, 4)) return Usage("send_offload_message_burst");
    int size = static_cast<int>(v[1]);
    return offload_burst_test(ctx, size, static_cast<int>(v[0]), static_cast<int>(v[3]), static_cast<int>(v[2]), 0,
                              size);
  }
  if (Same(command, "request_transmission")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_request_transmission");
    // The host bridge has no transmission request of its own yet.
    return kPruliNotSupported;
  }
  if (Same(command, "test_mcu_crash")) {
    glueLogPrint(__FILE__, __LINE__, kLevelInfo, nullptr, "handle_mcu_crash_test");
    uint32_t v[1] = {0};
    if (!NumericArguments(argc, args, 1, v, 1)) return Usage("test_mcu_crash");
    return offload_mcu_crash_test(ctx, static_cast<int>(v[0]));
  }
  if (Same(command, "dump_environment")) return DumpEnvironment(ctx);
  return kPruliInvalid;
}

// --- Shell commands -------------------------------------------------------

enum ShellMark { kBoth, kLocalOnly, kRemoteOnly };

struct ShellCommand {
  const char* name;
  int id;
  const char* extras;
  ShellMark mark;
};

const ShellCommand kShellCommands[] = {
    {"help", 0, "", kBoth},
    {"print_fps", 9001, " [--ez force_redisplay true] [--ei draw_count 5]", kBoth},
    {"print_view_statistics", 9002, " [--ei id <id>]", kBoth},
    {"print_memory_pools", 9003, "", kBoth},
    {"print_memory_blocks", 9004, "", kBoth},
    {"print_task_info", 9010, "", kBoth},
    {"print_task_view", 9012,
     " [--ei id <id>] [--ei from_line <from_line>] [--ei num_lines <num_lines>] [--ez "
     "show_line_nums false]",
     kBoth},
    {"print_time_diff", 9015, "", kLocalOnly},
    {"print_cache_info", 9011, "", kBoth},
    {"trace_events", 9013, " [--ei id <id>]", kBoth},
    {"print_text_blob", 9014, " [--ei id <id>] [--ei type <type>]", kBoth},
    {"print_trove_values", 9034, "", kBoth},
    {"set_task_id", 9020, " --ei id <id> --ei value <value>", kBoth},
    {"set_task_z_level", 9021, " --ei id <id> --ei value <value>", kBoth},
    {"set_task_permission", 9022, " --ei id <id> --ei value <value>", kBoth},
    {"load_task", 9023, " --ei id <id> --ei permission <permission> --ei flags <flags>", kBoth},
    {"close_task", 9024, " --ei id <id>", kBoth},
    {"enable_trace", 9031, " --es component lopower --es flags <flags>", kBoth},
    {"set_debug_flags", 9033, " --ei id <id> --ei flags <flags>", kRemoteOnly},
    {"set_trove_value", 9035, " --es name <name> --ei value <value>", kBoth},
    {"set_attribute_value", 9036, "", kBoth},
    {"run_benchmark", 9037, "", kBoth},
    {"pipe_test_ping", 9101,
     " [--ei msg_size <val>] [--ei msg_count <val>] [--ei reverse <val>] [--ei random <val>] [--ei "
     "msg_size2 <val>]",
     kLocalOnly},
    {"pipe_test_burst", 9102,
     " [--ei msg_size <val>] [--ei msg_count <val>] [--ei loop_count <val>] [--ei reverse <val>] "
     "[--ei random "
     "<val>] [--ei msg_size2 <val>]",
     kLocalOnly},
};

void PrintShellHelp() {
  console_puts("Tivro shell commands:\n");
  console_printf("%s\"%s\"\n", "   Local command prefix ",
                 "adb shell am broadcast -a com.norvale.android.hathwick.ostel.ACTION_SHELL_CMD ");
  console_printf("%s\"%s\"\n", "  Remote command prefix ",
                 "adb shell am broadcast -a com.norvale.android.hathwick.ostel.ACTION_REMOTE_SHELL_CMD ");
  for (const ShellCommand& c : kShellCommands) {
    const char* mark = c.mark == kLocalOnly ? " (Local only)" : c.mark == kRemoteOnly ? " (Remote only)" : "";
    // console_printf's line buffer is shorter than the longest lines.
    console_puts("  --es shell_cmd ");
    console_puts(c.name);
    console_puts(c.extras);
    console_puts(" <target>");
    console_puts(mark);
    console_puts("\n");
  }
}

int InvalidParameter() {
  glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid parameter");
  return kPruliInvalid;
}

int Arg(int count, const int32_t* values, int index, int fallback) {
  return index < count && values != nullptr ? values[index] : fallback;
}

int RunShellCommand(gluecontext* ctx, const ShellCommand& c, int ni, int ns, const int32_t* ints,
                    const char* const* strings) {
  switch (c.id) {
    case 0:
      PrintShellHelp();
      return 0;
    case 9001: {
      if (ni != 2) return InvalidParameter();
      int count = ints[1] < 1 ? 10 : ints[1];
      glueSetFeaturePrintFpsCount(ctx, count);
      reset_recording();
      glueEnable(ctx, kGlueFeaturePrintFps, 1);
      if (ints[0] != 0) glueEnable(ctx, kGlueFeatureForceRedisplay, 1);
      return 0;
    }
    case 9002: {
      svgml* view = TopView(ctx);
      if (view == nullptr) return kPruliInvalid;
      int result = print_svgml_memory_usage(view);
      print_svgml_stack(view);
      return result;
    }
    case 9003:
    case 9004:
      glueLogPrint(__FILE__, __LINE__, kLevelWarning, nullptr,
                   "Command disabled - build with WITH_PRULI_MALLOC to enable");
      return 0;
    case 9010:
      return PrintTaskInfo(ctx);
    case 9012:
      if (ni != 4) return InvalidParameter();
      return PrintTaskView(ctx, ints[1], ints[2], ints[3]);
    case 9015:
      return offload_time_test(ctx);
    case 9011:
      return PrintCacheInfo(ctx, true);
    case 9013: {
      bool on = glueGetTraceHandler(ctx) == nullptr;
      glueSetTraceHandler(ctx, on ? reinterpret_cast<void*>(&event_trace) : nullptr);
      console_printf(on ? "Event traces enabled for task %d\n" : "Event traces disabled for task %d\n", glueGetId(ctx));
      return 0;
    }
    case 9014:
      if (ni != 1 && ni != 2) return InvalidParameter();
      return PrintTextBlob(ctx, static_cast<uint32_t>(Arg(ni, ints, 1, 7)));
    case 9034:
      return PrintTroveValues(ctx);
    case 9020:
    case 9021:
    case 9022:
      if (ni != 2) return InvalidParameter();
      if (c.id == 9020) return glueSetId(ctx, ints[1]);
      if (c.id == 9021) return glueSetZLevel(ctx, ints[1] & 0xFF);
      return glueSetPermission(ctx, ints[1]);
    case 9023:
    case 9024:
      return 0;
    case 9031: {
      if (ns != 2) return InvalidParameter();
      uint32_t flags = 0;
      if (!Same(strings[0], "lopower") || !ParseHex(strings[1], &flags)) return kPruliInvalid;
      return glueSetTraceFlags(ctx, 1, flags);
    }
    case 9033:
      if (IsLowPower(ctx)) {
        glueLogPrint(__FILE__, __LINE__, kLevelNotice, nullptr,
                     "Command disabled - build with WITH_LOPOWER_DEBUG_OVERRIDES to enable");
        return 0;
      }
      glueLogPrint(__FILE__, __LINE__, kLevelWarning, nullptr, "Command not supported on hipower side");
      return kPruliNotSupported;
    case 9035:
      if (ni < 1 || ns < 1 || strings[0] == nullptr) return InvalidParameter();
      return WriteTrove(ctx, strings[0], kTroveS32, static_cast<uint32_t>(ints[0]));
    case 9036: {
      if (ns != 3 || strings[0] == nullptr || strings[1] == nullptr || strings[2] == nullptr) {
        return InvalidParameter();
      }
      int result = SetAttributeValue(ctx, strings[0], strings[1], strings[2]);
      if (result == 0) gluePostRedisplay(ctx);
      return result;
    }
    case 9037:
      return set_event_signal(ctx, kSignalBenchmark);
    case 9101:
    case 9102: {
      if (IsLowPower(ctx)) {
        glueLogPrint(__FILE__, __LINE__, kLevelWarning, nullptr, "Command not supported on lopower side");
        return kPruliNotSupported;
      }
      if (c.id == 9101) {
        if (ni < 1) return InvalidParameter();
        return offload_ping_test(ctx, ints[0], Arg(ni, ints, 1, 1), Arg(ni, ints, 2, 0), Arg(ni, ints, 3, 0),
                                 Arg(ni, ints, 4, ints[0]));
      }
      if (ni < 2) return InvalidParameter();
      return offload_burst_test(ctx, ints[0], ints[1], Arg(ni, ints, 2, 1), Arg(ni, ints, 3, 0), Arg(ni, ints, 4, 0),
                                Arg(ni, ints, 5, ints[0]));
    }
    default:
      return kPruliInvalid;
  }
}

// Runs work under the multithreading mutex with the in-event bit set (when
// it was clear), the console going to the sink meanwhile.
template <typename Work>
int InDiagnosticEntry(gluecontext* ctx, const void* sink, Work work) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  glueLockMultithreadingMutex(ctx);
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  bool marked = events != nullptr && (events->flags & kEventInEvent) == 0;
  if (marked) events->flags |= kEventInEvent;
  const printwriter* previous = nullptr;
  if (sink != nullptr) previous = console_set_sink(static_cast<const printwriter*>(sink));
  int result = work();
  if (sink != nullptr) console_set_sink(previous);
  if (marked) events->flags &= ~static_cast<uint32_t>(kEventInEvent);
  glueUnlockMultithreadingMutex(ctx);
  return result;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int StringEntrySize(const char* text) {
  int length = pruli_strlen(text) + 1;
  return 4 + (length < 4 ? 4 : length);
}

// The id of an event source or target for the trace: the view's path for
// the view, the element's id (its last 30 characters) for an element.
const char* TraceId(svgml* view, uint32_t who, char* buffer, int size) {
  if (who == kEventView) return view->record != nullptr ? view->record->path : "";
  if (who == kEventSystem || who == kEventSystemCallback || who == EVENT_UNDEFINED) {
    pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%u", static_cast<unsigned>(who));
    return buffer;
  }
  if (who < view->first_offset || who >= view->end_offset) return "";
  const svgelement* element = get_svgml_elem_pointer(view, who);
  const char* id = element != nullptr && element->id != 0 ? get_svgml_name(view, element->id) : nullptr;
  if (id == nullptr) return "";
  int length = pruli_strlen(id);
  return length > kIdLength ? id + (length - kIdLength) : id;
}

}  // namespace

extern "C" {

int is_state_changing_shell_command(const char* command) {
  for (const char* name : kStateChanging) {
    if (Same(command, name)) return 1;
  }
  return 0;
}

int dumpsys_event_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args) {
  return InDiagnosticEntry(ctx, sink, [&] { return handle_dumpsys_callback(ctx, sink, argc, args); });
}

int handle_dumpsys_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args) {
  (void)sink;
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (argc > 0 && args == nullptr) return kPruliInvalid;
  if (argc > 0) return RunDumpsysCommand(ctx, argc, args);
  PrintTaskInfo(ctx);
  svgml* top = TopView(ctx);
  if (top != nullptr) {
    print_view_line_range(top, 0, 0, 1);
    print_svgml_memory_usage(top);
  }
  PrintTroveValues(ctx);
  PrintCacheInfo(ctx, false);
  PrintTextBlob(ctx, kTextBlobItemFontSpec | kTextBlobItemShapedText | kTextBlobItemShapedLayout);
  offload_dump_state_history(ctx, get_console_print_writer());
  DumpEnvironment(ctx);
  return 0;
}

int shell_command_event_callback(gluecontext* ctx, const void* sink, const char* command, int remote, int integer_count,
                                 int string_count, const int32_t* integers, const char* const* strings) {
  return InDiagnosticEntry(ctx, nullptr, [&] {
    return handle_shell_command_callback(ctx, sink, command, remote, integer_count, string_count, integers, strings);
  });
}

int remote_shell_command_event_callback(gluecontext* ctx, const void* record, int size) {
  return InDiagnosticEntry(ctx, nullptr, [&] { return handle_remote_shell_command_callback(ctx, record, size); });
}

int handle_shell_command_callback(gluecontext* ctx, const void* sink, const char* command, int remote,
                                  int integer_count, int string_count, const int32_t* integers,
                                  const char* const* strings) {
  const printwriter* previous = nullptr;
  if (sink != nullptr) previous = console_set_sink(static_cast<const printwriter*>(sink));
  int result =
      handle_shell_command_callback_inner(ctx, command, remote, integer_count, string_count, integers, strings);
  if (sink != nullptr) console_set_sink(previous);
  return result;
}

int handle_shell_command_callback_inner(gluecontext* ctx, const char* command, int remote, int integer_count,
                                        int string_count, const int32_t* integers, const char* const* strings) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (integer_count < 0 || string_count < 0 || (integer_count > 0 && integers == nullptr) ||
      (string_count > 0 && strings == nullptr)) {
    return InvalidParameter();
  }
  if (remote) {
    if (IsLowPower(ctx)) {
      glueLogPrint(__FILE__, __LINE__, kLevelWarning, nullptr,
                   "Remote shell command not allowed from lopower to hipower");
      return kPruliNotSupported;
    }
    int size = shell_command_record_size(command, integer_count, string_count, strings);
    if (command == nullptr || size == 0) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid remote shell command (len: %d)", size);
      return kPruliInvalid;
    }
    if (int refused = RefuseUnlessDebuggable(ctx, command)) return refused;
    auto* record = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocShell, size));
    if (record == nullptr) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Failed to allocate memory for shell command buffer");
      return kPruliNoMemory;
    }
    write_shell_command_record(command, integer_count, string_count, integers, strings, record, size);
    offload_send_shell_command(ctx, reinterpret_cast<const char*>(record), size);
    glueFreeMemory(ctx, record);
    return 0;
  }
  for (const ShellCommand& c : kShellCommands) {
    if (!Same(c.name, command)) continue;
    if (int refused = RefuseUnlessDebuggable(ctx, command)) return refused;
    return RunShellCommand(ctx, c, integer_count, string_count, integers, strings);
  }
  PrintShellHelp();
  return 0;
}

int shell_command_record_size(const char* command, int integer_count, int string_count, const char* const* strings) {
  if (command == nullptr || integer_count < 0 || string_count < 0 || integer_count > kShellMaxArguments ||
      string_count > kShellMaxArguments || (string_count > 0 && strings == nullptr)) {
    return 0;
  }
  int size = StringEntrySize(command) + 8 * integer_count;
  for (int i = 0; i < string_count; ++i) {
    if (strings[i] == nullptr) return 0;
    size += StringEntrySize(strings[i]);
  }
  return size;
}

int write_shell_command_record(const char* command, int integer_count, int string_count, const int32_t* integers,
                               const char* const* strings, uint8_t* out, int capacity) {
  int size = shell_command_record_size(command, integer_count, string_count, strings);
  if (size == 0 || out == nullptr || capacity < size || (integer_count > 0 && integers == nullptr)) return 0;
  uint8_t* p = out;
  auto put_string = [&p](uint32_t type, const char* text) {
    int length = StringEntrySize(text) - 4;
    Put16(p, type);
    Put16(p + 2, static_cast<uint32_t>(length));
    pruli_memset(p + 4, 0, length);
    pruli_memcpy(p + 4, text, pruli_strlen(text));
    p += 4 + length;
  };
  put_string(kShellEntryCommand, command);
  for (int i = 0; i < integer_count; ++i) {
    Put16(p, kShellEntryInteger);
    Put16(p + 2, 4);
    uint32_t v = static_cast<uint32_t>(integers[i]);
    for (int b = 0; b < 4; ++b) p[4 + b] = static_cast<uint8_t>(v >> (8 * b));
    p += 8;
  }
  for (int i = 0; i < string_count; ++i) put_string(kShellEntryString, strings[i]);
  return size;
}

int handle_remote_shell_command_callback(gluecontext* ctx, const void* record, int size) {
  if (ctx == nullptr || record == nullptr || size < kShellRecordMinimum) return kPruliInvalid;
  auto* copy = static_cast<uint8_t*>(glueAllocMemory(ctx, kAllocShell, size));
  if (copy == nullptr) {
    glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Failed to allocate memory for shell command buffer");
    return kPruliNoMemory;
  }
  pruli_memcpy(copy, record, size);
  const char* command = nullptr;
  int32_t integers[kShellMaxArguments];
  const char* strings[kShellMaxArguments];
  int ni = 0, ns = 0;
  int at = 0;
  int result = kPruliInvalid;
  for (;;) {
    int left = size - at;
    if (left < kShellRecordMinimum) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid number of bytes left in command (%d < %d)", left,
                   kShellRecordMinimum);
      break;
    }
    int type = Get16(copy + at);
    int length = Get16(copy + at + 2);
    if (4 + length > left) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid number of bytes left in command (%d < %d)", left,
                   4 + length);
      break;
    }
    const uint8_t* data = copy + at + 4;
    bool is_text = type == kShellEntryCommand || type == kShellEntryString;
    // A text must end within its entry; an integer takes exactly 4 bytes.
    bool well_formed = is_text ? length >= 4 && pruli_strnlen(reinterpret_cast<const char*>(data), length) < length
                       : type == kShellEntryInteger ? length == 4
                                                    : false;
    if (!well_formed) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid argument type %d length %d", type, length);
      break;
    }
    if ((type == kShellEntryInteger && ni == kShellMaxArguments) ||
        (type == kShellEntryString && ns == kShellMaxArguments)) {
      glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Too manay arguments (%d > %d || %d > %d)",
                   ni + (type == kShellEntryInteger), kShellMaxArguments, ns + (type == kShellEntryString),
                   kShellMaxArguments);
      break;
    }
    if (type == kShellEntryCommand) {
      command = reinterpret_cast<const char*>(data);
    } else if (type == kShellEntryInteger) {
      integers[ni++] =
          static_cast<int32_t>(static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                               (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24));
    } else {
      strings[ns++] = reinterpret_cast<const char*>(data);
    }
    at += 4 + length;
    if (at == size) {
      if (command == nullptr) {
        glueLogPrint(__FILE__, __LINE__, kLevelError, nullptr, "Invalid remote shell command");
        break;
      }
      result = handle_shell_command_callback_inner(ctx, command, 0, ni, ns, integers, strings);
      glueFreeMemory(ctx, copy);
      return result;
    }
  }
  glueFreeMemory(ctx, copy);
  return kPruliInvalid;
}

int get_number_value(char* buffer, int size, int32_t value) {
  if (buffer == nullptr || size <= 0) return kPruliInvalid;
  uint32_t bits = static_cast<uint32_t>(value);
  uint32_t magnitude = value < 0 ? 0u - bits : bits;
  if (bits == EVENT_UNDEFINED) {
    pruli_strlcpy(buffer, "UNDEF", size);
  } else if (magnitude > 0xFFFFu) {
    pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%04X:%04X", static_cast<unsigned>(bits >> 16),
                                  static_cast<unsigned>(bits & 0xFFFFu));
  } else if (magnitude >= 1024) {
    pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%04X", static_cast<unsigned>(bits & 0xFFFFu));
  } else {
    pruli_snprintf_without_locale(buffer, static_cast<size_t>(size), "%d", static_cast<int>(value));
  }
  return 0;
}

void event_trace(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x, int32_t y,
                 int32_t z) {
  (void)time;
  if (view == nullptr) return;
  const char* name = get_event_name(view, static_cast<int32_t>(event));
  char sx[kTraceNumberSize], sy[kTraceNumberSize], sz[kTraceNumberSize];
  char source_buffer[16], target_buffer[16];
  get_number_value(sx, sizeof(sx), x);
  get_number_value(sy, sizeof(sy), y);
  get_number_value(sz, sizeof(sz), z);
  console_printf("PRULI: %18s %30s --> %-30s (%s,%s,%s)\n", name != nullptr ? name : "UNKNOWN",
                 TraceId(view, source, source_buffer, sizeof(source_buffer)),
                 TraceId(view, target, target_buffer, sizeof(target_buffer)), sx, sy, sz);
}

void trace_widget_event(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                        int32_t y, int32_t z) {
  event_trace(view, source, target, time, event, x, y, z);
}

void callback_trace(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x, int32_t y,
                    int32_t z) {
  (void)target, (void)time;
  if (view == nullptr) return;
  char line[81];
  pruli_memset(line, '_', 80);
  line[80] = '\0';
  console_printf("%s\n", line);
  char buffer[16], number[kTraceNumberSize];
  const char* name = get_event_name(view, static_cast<int32_t>(event));
  console_printf("PRULI:     view: %s\n", view->record != nullptr ? view->record->path : "");
  console_printf("PRULI:   widget: %s\n", TraceId(view, source, buffer, sizeof(buffer)));
  console_printf("PRULI:    event: %s\n", name != nullptr ? name : "UNKNOWN");
  get_number_value(number, sizeof(number), x);
  console_printf("PRULI:        x: %s\n", number);
  get_number_value(number, sizeof(number), y);
  console_printf("PRULI:        y: %s\n", number);
  get_number_value(number, sizeof(number), z);
  console_printf("PRULI:        z: %s\n", number);
  reset_profiling_data();
}

int size_trace(void) { return 0; }

}  // extern "C"
