#pragma once

// The vibrator service's tracing: levelled spans and events with named
// fields. A span covers one scope of one thread; spans nest through the
// thread's current span. Each span carries storage that layers keep their
// own data in. Spans and events are handed to the process's stack of layers
// in order (the system trace, the Android log, the vibrator logger); the
// stack is set at start-up, before the first span, and may be replaced by a
// test. Any thread may open spans and emit events.

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace vibhal::tracing {

enum class Level : uint8_t { kTrace, kDebug, kInfo, kWarn, kError };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
const char* LevelName(Level level);

struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

// Values of any type, one per type, owned by a span for the layers.
class Extensions {
 public:
  template <typename T>
  T* Get() const {
    for (const auto& [type, value] : values_) {
      if (type == std::type_index(typeid(T))) return static_cast<T*>(value.get());
    }
    return nullptr;
  }
  template <typename T>
  T& Insert(T value) {
    auto owned = std::make_shared<T>(std::move(value));
    T& ref = *owned;
    values_.emplace_back(std::type_index(typeid(T)), std::move(owned));
    return ref;
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> values_;
};

struct SpanRecord {
  uint64_t id = 0;
  const SpanRecord* parent = nullptr;  // the span open on this thread before it
  Level level = Level::kInfo;
  std::string target;
  std::string name;
  Fields fields;
  Extensions extensions;
};

struct EventRecord {
  Level level = Level::kInfo;
  std::string target;
  std::string message;
  Fields fields;
  const SpanRecord* span = nullptr;  // the thread's current span, if any
};

// One stage of the stack. Callbacks run on the thread of the span or event.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual void OnNewSpan(SpanRecord& /*span*/) {}
  virtual void OnEnter(SpanRecord& /*span*/) {}
  virtual void OnExit(SpanRecord& /*span*/) {}
  virtual void OnClose(SpanRecord& /*span*/) {}
  virtual void OnEvent(const EventRecord& /*event*/) {}
};

using Layers = std::vector<std::shared_ptr<Layer>>;

// Replaces the stack; returns the previous one.
Layers SetLayers(Layers layers);

// A span entered for the life of the object, on the constructing thread.
class Span {
 public:
  Span(Level level, std::string target, std::string name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  const SpanRecord& record() const { return record_; }

 private:
  SpanRecord record_;
  std::shared_ptr<const Layers> layers_;
};

void Emit(Level level, std::string target, std::string message, Fields fields = {});

// The span open on this thread, or null.
const SpanRecord* CurrentSpan();

// A layer that writes each span as a system-trace section.
std::shared_ptr<Layer> MakeSystemTraceLayer();

// The fields as "name=value, name=value".
std::string FieldsText(const Fields& fields);

// The process logging facade: records go to the installed logger, or
// nowhere before one is installed.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Log(Level level, const std::string& target, const std::string& text) = 0;
};
void SetLogger(std::shared_ptr<Logger> logger);
void Log(Level level, const std::string& target, const std::string& text);

// The system-log writer: records from `lowest` up go to the Android log
// under `tag`.
std::shared_ptr<Logger> MakeAndroidLogWriter(std::string tag, Level lowest);

}  // namespace vibhal::tracing
