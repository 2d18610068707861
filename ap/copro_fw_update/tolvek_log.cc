#include "copro_fw_update/tolvek_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<int> g_level{2};

std::mutex& TagMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& Tag() {
  static std::string tag = "TolvekDaemon";
  return tag;
}

int Priority(int level) {
  switch (level) {
    case kTolvekLogError:
      return ANDROID_LOG_ERROR;
    case kTolvekLogInfo:
      return ANDROID_LOG_INFO;
    case kTolvekLogDebug:
      return ANDROID_LOG_DEBUG;
    default:
      return ANDROID_LOG_VERBOSE;
  }
}

}  // namespace

int tolvek_deamon_log::get_level() { return g_level.load(); }
void tolvek_deamon_log::set_level(int level) { g_level.store(level); }

std::string tolvek_deamon_log::get_tag() {
  std::lock_guard<std::mutex> guard(TagMutex());
  return Tag();
}

void tolvek_deamon_log::set_tag(const std::string& tag) {
  std::lock_guard<std::mutex> guard(TagMutex());
  Tag() = tag;
}

void tolvek_deamon_log::write(int level, const char* function, int line, const char* format, ...) {
  if (get_level() < level) return;
  char text[1024];
  const int prefix = std::snprintf(text, sizeof(text), "%s:%d, ", function, line);
  if (prefix < 0) return;
  const size_t used =
      static_cast<size_t>(prefix) < sizeof(text) ? static_cast<size_t>(prefix) : sizeof(text) - 1;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof(text) - used, format, args);
  va_end(args);
  const std::string tag = get_tag();
  __android_log_write(Priority(level), tag.c_str(), text);
}
