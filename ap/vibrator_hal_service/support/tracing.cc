/*
 * Holds two process-wide settings, the list of tracing layers and the plain-text logger, each a
 * shared pointer behind its own mutex. A span keeps the layer list that was in force when it
 * opened and calls the layers without the lock. A thread-local pointer to the innermost open span
 * gives new spans and events their parent, so spans must close on the thread that opened them, in
 * reverse order of opening.
 */
#include "vibhal/tracing.h"

#include <android/log.h>
#include <android/trace.h>

#include <atomic>
#include <mutex>

namespace vibhal::tracing {
namespace {

std::mutex layers_lock;
std::shared_ptr<const Layers> layers = std::make_shared<const Layers>();
// Relaxed increments suffice, as the counter only has to give distinct ids and orders no other
// memory.
std::atomic<uint64_t> next_span_id{1};
thread_local const SpanRecord* current_span = nullptr;

std::shared_ptr<const Layers> CurrentLayers() {
  std::lock_guard<std::mutex> hold(layers_lock);
  return layers;
}

class SystemTraceLayer : public Layer {
 public:
  void OnEnter(SpanRecord& span) override { ATrace_beginSection(span.name.c_str()); }
  void OnExit(SpanRecord& /*span*/) override { ATrace_endSection(); }
};

class AndroidLogWriter : public Logger {
 public:
  AndroidLogWriter(std::string tag, Level lowest) : tag_(std::move(tag)), lowest_(lowest) {}
  void Log(Level level, const std::string& /*target*/, const std::string& text) override {
    if (level < lowest_) return;
    // The level's number is the index, so the entries must stand in the numeric order of Level.
    static constexpr int kPriorities[] = {ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_INFO,
                                          ANDROID_LOG_WARN, ANDROID_LOG_ERROR};
    __android_log_write(kPriorities[static_cast<int>(level)], tag_.c_str(), text.c_str());
  }

 private:
  std::string tag_;
  Level lowest_;
};

std::mutex logger_lock;
std::shared_ptr<Logger> logger;

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "?";
}

Layers SetLayers(Layers replacement) {
  auto fresh = std::make_shared<const Layers>(std::move(replacement));
  std::lock_guard<std::mutex> hold(layers_lock);
  // Copied, not moved out: the old list is const and open spans may still share it.
  Layers previous = *layers;
  layers = std::move(fresh);
  return previous;
}

Span::Span(Level level, std::string target, std::string name, Fields fields)
    : layers_(CurrentLayers()) {
  record_.id = next_span_id.fetch_add(1, std::memory_order_relaxed);
  record_.parent = current_span;
  record_.level = level;
  record_.target = std::move(target);
  record_.name = std::move(name);
  record_.fields = std::move(fields);
  // During OnNewSpan, CurrentSpan() is still the parent; from OnEnter on it is this span.
  for (const auto& layer : *layers_) layer->OnNewSpan(record_);
  current_span = &record_;
  for (const auto& layer : *layers_) layer->OnEnter(record_);
}

Span::~Span() {
  // Unwinds the list captured at construction, so a layer that saw the enter also sees the exit,
  // even if SetLayers ran in between.
  for (auto it = layers_->rbegin(); it != layers_->rend(); ++it) (*it)->OnExit(record_);
  current_span = record_.parent;
  for (auto it = layers_->rbegin(); it != layers_->rend(); ++it) (*it)->OnClose(record_);
}

void Emit(Level level, std::string target, std::string message, Fields fields) {
  EventRecord event{level, std::move(target), std::move(message), std::move(fields), current_span};
  for (const auto& layer : *CurrentLayers()) layer->OnEvent(event);
}

const SpanRecord* CurrentSpan() { return current_span; }

std::shared_ptr<Layer> MakeSystemTraceLayer() { return std::make_shared<SystemTraceLayer>(); }

std::string FieldsText(const Fields& fields) {
  std::string text;
  for (const Field& field : fields) {
    if (!text.empty()) text += ", ";
    text += field.name;
    text += '=';
    text += field.value;
  }
  return text;
}

void SetLogger(std::shared_ptr<Logger> replacement) {
  std::lock_guard<std::mutex> hold(logger_lock);
  logger = std::move(replacement);
}

void Log(Level level, const std::string& target, const std::string& text) {
  std::shared_ptr<Logger> current;
  {
    std::lock_guard<std::mutex> hold(logger_lock);
    current = logger;
  }
  // Called without the lock, so a slow logger does not hold up SetLogger; the local pointer keeps
  // it alive meanwhile.
  if (current) current->Log(level, target, text);
}

std::shared_ptr<Logger> MakeAndroidLogWriter(std::string tag, Level lowest) {
  return std::make_shared<AndroidLogWriter>(std::move(tag), lowest);
}

}  // namespace vibhal::tracing
