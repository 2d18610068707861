// Natives of the engine's lifecycle, settings, environment, named constants
// and diagnostics, and the compiled-markup cache they key.
#include <android-base/properties.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_jni.h>
#include "android/glue_host.h"

#include "cache/cache.h"
#include "gl/gfx_engine_skia.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "jni/jni_bridge.h"
#include "jni/jni_host.h"
#include "jni/jni_services.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "widget/widget_protocol.h"

#ifndef OSTEL_WIDGET_SET_DIGEST
// Applies when the build does not define the macro itself. GlueMain hands the text to the engine
// as an environment variable when it is given a cache directory.
#define OSTEL_WIDGET_SET_DIGEST "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace ostel_jni {
namespace {

namespace fs = std::filesystem;

// One row type serves both tables, so the value is 64 bits wide even where Java asks for an int.
// GetInt narrows it, so each value in kInts has to fit in 32 bits.
struct NamedConstant {
  const char* name;
  int64_t value;
};

// Names must be unique, because the search stops at the first match, while values may repeat:
// GLUE_LEFT_BUTTON and GLUE_DOWN are both 0. No row may hold -1, which is what a failed lookup
// returns. The cast on pruliUndefined makes the value negative before it widens to 64 bits, so
// getInt returns -2147483648.
constexpr NamedConstant kInts[] = {
    {"GLUE_GRAPHICS_ENGINE", 19},
    {"GLUE_GRAPHICS_ENGINE_NONE", 8},
    {"GLUE_WINDOW_WIDTH", 3},
    {"GLUE_WINDOW_HEIGHT", 4},
    {"GLUE_WINDOW_FULLSCREEN", 5},
    {"GLUE_INIT_WIDTH", 9},
    {"GLUE_INIT_HEIGHT", 10},
    {"PRULI_KEYCODE_BACK", 8200},
    {"PRULI_KEYCODE_CANCEL", 27},
    {"PRULI_KEYCODE_HOME", 0},
    {"PRULI_KEYCODE_MENU", 8192},
    {"PRULI_KEYCODE_VOLUME_UP", 3922},
    {"PRULI_KEYCODE_VOLUME_DOWN", 3924},
    {"GLUE_ORIENTATION_PORTRAIT", 1},
    {"GLUE_ORIENTATION_LANDSCAPE", 2},
    {"GLUE_DEVICE_PIXEL_SCALE", 15},
    {"GLUE_LEFT_BUTTON", 0},
    {"GLUE_DOWN", 0},
    {"GLUE_UP", 1},
    {"GLUE_MOVE", 2},
    {"GLUE_CANCEL", 5},
    {"GLUE_TOUCH_EVENT_NOT_HANDLED", 0},
    {"GLUE_TOUCH_EVENT_HANDLED", 900},
    {"GLUE_ANIMATION_DURATION_SCALE", 18},
    {"GLUE_SETTINGS_CLOCK_TYPE", 16},
    {"GLUE_CLOCK_TYPE_DEFAULT", 0},
    {"GLUE_CLOCK_TYPE_12H", 12},
    {"GLUE_CLOCK_TYPE_24H", 24},
    {"GLUE_SETTINGS_FONT_SCALE", 20},
    {"GLUE_SETTINGS_FONT_WEIGHT", 21},
    {"GLUE_SETTINGS_VOICE_OVER_ENABLED", 17},
    {"GLUE_SETTINGS_OFFLOAD_PREFETCH_ENABLED", 22},
    {"GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED", 23},
    {"GLUE_SETTINGS_DECIMAL_SEPARATOR", 24},
    {"GLUE_SETTINGS_GROUPING_SEPARATOR", 25},
    {"GLUE_DEOFFLOAD_CONTENT_VIEW", 26},
    {"GLUE_DEOFFLOAD_CONTENT_TROVE", 27},
    {"pruliLoadPhase1", 1},
    {"pruliLoadPhase2", 2},
    {"pruliUndefined", static_cast<int32_t>(0x80000000u)},
    {"MAX_ELEM_HANDLES", 1500},
    {"GLUE_AMBIENT_MODE_TRANSIT_TO_INTERACTIVE", 2},
    {"GLUE_AMBIENT_MODE_TRANSIT_TO_INTERACTIVE_TIMEOUT", 3},
    {"GLUE_AMBIENT_MODE_OFF", 5},
    {"GLUE_AMBIENT_MODE_PREOFFLOAD_END_TIMEOUT", 10},
    {"GLUE_AMBIENT_MODE_UPDATE_OFFLOADED_LAYOUT", 12},
    {"GLUE_AMBIENT_MODE_PREOFFLOAD_START", 13},
    {"GLUE_AMBIENT_MODE_PREOFFLOAD_END", 14},
    {"GLUE_AMBIENT_MODE_OFFLOAD_RESET", 15},
    {"EINVAL", 22},
    {"EPERM", 1},
    {"pruliSetDataTypeComplication", 103},
    {"pruliSetDataTypeKeyValue", 104},
    {"GLUE_OFFLOAD_STATUS_SUCCESS", 0},
    {"GLUE_OFFLOAD_STATUS_HIPOWER_ERROR", 1},
    {"GLUE_OFFLOAD_STATUS_LOPOWER_ERROR", 2},
    {"GLUE_OFFLOAD_STATUS_LOPOWER_TIMEOUT", 3},
    {"GLUE_OFFLOAD_STATUS_HIPOWER_SUSPENDED", 4},
    {"GLUE_DEOFFLOAD_STATUS_LOPOWER_TIMEOUT", 1},
    {"MAX_KEY_VALUE_DATA_PAIRS", 32},
    {"GLUE_OFFLOAD_EVENT_RENDER_SESSION_FAIL", 0},
    {"GLUE_OFFLOAD_EVENT_RENDER_SESSION_SUCCESS", 1},
    {"GLUE_OFFLOAD_EVENT_RENDER_SESSION_CLOSED", 2},
    {"GLUE_OFFLOAD_EVENT_CAPABILITIES_CHANGED", 3},
    {"GLUE_OFFLOAD_EVENT_DEOFFLOADED", 4},
    {"GLUE_OFFLOAD_EVENT_OFFLOADED", 5},
    {"GLUE_OFFLOAD_EVENT_OFFLOAD_START", 6},
    {"GLUE_OFFLOAD_EVENT_OFFLOAD_FINALIZE", 7},
    {"GLUE_OFFLOAD_EVENT_DEOFFLOAD_FINALIZE", 8},
    {"GLUE_OFFLOAD_EVENT_RENDER_SESSION_ERROR", 9},
    {"pruliFileTypeA8", 0x80008},
    {"pruliFileTypeRGBA8888", 0x208888},
    {"API_VERSION_PRULI", 1},
    {"API_VERSION_TS", 2},
    {"FIRST_CUSTOM_EVENT", 224},
    {"CUSTOM_EVENT_COUNT", 31},
    {"GLUE_OFFLOAD_SHUTDOWN", 0},
    {"GLUE_OFFLOAD_HIPOWER_ERROR", 1},
    {"GLUE_OFFLOAD_LOPOWER_ERROR", 2},
    {"GLUE_OFFLOAD_TIMEOUT_ERROR", 3},
    {"GLUE_DEOFFLOAD_HIPOWER_ERROR", 4},
    {"GLUE_DEOFFLOAD_LOPOWER_ERROR", 5},
    {"GLUE_DEOFFLOAD_TIMEOUT_ERROR", 6},
    {"GLUE_AMBIENT_MODE_TRANSIT_TO_AMBIENT", 0},
    {"GLUE_AMBIENT_MODE_TRANSIT_TO_AMBIENT_TIMEOUT", 1},
    {"GLUE_AMBIENT_MODE_TRANSIT_TO_AMBIENT_CANCEL", 6},
    {"GLUE_AMBIENT_MODE_ON", 4},
    {"GLUE_AMBIENT_MODE_REUSE_VIEW", 7},
};

// Searched by getLong alone: a name that is only in kInts fails there, and a name from this table
// fails in getInt.
constexpr NamedConstant kLongs[] = {
    {"pruliDefaultSignal", 0},      {"pruliRestartSignal", 1},   {"pruliRebuildSignal", 2},
    {"pruliReloadSignal", 3},       {"pruliRedisplaySignal", 4}, {"pruliReassembleSignal", 5},
    {"pruliResizeSignal", 6},       {"pruliChangeSignal", 7},    {"pruliAutotestSignal", 9},
    {"pruliHiPowerSignal", 10},     {"pruliLoPowerSignal", 11},  {"pruliApplicationSignal", 100},
    {"pruliApplicationElement", 2}, {"pruliSystemElement", 1},
};

// Finds a name by linear search, with the table's length deduced from the array, so adding a row
// needs no count to be updated. Failure is -1 in each case, and a null or unknown name is also
// logged. For example, "pruliReloadSignal" in kLongs gives 3.
template <size_t N>
int64_t LookUp(JNIEnv* env, jstring name, const NamedConstant (&table)[N]) {
  if (env == nullptr) return PRULI_REPORT(kPruliInvalid), -1;
  if (name == nullptr) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid argument", nullptr);
    return -1;
  }
  // A null result means the VM could not supply the characters and has left an exception pending,
  // so nothing more is logged here.
  const char* chars = env->GetStringUTFChars(name, nullptr);
  if (chars == nullptr) return -1;
  int64_t value = -1;
  bool found = false;
  for (const NamedConstant& row : table) {
    if (strcmp(row.name, chars) == 0) {
      value = row.value;
      found = true;
      break;
    }
  }
  // Has to come before the release, because the unknown name itself goes into the log message.
  if (!found) PRULI_LOG_ERROR(kPruliInvalid, "Invalid argument", chars);
  env->ReleaseStringUTFChars(name, chars);
  return value;
}

// This and GetLong take a jclass and need no native context, so they are registered directly and
// not through CallWrapper.
jint GetInt(JNIEnv* env, jclass, jstring name) { return static_cast<jint>(LookUp(env, name, kInts)); }
jlong GetLong(JNIEnv* env, jclass, jstring name) { return static_cast<jlong>(LookUp(env, name, kLongs)); }

// The engine of a headless, 0 x 0 window.
gluecontext* CreateEngine() {
  gluecontext* engine = glueCreate(nullptr);
  if (engine == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  // The engine starts without a surface. OnSurfaceCreated turns headless mode off, and
  // OnSurfaceDestroyed turns it on again.
  glueSetHeadless(engine, 1);
  glueSetInitialSize(engine, 0, 0);
  glueSetWindowSize(engine, 0, 0);
  return engine;
}

// Builds the engine, then the context around it, and only then publishes the context. Each failure
// path returns before the Java field is written, so the object keeps whatever value it had. The
// unnamed context parameter is ignored, as this call is what makes the context.
void OnCreate(JNIEnv* env, jobject object, NativeContext*) {
  BridgeGlobals& g = Globals();
  if (android::base::GetProperty("ro.build.type", "") == "user") g.default_log_priority = 4;
  gluecontext* engine = CreateEngine();
  if (engine == nullptr) return;
  // The lock is tried only if the mutex was initialised. If either step fails the lock is not
  // held, so the engine is deleted without an unlock.
  if (glueInitMultithreadingMutex(engine) != 0 || glueLockMultithreadingMutex(engine) != 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid context", nullptr, nullptr);
    glueDelete(engine);
    return;
  }
  // The nothrow form turns lack of memory into a null that can be handled here. The mutex is held
  // by now, so this path must unlock before it deletes the engine.
  auto* context = new (std::nothrow) NativeContext;
  if (context == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    glueUnlockMultithreadingMutex(engine);
    glueDelete(engine);
    return;
  }
  // The engine and state are filled in before the context becomes reachable through the globals,
  // the registry and the Java object.
  context->engine = engine;
  context->state = 1;
  g.current = context;
  RegisterContext(context);
  // Going through uintptr_t widens a 32-bit pointer without sign extension: 0xF0000000 is stored
  // as a positive long. OnDestroy resets the field to 0.
  env->SetLongField(object, g.native_context_ptr, static_cast<jlong>(reinterpret_cast<uintptr_t>(context)));
  glueUnlockMultithreadingMutex(engine);
}

// Takes down what OnCreate built, under the engine's mutex. If the lock cannot be taken it returns
// -1 and leaves the context, its references and the Java field as they were.
jint OnDestroy(JNIEnv* env, jobject object, NativeContext* context) {
  // Kept in a local because the context is deleted before the engine is.
  gluecontext* engine = context->engine;
  if (engine == nullptr || glueLockMultithreadingMutex(engine) != 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid context", nullptr, nullptr);
    return -1;
  }
  if (context->exit_code != 0) PRULI_LOG_ERROR(context->exit_code, "Exit", nullptr);
  // Sent while the context and its Java references still exist, since the steps below take them
  // away.
  glueCloseEvent(engine, Now(engine));
  // The accessibility host is removed before the global reference to its bridge is deleted.
  InstallA11yHost(context, false);
  if (context->callbacks != nullptr) env->DeleteGlobalRef(context->callbacks);
  if (context->a11y != nullptr) env->DeleteGlobalRef(context->a11y);
  context->callbacks = nullptr;
  context->a11y = nullptr;
  // Cleared before the delete, so that the Java object never holds the address of a freed context.
  env->SetLongField(object, Globals().native_context_ptr, 0);
  UnregisterContext(context);
  // Another context may have become current since this one was created, and that one must stay.
  if (Globals().current == context) Globals().current = nullptr;
  delete context;
  glueReleaseEnvironment(engine);
  // The mutex belongs to the engine, so it is released before glueDelete.
  glueUnlockMultithreadingMutex(engine);
  glueDelete(engine);
  return 0;
}

// Replaces a stored Java reference with a new global one, since the argument is a local reference
// that ends with the native call. The new reference is made before the old one is dropped, so a
// null object or a failed allocation is reported and leaves the slot unchanged. Passing null
// therefore does not unregister anything.
void KeepReference(JNIEnv* env, jobject object, jobject* slot) {
  jobject reference = object != nullptr ? env->NewGlobalRef(object) : nullptr;
  if (reference == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  if (*slot != nullptr) env->DeleteGlobalRef(*slot);
  *slot = reference;
}

// Has to be called before GlueMain, which refuses to start while the callbacks are null.
void RegisterCallbacks(JNIEnv* env, jobject, NativeContext* context, jobject callbacks) {
  KeepReference(env, callbacks, &context->callbacks);
}

void RegisterA11y(JNIEnv* env, jobject, NativeContext* context, jobject bridge) {
  KeepReference(env, bridge, &context->a11y);
  // The slot can be non-null even if this registration failed, because KeepReference leaves an
  // earlier bridge in place.
  if (context->a11y != nullptr) InstallA11yHost(context, true);
}

// Purely diagnostic: a version that cannot be read is logged as such and does not stop the
// start-up.
void LogVersions() {
  int32_t offload = 0;
  if (pruliGetOffloadVersion(nullptr, &offload) == 0) {
    console_printf("glueMain: Offload version: %d", static_cast<int>(offload));
  } else {
    console_printf("glueMain: Unable to get offload version!");
  }
  int32_t major = 0;
  int32_t minor = 0;
  if (pruliGetXmlVersion(nullptr, &major, &minor) == 0) {
    console_printf("glueMain: XML version: %d.%d", static_cast<int>(major), static_cast<int>(minor));
  } else {
    console_printf("glueMain: Unable to get XML version!");
  }
  int32_t cache = 0;
  if (pruliGetCacheFileVersion(nullptr, &cache) == 0) {
    console_printf("glueMain: Cache file version: %d", static_cast<int>(cache));
  } else {
    console_printf("glueMain: Unable to get cache file version!");
  }
}

// Starts the engine in a fixed order: cache settings, built-in widgets, glueMain, then the
// resource host. A null directory leaves compiled-markup caching off, because the directory string
// then stays as it was and the cache feature is not enabled here.
void GlueMain(JNIEnv* env, jobject, NativeContext* context, jboolean offload_enabled, jstring directory, jlong budget,
              jint api_mode) {
  if (context->engine == nullptr || context->callbacks == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  Globals().api_mode = api_mode;
  if (directory != nullptr) {
    const char* chars = env->GetStringUTFChars(directory, nullptr);
    if (chars == nullptr) return;
    // The string keeps its own copy, so the Java characters can be released at once.
    context->compiled_xml_directory = chars;
    env->ReleaseStringUTFChars(directory, chars);
    // Marks where the caller's directory ends and the digest suffix begins. No separator is added
    // later, so the directory has to end in one for file names to start with the digest:
    // "/d/cache/" has base length 9 and becomes "/d/cache/123#".
    context->base_length = context->compiled_xml_directory.size();
    // A negative budget counts as 0, so that it does not turn into a huge unsigned number. With 0,
    // any non-empty cache file is over budget and is evicted after the next write.
    context->cache_budget = budget < 0 ? 0 : static_cast<uint64_t>(budget);
    glueSetEnvironmentVariable(context->engine, "__tivro_checksum__", OSTEL_WIDGET_SET_DIGEST);
    glueEnable(context->engine, kGlueFeatureCacheFiles, 1);
  }
  // The engine's built-in widgets, before the first view is read.
  if (bind_builtin_widgets() != 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", "built-in widgets", nullptr);
    return;
  }
  // Writable arrays, because argv takes char* and not const char*. The argument count stays 2:
  // with offload enabled the second argument is an empty string and is not left out.
  char remote[] = "--remote";
  char offload[] = "--offload-disabled";
  char empty[] = "";
  char* argv[] = {remote, offload_enabled ? empty : offload, nullptr};
  glueMain(context->engine, 2, argv);
  // Asked for only after glueMain has run. Without a cache context the resource host is not
  // installed, and start-up goes on.
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(context->engine));
  if (cache != nullptr) ostel_jni::InstallResourceHost(context->engine, cache);
  LogVersions();
}

void OnSurfaceCreated(JNIEnv*, jobject, NativeContext* context) {
  int result = 0;
  // Graphics engine 8 is the table's GLUE_GRAPHICS_ENGINE_NONE. Only then is engine 0 chosen, so
  // one that is already selected is kept. Headless mode ends only if this step succeeded.
  if (glueGetGraphicsEngine(context->engine) == 8) result = glueSetGraphicsEngine(context->engine, 0);
  if (result == 0) result = glueSetHeadless(context->engine, 0);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

void OnSurfaceDestroyed(JNIEnv*, jobject, NativeContext* context) {
  // Going back to 8 is what makes the next OnSurfaceCreated select a graphics engine again.
  glueSetGraphicsEngine(context->engine, 8);
  glueSetHeadless(context->engine, 1);
}

jint GetValue(JNIEnv*, jobject, NativeContext* context, jint index) { return glueGetValue(context->engine, index); }

void SetValue(JNIEnv*, jobject, NativeContext* context, jint index, jint value) {
  int result = glueSetValue(context->engine, index, value);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

void SetFloatValue(JNIEnv*, jobject, NativeContext* context, jint index, jfloat value) {
  int result = glueSetFloatValue(context->engine, index, value);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

// The fallback is returned when the variable is unset or the name is empty. A missing engine or a
// null name gives null instead, so a caller can get null even with a non-null fallback.
jstring GetEnv(JNIEnv* env, jobject, NativeContext* context, jstring name, jstring fallback) {
  if (context->engine == nullptr) {
    PRULI_LOG_ERROR(kPruliInvalid, "Could not get glue context", nullptr);
    return nullptr;
  }
  if (name == nullptr) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid argument", nullptr);
    return nullptr;
  }
  ScopedJniUtfChars chars(env, name);
  if (chars.c_str() == nullptr) return nullptr;
  int length = static_cast<int>(strlen(chars.c_str()));
  if (length == 0) {
    PRULI_REPORT(kPruliInvalid);
    return fallback;
  }
  const char* value = glueGetEnvironmentVariable(context->engine, chars.c_str(), length);
  return value != nullptr ? env->NewStringUTF(value) : fallback;
}

jboolean HasEnv(JNIEnv* env, jobject, NativeContext* context, jstring name) {
  if (context->engine == nullptr) {
    PRULI_LOG_ERROR(kPruliInvalid, "Could not get glue context", nullptr);
    return JNI_FALSE;
  }
  ScopedJniUtfChars chars(env, name);  // a null name raises NullPointerException
  if (chars.c_str() == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return JNI_FALSE;
  }
  int length = static_cast<int>(strlen(chars.c_str()));
  if (length == 0) {
    PRULI_REPORT(kPruliInvalid);
    return JNI_FALSE;
  }
  return glueGetEnvironmentVariable(context->engine, chars.c_str(), length) != nullptr ? JNI_TRUE : JNI_FALSE;
}

// Sets a variable in the engine's environment, not the process's. Since CompiledXmlDirectory
// recomputes its digest from that environment on each call, a change made here can lead to a
// different set of cache files.
void SetEnv(JNIEnv* env, jobject, NativeContext* context, jstring name, jstring value) {
  if (name == nullptr || value == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  const char* n = env->GetStringUTFChars(name, nullptr);
  // Requested only if the name was obtained, as most JNI calls are not allowed while an exception
  // is pending. If the value fails, the name is the only one to release.
  const char* v = n != nullptr ? env->GetStringUTFChars(value, nullptr) : nullptr;
  if (n == nullptr || v == nullptr) {
    if (n != nullptr) env->ReleaseStringUTFChars(name, n);
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  if (context->engine == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Could not get glue context", nullptr, nullptr);
  } else {
    int result = glueSetEnvironmentVariable(context->engine, n, v);
    // The name is part of the report, so both strings are released after this point.
    if (result != 0) PRULI_FATAL(result, "Invalid argument", n, nullptr);
  }
  env->ReleaseStringUTFChars(value, v);
  env->ReleaseStringUTFChars(name, n);
}

void UnsetEnv(JNIEnv* env, jobject, NativeContext* context, jstring name) {
  if (name == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  if (context->engine == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Could not get glue context", nullptr, nullptr);
    return;
  }
  ScopedJniUtfChars chars(env, name);
  if (chars.c_str() == nullptr) return;
  int result = glueUnsetEnvironmentVariable(context->engine, chars.c_str());
  if (result != 0) PRULI_FATAL(result, "Invalid argument", chars.c_str(), nullptr);
}

// A print writer on a Java PrintWriter: each text becomes one println.
struct JavaPrintWriter {
  // The environment pointer belongs to the current thread and the writer is a local reference, so
  // the object may be used only during the native call that made it.
  JNIEnv* env;
  jobject writer;
  // Carries the object's own address as user data. A copied or moved object would have a sink that
  // still points at the first one, so it must stay where it was built.
  printwriter sink;
  static void Print(void* user, const char* text) {
    auto* self = static_cast<JavaPrintWriter*>(user);
    // A null text is passed on as a Java null and is not dropped.
    jstring line = text != nullptr ? self->env->NewStringUTF(text) : nullptr;
    if (text != nullptr && line == nullptr) {
      PRULI_REPORT(kPruliInvalid);
      return;
    }
    self->env->CallVoidMethod(self->writer, Globals().println, line);
    self->env->ExceptionCheck();  // a failing writer surfaces when the native returns
    // Deleted for each line, because a long dump in one native call would otherwise pile up local
    // references.
    if (line != nullptr) self->env->DeleteLocalRef(line);
  }
  JavaPrintWriter(JNIEnv* e, jobject w) : env(e), writer(w), sink{Print, this} {}
  // With no Java writer the output goes to the console writer.
  const printwriter* get() const { return writer != nullptr ? &sink : get_console_print_writer(); }
};

// Up to `limit` strings of a Java array; false when one is null (raised
// as NullPointerException) or the array is longer.
bool ReadStrings(JNIEnv* env, jobjectArray array, std::vector<std::string>* out) {
  // A null array counts as empty and succeeds. A caller that needs a limit checks the length
  // beforehand, as ShellCommand does.
  jsize count = array != nullptr ? env->GetArrayLength(array) : 0;
  for (jsize i = 0; i < count; ++i) {
    auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    if (element == nullptr) {
      ThrowNullPointer(env);
      // Strings read before the failing element stay in the output vector, so callers must not use
      // it after a false result.
      return false;
    }
    const char* chars = env->GetStringUTFChars(element, nullptr);
    if (chars == nullptr) return false;
    out->emplace_back(chars);
    env->ReleaseStringUTFChars(element, chars);
    // Releases each element's local reference inside the loop, so that their number does not grow
    // with the array.
    env->DeleteLocalRef(element);
  }
  return true;
}

// Forwards to the engine's dump callback and returns its result, or 0 when none is set. The
// arguments are read first, so a null element fails even without a callback.
jint Dump(JNIEnv* env, jobject, NativeContext* context, jobject writer, jobjectArray args) {
  if (context->engine == nullptr) return PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
  std::vector<std::string> strings;
  if (!ReadStrings(env, args, &strings)) return PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
  glue_dumpsys_func dump = glueGetDumpsysCallback(context->engine);
  if (dump == nullptr) return 0;
  // Filled only once the string vector is complete. Growing that vector moves its strings, which
  // could leave earlier c_str() pointers dangling.
  std::vector<const char*> pointers;
  for (const std::string& s : strings) pointers.push_back(s.c_str());
  JavaPrintWriter print(env, writer);
  return dump(context->engine, print.get(), static_cast<int>(pointers.size()), pointers.data());
}

void ShellCommand(JNIEnv* env, jobject, NativeContext* context, jobject writer, jstring command, jboolean flag,
                  jintArray ints, jobjectArray strings) {
  // Sizes the integer array on the stack below, so the length check must stay ahead of
  // GetIntArrayRegion: 12 integers fit, and 13 are refused before anything is copied.
  constexpr jsize kMaxArguments = 12;
  jsize int_count = ints != nullptr ? env->GetArrayLength(ints) : 0;
  jsize string_count = strings != nullptr ? env->GetArrayLength(strings) : 0;
  if (int_count > kMaxArguments || string_count > kMaxArguments) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  glue_shell_command_func handler = glueGetShellCommandCallback(context->engine);
  if (handler == nullptr) return;
  jint integers[kMaxArguments] = {};
  if (int_count > 0) env->GetIntArrayRegion(ints, 0, int_count, integers);
  std::vector<std::string> texts;
  if (!ReadStrings(env, strings, &texts)) return;
  std::vector<const char*> pointers;
  for (const std::string& s : texts) pointers.push_back(s.c_str());
  ScopedJniUtfChars chars(env, command);
  JavaPrintWriter print(env, writer);
  handler(context->engine, print.get(), chars.c_str(), flag ? 1 : 0, static_cast<int>(int_count),
          static_cast<int>(pointers.size()), reinterpret_cast<const int32_t*>(integers), pointers.data());
}

// The engine closes the application once the event in progress is done;
// the view only has to be one (its engine is the caller's).
void Exit(JNIEnv*, jobject, NativeContext* context, jlong view, jint code) {
  if (view == 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  // Lives on the stack and wraps this context's engine, so it is valid only for the duration of
  // the call.
  glueviewcontext record{context->engine};
  int result = pruliExit(&record, code);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

// Renders the window into a new RGBA hardware buffer on the GPU engine and
// hands it to Java as a HardwareBuffer.
jobject DrawSnapshot(JNIEnv* env, jobject, NativeContext* context) {
  gluecontext* engine = context->engine;
  // PRULI_FATAL yields an integer code, so the comma expression discards it and returns a null
  // object.
  if (engine == nullptr) return PRULI_FATAL(kPruliInvalid, "Could not get glue context", nullptr, nullptr), nullptr;
  auto* gfx = static_cast<gfxengine*>(glueGetGfx(engine));
  // The static_cast to GfxEngineSkia further down is valid only because of this id check.
  if (gfx == nullptr || gfx->getId() != GfxIdSkia) {
    return PRULI_FATAL(kPruliInvalid, "No graphics device available", nullptr, nullptr), nullptr;
  }
  int width = 0;
  int height = 0;
  glueGetWindowSize(engine, &width, &height);
  AHardwareBuffer_Desc desc = {static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height),
                               1,
                               AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM,
                               0x302,
                               0,
                               0,
                               0};
  AHardwareBuffer* buffer = nullptr;
  // An empty window never reaches the allocator. The size starts at 0 x 0, so a snapshot taken
  // before the window has one fails with kPruliInvalid. The check also stops a negative size,
  // since -1 would become 4294967295 in the unsigned description.
  int code = width > 0 && height > 0 ? AHardwareBuffer_allocate(&desc, &buffer) : kPruliInvalid;
  if (code != 0 || buffer == nullptr) {
    // The allocator's own code is reported if there is one; success with a null buffer is reported
    // as kPruliInvalid.
    return PRULI_FATAL(code != 0 ? code : kPruliInvalid, "Cannot allocate AHardwareBuffer", nullptr, nullptr), nullptr;
  }
  Graphics::Asset asset{};
  // Wraps the hardware buffer as a drawing target of the engine. From here on, each way out has to
  // release the buffer.
  if (static_cast<GfxEngineSkia*>(gfx)->createAndroidSurface(buffer, &asset) != 0) {
    AHardwareBuffer_release(buffer);
    return PRULI_FATAL(kPruliInvalid, "Cannot take snapshot", nullptr, nullptr), nullptr;
  }
  // The result is held back so that the asset is deleted on success and failure alike, and before
  // the buffer beneath it is released.
  int result = glueTakeSnapshot(engine, 0, 0, width, height, 0xFF000000u, 0, 0, Graphics::Asset::MakeHandle(asset));
  gfx->deleteAsset(asset);
  if (result != 0) {
    AHardwareBuffer_release(buffer);
    return PRULI_FATAL(result, "Cannot take snapshot", nullptr, nullptr), nullptr;
  }
  jobject java = AHardwareBuffer_toHardwareBuffer(env, buffer);
  // The Java object holds its own reference to the buffer, so the native one is given up whether
  // or not the conversion worked.
  AHardwareBuffer_release(buffer);
  if (java == nullptr)
    return PRULI_FATAL(kPruliInvalid, "Cannot create Java HardwareBuffer", nullptr, nullptr), nullptr;
  return java;
}

// The masks of the three plane functions belong together: 0x1FFF sets bits 0 to 12, 0x10 is bit 4
// alone, and 0x1FEF is 0x1FFF without that bit. A change to one has to be carried into the others.
void ShowOnlySnapshotPlane(JNIEnv*, jobject, NativeContext* context) { glueSetDrawPlanes(context->engine, 0x10); }
void ShowAllExceptSnapshotPlane(JNIEnv*, jobject, NativeContext* context) {
  glueSetDrawPlanes(context->engine, 0x1FEF);
}
void ShowAllPlanes(JNIEnv*, jobject, NativeContext* context) { glueSetDrawPlanes(context->engine, 0x1FFF); }

// Cuts off the digest suffix that CompiledXmlDirectory may have appended.
std::string BaseDirectory(const NativeContext* context) {
  return context->compiled_xml_directory.substr(0, context->base_length);
}

// Whether a file name begins with a decimal environment digest and "#":
// only such files are the cache's own.
bool IsCacheFileName(const std::string& name) {
  // At most ten digits are scanned, since the largest 32-bit digest, 4294967295, has ten. "123#a"
  // is accepted, while "#a", "123" and "12345678901#a" are not; in the last, the character after
  // ten digits is another digit.
  size_t digits = 0;
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits > 0 && digits < name.size() && name[digits] == '#';
}

}  // namespace

// Returns the prefix for cache file paths: the base directory followed by the digest and "#". Null
// means that caching is off or the directory could not be made. The pointer refers to the
// context's own string, so the next call can invalidate it.
const char* CompiledXmlDirectory(NativeContext* context) {
  std::string& directory = context->compiled_xml_directory;
  if (directory.empty()) return nullptr;
  // Every change of the environment is seen here: the suffix is made anew
  // from the present environment.
  directory.resize(context->base_length);
  // Needs 12 bytes at most: ten digits, the "#" and the terminator.
  char digest[16];
  snprintf(digest, sizeof(digest), "%" PRIu32 "#", glue_host_environment_digest(context->engine));
  directory += digest;
  std::string base = BaseDirectory(context);
  std::error_code error;
  // Tests the base and not the full string, because the suffix is the start of a file name and not
  // a directory. create_directories sets the error anew, so its outcome decides.
  if (!fs::exists(base, error)) {
    fs::create_directories(base, error);
    if (error) {
      console_printf("Failed to create cache directory: %.*s, error: %s", static_cast<int>(base.size()), base.c_str(),
                     error.message().c_str());
      return nullptr;
    }
  }
  return directory.c_str();
}

// Run after a cache file is written, to bring the cache back within its budget by deleting the
// files with the oldest modification times. The path is only checked for null: the whole directory
// is measured each time, so files from other digests count and can be evicted too.
int DidWriteCompiledXml(NativeContext* context, const char* path) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (context->compiled_xml_directory.empty()) return 0;
  std::string base = BaseDirectory(context);
  std::error_code error;
  if (!fs::exists(base, error)) return 0;
  struct Record {
    fs::path path;
    uint64_t size;
    fs::file_time_type time;
  };
  std::vector<Record> records;
  uint64_t total = 0;
  // Looks at the top level only and uses the error-code overloads, so nothing is thrown. An entry
  // whose type cannot be read is skipped, but a failure to read a size or time ends the scan, and
  // nothing is evicted on a partial total.
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || error) continue;
    if (!IsCacheFileName(it->path().filename().string())) continue;  // not the cache's
    uint64_t size = it->file_size(error);
    if (error) break;
    fs::file_time_type time = it->last_write_time(error);
    if (error) break;
    records.push_back({it->path(), size, time});
    total += size;
  }
  if (error) return PRULI_FATAL(error.value(), error.message().c_str(), base.c_str(), nullptr);
  console_printf("Using %llu/%llukb for cache files", static_cast<unsigned long long>(total / 1024),
                 static_cast<unsigned long long>(context->cache_budget / 1024));
  // Both figures are in bytes, and a total equal to the budget is still within it.
  if (total <= context->cache_budget) return 0;
  // Oldest first. With a budget of 100 and files of 50, 40 and 30 from oldest to newest, the total
  // is 120; removing the first leaves 70, and the loop stops.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
  for (const Record& record : records) {
    console_printf("Evicting compiled xml file: %s", record.path.c_str());
    // A file that is already gone is not an error here, and its size is still subtracted. A real
    // failure ends the eviction with the remaining files in place.
    fs::remove(record.path, error);
    if (error) return PRULI_FATAL(error.value(), error.message().c_str(), record.path.c_str(), nullptr);
    total -= record.size;
    if (total <= context->cache_budget) break;
  }
  return 0;
}

int DidReadCompiledXml(NativeContext* context, const char* path) {
  (void)context;
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  std::error_code error;
  // Marks the file as just used by moving its modification time to now. DidWriteCompiledXml sorts
  // by that time, so eviction takes the least recently used file and not simply the oldest one
  // written.
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  if (error) return PRULI_FATAL(error.value(), error.message().c_str(), path, nullptr);
  return 0;
}

const std::vector<JNINativeMethod>& LifecycleNatives() {
  // Built once, on the first call, and kept for the life of the process. Each name and signature
  // must match the Java declaration, and the signature must match the function's parameters after
  // the context: "(II)V" goes with SetValue's two jints. The extra parentheses around two-argument
  // templates keep their comma from splitting the macro's arguments.
  static const std::vector<JNINativeMethod> rows = {
      OSTEL_NATIVE("onCreateNative", "()V", (CallWrapper<OnCreate, CallKind::kCreate>::Proxy)),
      OSTEL_NATIVE("onDestroyNative", "()I", (CallWrapper<OnDestroy, CallKind::kDestroy>::Proxy)),
      OSTEL_NATIVE("registerTivroCallbacksNative", "(Lcom/norvale/android/hathwick/ostel/TivroCallbacks;)V",
                   CallWrapper<RegisterCallbacks>::Proxy),
      OSTEL_NATIVE("registerTivroA11yCallbacks", "(Lcom/norvale/android/hathwick/ostel/TivroA11yBridge;)V",
                   CallWrapper<RegisterA11y>::Proxy),
      OSTEL_NATIVE("glueMain", "(ZLjava/lang/String;JI)V", CallWrapper<GlueMain>::Proxy),
      OSTEL_NATIVE("onSurfaceCreated", "()V", CallWrapper<OnSurfaceCreated>::Proxy),
      OSTEL_NATIVE("onSurfaceDestroyed", "()V", CallWrapper<OnSurfaceDestroyed>::Proxy),
      OSTEL_NATIVE("glueGetValue", "(I)I", CallWrapper<GetValue>::Proxy),
      OSTEL_NATIVE("glueSetValue", "(II)V", CallWrapper<SetValue>::Proxy),
      OSTEL_NATIVE("glueSetFloatValue", "(IF)V", CallWrapper<SetFloatValue>::Proxy),
      OSTEL_NATIVE("getEnv", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", CallWrapper<GetEnv>::Proxy),
      OSTEL_NATIVE("hasEnv", "(Ljava/lang/String;)Z", CallWrapper<HasEnv>::Proxy),
      OSTEL_NATIVE("setEnv", "(Ljava/lang/String;Ljava/lang/String;)V", CallWrapper<SetEnv>::Proxy),
      OSTEL_NATIVE("unsetEnv", "(Ljava/lang/String;)V", CallWrapper<UnsetEnv>::Proxy),
      OSTEL_NATIVE("getInt", "(Ljava/lang/String;)I", GetInt),
      OSTEL_NATIVE("getLong", "(Ljava/lang/String;)J", GetLong),
      OSTEL_NATIVE("dump", "(Ljava/io/PrintWriter;[Ljava/lang/String;)I", CallWrapper<Dump>::Proxy),
      OSTEL_NATIVE("glueHandleShellCommand", "(Ljava/io/PrintWriter;Ljava/lang/String;Z[I[Ljava/lang/String;)V",
                   CallWrapper<ShellCommand>::Proxy),
      OSTEL_NATIVE("exit", "(JI)V", CallWrapper<Exit>::Proxy),
      OSTEL_NATIVE("glueDrawSnapshot", "()Landroid/hardware/HardwareBuffer;", CallWrapper<DrawSnapshot>::Proxy),
      OSTEL_NATIVE("showOnlySnapshotPlane", "()V", CallWrapper<ShowOnlySnapshotPlane>::Proxy),
      OSTEL_NATIVE("showAllExceptSnapshotPlane", "()V", CallWrapper<ShowAllExceptSnapshotPlane>::Proxy),
      OSTEL_NATIVE("showAllPlanes", "()V", CallWrapper<ShowAllPlanes>::Proxy),
  };
  return rows;
}

}  // namespace ostel_jni
