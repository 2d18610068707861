// health_tool: asks the health service (IHealthServices) what a person on
// the watch would ask of it. The commands run in the order given, in one
// process, so that the data updates of the tracking it starts reach it:
//
//   health_tool capabilities
//   health_tool subscribe start HEART_RATE_BPM --latency-ms 1000 wait 30 stop HEART_RATE_BPM
//
// Each data update is printed as one line:
//   update <metric> value=<value> time_ns=<event time> accuracy=<n> at_ms=<arrival>
// after a line "batch <count> at_ms=<arrival>" for each delivery, where the
// arrival is the watch's boot clock in milliseconds. The nighttime SpO2
// records an update carries follow it, one a line (nighttime_spo2_records.h). A failed request is
// reported with the service's error by name and ends the tool with 1; bad
// arguments end it with 2 before anything is asked.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <time.h>
#include <unistd.h>

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "breathing_quality_record.h"
#include "health_service/goals.h"
#include "health_service/sensor_data_type.h"
#include "nighttime_spo2_records.h"
#include "tool_support/numbers.h"

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;
namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

namespace {

// The name the service manager is asked for, interface and instance parted by a slash; main names
// it again when the wait runs out.
constexpr char kInstance[] = "vendor.norvale_hathwick.healthservices.IHealthServices/default";

// Goes to the standard output for --help and to the standard error after a bad line. Nothing ties
// the text to the code, so a change to the words Parse accepts or to a default (120 s, RUNNING)
// has to be made here as well.
constexpr char kUsage[] =
    "usage: health_tool [--wait-s SECONDS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
    "Asks the health service; the commands run in order in one process.\n"
    "  capabilities                 the supported metrics, one per line\n"
    "  subscribe                    become the data listener: each data update is printed\n"
    "                               as 'update <metric> value=<v> time_ns=<t> accuracy=<a>\n"
    "                               at_ms=<arrival>' after 'batch <count> at_ms=<arrival>';\n"
    "                               nighttime SpO2 records follow their update as\n"
    "                               'spo2_minute ...' and 'spo2_summary ...' lines, a\n"
    "                               breathing-quality output as 'breathing_quality\n"
    "                               score=<s> sleep=<0|1> signal_quality=<0|1>'\n"
    "  start METRIC [--latency-ms MS] [--exercise TYPE] [--gps]\n"
    "                               track METRIC (exercise RUNNING unless given; NONE\n"
    "                               tracks it all day), reported at most MS late (0)\n"
    "  pause METRIC | resume METRIC | stop METRIC\n"
    "  flush METRIC                 deliver what is batched now\n"
    "  goal METRIC VALUE [--id N] [--at-or-below]\n"
    "                               a goal on METRIC reached at VALUE\n"
    "  wait SECONDS                 keep listening for SECONDS\n"
    "  listen                       keep listening until ended\n"
    "METRIC and TYPE are the interface's names (HEART_RATE_BPM, RUNNING, ...); a device-\n"
    "private METRIC is named as the nanoapps name it (OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2).\n"
    "--wait-s: how long to wait for the service to appear (default 120).\n";

// CLOCK_BOOTTIME goes on counting while the watch is suspended, so arrivals on either side of a
// sleep can be subtracted. The seconds are widened before the multiplication, and the nanoseconds
// are cut, not rounded: 12 s and 345678901 ns give 12345.
int64_t BootMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Guards the standard output between the main thread and the binder threads that call the
// Listener. It is not recursive: code that already holds it must call std::printf itself, since
// Print would lock it a second time.
std::mutex g_print;

// Prints under the lock and flushes at once, so that a reader behind a pipe, where stdout is fully
// buffered, sees the line when it happens. The arguments go straight to printf: a string must be
// given as c_str(), a 64-bit number cast to match %lld.
template <typename... Args>
void Print(const char* format, Args... args) {
  std::lock_guard lock(g_print);
  std::printf(format, args...);
  std::fflush(stdout);
}

// Declared ahead because ExceptionText, just below, calls it.
std::string ExceptionName(int32_t code);

// "EX_ILLEGAL_ARGUMENT (-3)": the name with its number.
std::string ExceptionText(int32_t code) {
  return ExceptionName(code) + " (" + std::to_string(code) + ")";
}

// Codes not listed here, EX_NONE among them, share the word "exception"; the number ExceptionText
// adds still tells them apart. main asks only for a status that is not ok.
std::string ExceptionName(int32_t code) {
  switch (code) {
    case EX_SECURITY:
      return "EX_SECURITY";
    case EX_BAD_PARCELABLE:
      return "EX_BAD_PARCELABLE";
    case EX_ILLEGAL_ARGUMENT:
      return "EX_ILLEGAL_ARGUMENT";
    case EX_NULL_POINTER:
      return "EX_NULL_POINTER";
    case EX_ILLEGAL_STATE:
      return "EX_ILLEGAL_STATE";
    case EX_NETWORK_MAIN_THREAD:
      return "EX_NETWORK_MAIN_THREAD";
    case EX_UNSUPPORTED_OPERATION:
      return "EX_UNSUPPORTED_OPERATION";
    case EX_SERVICE_SPECIFIC:
      return "EX_SERVICE_SPECIFIC";
    case EX_PARCELABLE:
      return "EX_PARCELABLE";
    case EX_TRANSACTION_FAILED:
      return "EX_TRANSACTION_FAILED";
    default:
      return "exception";
  }
}

// Output and ParseMetric's table both take their names from here, so a named metric that
// capabilities prints can be typed back as it stands.
std::string MetricName(hs::DataType type) {
  return ::vendor::norvale_hathwick::healthservices::implementation::GetDataTypeName(type);
}

// The interface's names, looked up among the values the enumerations name,
// and the device-private metric data types by their own names.
std::optional<hs::DataType> ParseMetric(const std::string& name) {
  // Built once, at the first metric of the line, by asking MetricName for every number from 0 up
  // to the device-private base, that one included; later look-ups only search the map.
  static const std::map<std::string, hs::DataType> names = [] {
    std::map<std::string, hs::DataType> m;
    for (int32_t v = 0; v <= static_cast<int32_t>(hs::DataType::DEVICE_PRIVATE_HEALTH_EVENT_BASE);
         ++v) {
      const std::string text = MetricName(static_cast<hs::DataType>(v));
      // A value without a name comes back as its own number and is left out. Without this test a
      // bare number such as 65538 would be taken for a metric instead of being refused as unknown.
      if (text != std::to_string(v)) m.emplace(text, static_cast<hs::DataType>(v));
    }
    return m;
  }();
  auto found = names.find(name);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// Tries the values from 0 to MULTI_SEGMENT in turn and compares the generated names exactly, case
// included. A type numbered above MULTI_SEGMENT would not be found until the bound is moved.
std::optional<hs::ExerciseType> ParseExercise(const std::string& name) {
  for (int32_t v = 0; v <= static_cast<int32_t>(hs::ExerciseType::MULTI_SEGMENT); ++v) {
    if (hs::toString(static_cast<hs::ExerciseType>(v)) == name) {
      return static_cast<hs::ExerciseType>(v);
    }
  }
  return std::nullopt;
}

// Seconds to wait for the service or to listen: at most 2^31 - 1, which a
// wait on the steady clock's nanoseconds still holds.
std::optional<int32_t> ParseSeconds(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // A missing word and an unreadable one both give nothing, so callers need one check only. The
  // upper bound is about 2.1e18 ns, which leaves room in the 9.2e18 of a signed 64-bit count when
  // main adds it to the present time.
  return tool_support::ParseWhole<int32_t>(*text, 0, INT32_MAX);
}

// Tells whether a goal on the metric takes an int threshold. A metric with no expected kind counts
// as float. ParseGoalValue, Parse's error text and BuildGoal all ask here, so the value read, the
// message and the value sent agree on the kind.
bool CountedGoal(hs::DataType metric) {
  using Tag = hs::DataTypeGoal::ThresholdValue::Tag;
  return impl::GetExpectedGoalThresholdTag(metric).value_or(Tag::floatValue) == Tag::intValue;
}

// A goal's threshold as the metric's threshold holds it: a whole number of
// 32 bits for a counted metric (steps), a finite float for the others.
std::optional<double> ParseGoalValue(hs::DataType metric, const std::string& text) {
  if (CountedGoal(metric)) {
    const std::optional<int32_t> whole = tool_support::ParseWhole<int32_t>(text, 0, INT32_MAX);
    if (!whole) return std::nullopt;
    return *whole;
  }
  // The bounds are those of float although the result is a double, so BuildGoal's cast to float
  // stays in range. Negative values are allowed here, unlike for a counted metric.
  return tool_support::ParseDecimal(text, -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::max());
}

// Turns each kind of value into one word without spaces, which keeps the update line easy to
// split: 72 stays "72", 72.5 becomes "72.500", and a byte value shows only its length, for example
// "33-bytes".
std::string ValueText(const hs::MetricValue& value) {
  switch (value.getTag()) {
    case hs::MetricValue::Tag::intValue:
      return std::to_string(value.get<hs::MetricValue::Tag::intValue>());
    case hs::MetricValue::Tag::floatValue: {
      char text[32];
      std::snprintf(text, sizeof(text), "%.3f", value.get<hs::MetricValue::Tag::floatValue>());
      return text;
    }
    case hs::MetricValue::Tag::byteValue:
      return std::to_string(value.get<hs::MetricValue::Tag::byteValue>().size()) + "-bytes";
  }
  return "?";
}

// The nighttime SpO2 nanoapp's minute records and summaries in an update's
// bytes, one a line (g_print held).
void PrintSpo2Records(const std::vector<uint8_t>& bytes) {
  std::string error;
  const auto records =
      vek::health_tool::DecodeSpo2Records(std::string(bytes.begin(), bytes.end()), &error);
  if (!records) {
    std::printf("spo2_records refused: %s\n", error.c_str());
    return;
  }
  for (const std::string& line : vek::health_tool::Spo2RecordLines(*records)) {
    std::printf("%s\n", line.c_str());
  }
}

// The breathing-quality nanoapp's output in an update's bytes (g_print held).
void PrintBreathingQuality(const std::vector<uint8_t>& bytes) {
  std::string error;
  const auto record =
      vek::health_tool::DecodeBreathingQuality(std::string(bytes.begin(), bytes.end()), &error);
  if (!record) {
    std::printf("breathing_quality refused: %s\n", error.c_str());
    return;
  }
  std::printf("%s\n", vek::health_tool::BreathingQualityLine(*record).c_str());
}

// The object that subscribe hands to the service. Its methods run on binder threads while main
// sleeps or sends the next command, and they share nothing with main but the output and its lock.
// Every call is answered with ok, also those whose content is not printed.
class Listener : public hs::BnHealthServicesCallback {
 public:
  ndk::ScopedAStatus onAvailabilityUpdates(const std::vector<hs::AvailabilityUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    // Taken before the lock, so that waiting for another thread's print does not make the batch
    // look late. All lines of the batch carry this one time.
    const int64_t at = BootMs();
    // Held until the whole batch is out, so no other line falls between "batch 3" and the three
    // updates and decoded records that belong to it.
    std::lock_guard lock(g_print);
    std::printf("batch %zu at_ms=%lld\n", updates.size(), static_cast<long long>(at));
    for (const hs::DataUpdate& u : updates) {
      if (u.getTag() == hs::DataUpdate::Tag::metricData) {
        const hs::MetricData& m = u.get<hs::DataUpdate::Tag::metricData>();
        std::printf("update %s value=%s time_ns=%lld accuracy=%d at_ms=%lld\n",
                    MetricName(m.dataType).c_str(), ValueText(m.value).c_str(),
                    static_cast<long long>(m.elapsedTimeSinceBootNanos), m.accuracy,
                    static_cast<long long>(at));
        // The device-private types are compared as plain integers. The tag is tested as well
        // because get<byteValue>() on a union that holds another kind ends the process with an
        // assertion.
        if (static_cast<int32_t>(m.dataType) == impl::OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2 &&
            m.value.getTag() == hs::MetricValue::Tag::byteValue) {
          PrintSpo2Records(m.value.get<hs::MetricValue::Tag::byteValue>());
        }
        if (static_cast<int32_t>(m.dataType) ==
                impl::OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS &&
            m.value.getTag() == hs::MetricValue::Tag::byteValue) {
          PrintBreathingQuality(m.value.get<hs::MetricValue::Tag::byteValue>());
        }
      } else {
        // An update that is not a metric value is printed whole in the generated text form, so it
        // still counts towards the number in the batch line.
        std::printf("update %s at_ms=%lld\n", u.toString().c_str(), static_cast<long long>(at));
      }
    }
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t id) override {
    Print("flush %d completed at_ms=%lld\n", id, static_cast<long long>(BootMs()));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onGoalsAchieved(const std::vector<hs::AchievedGoal>& goals) override {
    // The lock is taken anew for each goal, so lines from other threads may come between two goals
    // of the same call.
    for (const hs::AchievedGoal& g : goals) Print("goal %s\n", g.toString().c_str());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<hs::AggregationConfigWithStartInfo>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onLargeDataUpdates(const std::vector<hs::LargeDataUpdate>& updates) override {
    // Only the number of updates is shown; their content is not read.
    Print("large data updates %zu at_ms=%lld\n", updates.size(), static_cast<long long>(BootMs()));
    return ndk::ScopedAStatus::ok();
  }
};

// One command of the line, checked before anything is asked.
struct Command {
  std::string name;
  // Empty for the commands that take no metric. Parse refuses the others when it is missing or
  // unknown, so main and BuildGoal may read it without a check of their own for those.
  std::optional<hs::DataType> metric;
  // Filled and read for start only.
  hs::TrackingConfig tracking;
  double seconds = 0;
  double goal_value = 0;  // whole for a counted metric
  // Used when --id is not given, so two goals on one line without it carry the same id.
  int32_t goal_id = 1;
  bool at_or_below = false;
};

struct Parsed {
  std::vector<Command> commands;
  // A setting of the whole run, not of the commands after it: main reads it once, before the first
  // command.
  int wait_s = 120;
  std::string error;  // empty when the line is good
};

// Reads the line from left to right into commands and stops at the first mistake. Commands read
// before the mistake may still be in the result, but main runs none of them once error is set:
// "capabilities stop 20482" does not list the metrics first.
Parsed Parse(int argc, char** argv) {
  Parsed p;
  // Keeps the first message and returns a copy of p, which lets each check leave Parse with a
  // single return.
  auto fail = [&p](std::string text) {
    if (p.error.empty()) p.error = std::move(text);
    return p;
  };
  int i = 1;
  // Takes the next word, whatever it looks like, and moves i past it; at the end of the line it
  // gives nothing and leaves i alone. The option loops below share the same i.
  auto next = [&](const char* what) -> std::optional<std::string> {
    if (i >= argc) return std::nullopt;
    (void)what;
    return std::string(argv[i++]);
  };
  while (i < argc) {
    const std::string word = argv[i++];
    Command c;
    c.name = word;
    // Accepted wherever a command may begin, also after the last one; the last value given counts.
    // It adds no command, so on its own it still ends in "no command".
    if (word == "--wait-s") {
      const std::optional<int32_t> n = ParseSeconds(next("seconds"));
      if (!n) return fail("--wait-s needs a number of seconds, 0 to 2147483647");
      p.wait_s = *n;
      continue;
    }
    if (word == "capabilities" || word == "subscribe" || word == "listen") {
      p.commands.push_back(c);
      continue;
    }
    if (word == "wait") {
      const std::optional<int32_t> n = ParseSeconds(next("seconds"));
      if (!n) return fail("wait needs a number of seconds, 0 to 2147483647");
      c.seconds = *n;
      p.commands.push_back(c);
      continue;
    }
    if (word != "start" && word != "pause" && word != "resume" && word != "stop" &&
        word != "flush" && word != "goal") {
      return fail("unknown command " + word + " (see --help)");
    }
    auto metric = next("metric");
    if (!metric) return fail(word + " needs a metric");
    c.metric = ParseMetric(*metric);
    if (!c.metric)
      return fail("unknown metric " + *metric + " (the interface's names, e.g. HEART_RATE_BPM)");
    if (word == "start") {
      c.tracking.exerciseType = hs::ExerciseType::RUNNING;
      // Only words that begin with "--" belong to start; the first other word begins the next
      // command. In "start HEART_RATE_BPM --latency-ms 1000 wait 30" the loop takes the option
      // with its 1000 and leaves "wait". A --wait-s placed here is refused as an unknown option of
      // start.
      while (i < argc && std::string(argv[i]).rfind("--", 0) == 0) {
        const std::string option = argv[i++];
        if (option == "--gps") {
          c.tracking.useGps = true;
        } else if (option == "--latency-ms") {
          auto v = next("latency");
          // Read as 64 bits, wider than the field, so that -1 and 3000000000 are understood as
          // numbers and get messages of their own. The range checks that follow are what make the
          // cast to 32 bits lossless.
          auto n = v ? tool_support::ParseWhole<int64_t>(*v, INT64_MIN, INT64_MAX) : std::nullopt;
          if (!n) return fail("--latency-ms needs a number of milliseconds");
          if (*n < 0) {
            return fail("negative latency " + std::to_string(*n) +
                        " ms: the latency is 0 (each value as it comes) or more milliseconds");
          }
          if (*n > INT32_MAX) return fail("latency " + std::to_string(*n) + " ms is too long");
          c.tracking.maxReportLatencyMs = static_cast<int32_t>(*n);
        } else if (option == "--exercise") {
          auto v = next("exercise");
          auto e = v ? ParseExercise(*v) : std::nullopt;
          if (!e) return fail("unknown exercise type " + (v ? *v : std::string()));
          c.tracking.exerciseType = *e;
        } else {
          return fail("unknown option " + option + " of start");
        }
      }
    } else if (word == "goal") {
      auto v = next("value");
      if (!v) return fail("goal needs a metric and a value");
      // The metric must be known before this point, since it decides whether "72.5" is a good
      // value or a refused one.
      const std::optional<double> value = ParseGoalValue(*c.metric, *v);
      if (!value) {
        return fail("goal " + *metric + " " + *v + ": the value is not a " +
                    (CountedGoal(*c.metric) ? "whole number from 0 to 2147483647"
                                            : "finite number a float holds"));
      }
      // A double holds every 32-bit whole number exactly, so one field serves both kinds and a
      // counted goal comes back unchanged in BuildGoal.
      c.goal_value = *value;
      while (i < argc && std::string(argv[i]).rfind("--", 0) == 0) {
        const std::string option = argv[i++];
        if (option == "--at-or-below") {
          c.at_or_below = true;
        } else if (option == "--id") {
          auto idv = next("id");
          auto n = idv ? tool_support::ParseWhole<int32_t>(*idv, 0, INT32_MAX) : std::nullopt;
          if (!n) return fail("--id needs a goal id, 0 to 2147483647");
          c.goal_id = *n;
        } else {
          return fail("unknown option " + option + " of goal");
        }
      }
    }
    p.commands.push_back(c);
  }
  if (p.commands.empty()) return fail("no command (see --help)");
  return p;
}

// Expects a command that Parse accepted as a goal: the metric is set and the value was read by the
// same CountedGoal rule that picks the union member below.
hs::DataTypeGoal BuildGoal(const Command& c) {
  hs::DataTypeGoal goal;
  goal.dataType = *c.metric;
  goal.id = c.goal_id;
  // The threshold's kind is the metric's; a goal reached from below is the
  // comparison flag's 0.
  goal.isGreaterThanOrEqual = c.at_or_below;
  using Tag = hs::DataTypeGoal::ThresholdValue::Tag;
  if (CountedGoal(*c.metric)) {
    goal.thresholdValue.set<Tag::intValue>(static_cast<int32_t>(c.goal_value));
  } else {
    goal.thresholdValue.set<Tag::floatValue>(static_cast<float>(c.goal_value));
  }
  return goal;
}

}  // namespace

int main(int argc, char** argv) {
  // Looks through the whole line before Parse does, so --help wins over any mistake beside it and
  // ends the tool with 0.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Parsed parsed = Parse(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "health_tool: %s\n%s", parsed.error.c_str(), kUsage);
    return 2;
  }

  // Started before the first request, because main itself never serves binder calls: it is either
  // sending a command or asleep in wait or listen.
  ABinderProcess_startThreadPool();  // the listener's calls arrive here
  std::shared_ptr<hs::IHealthServices> service;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(parsed.wait_s);
  for (;;) {
    // checkService answers at once, with null when the name is not registered, so the loop and not
    // binder decides how long to wait. SpAIBinder takes over the reference that the call returns.
    service =
        hs::IHealthServices::fromBinder(ndk::SpAIBinder(AServiceManager_checkService(kInstance)));
    // The deadline is tested after the look-up, so --wait-s 0 still asks once. The steady clock
    // keeps a change of the wall clock from stretching or cutting the wait.
    if (service != nullptr || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (service == nullptr) {
    std::fprintf(stderr, "health_tool: the health service (%s) did not appear within %d s\n",
                 kInstance, parsed.wait_s);
    return 1;
  }

  // Lives outside the loop so that the listener stays alive from subscribe through the commands
  // after it; a second subscribe puts a new one in its place.
  std::shared_ptr<Listener> listener;
  // Raised before each use, so flushes are numbered 1, 2 and so on in the order of the line.
  int32_t flush_id = 0;
  for (const Command& c : parsed.commands) {
    // Starts as ok because wait sends no request and still passes the check after the chain.
    ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
    // The requests take a list of metrics; the tool always names one at a time.
    const std::vector<hs::DataType> types =
        c.metric ? std::vector<hs::DataType>{*c.metric} : std::vector<hs::DataType>{};
    if (c.name == "capabilities") {
      std::vector<hs::DataType> metrics;
      status = service->getSupportedMetrics(&metrics);
      if (status.isOk()) {
        for (hs::DataType t : metrics) Print("%s\n", MetricName(t).c_str());
      }
    } else if (c.name == "subscribe") {
      listener = ndk::SharedRefBase::make<Listener>();
      status = service->setDataListener(listener);
    } else if (c.name == "start") {
      status = service->startTracking(c.tracking, types, {}, false);
    } else if (c.name == "pause") {
      status = service->pauseTracking(types);
    } else if (c.name == "resume") {
      status = service->resumeTracking(types);
    } else if (c.name == "stop") {
      status = service->stopTracking(types);
    } else if (c.name == "flush") {
      status = service->flush(++flush_id, types);
    } else if (c.name == "goal") {
      status = service->addGoal(BuildGoal(c));
    } else if (c.name == "wait") {
      std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    } else if (c.name == "listen") {
      // Never returns: the tool runs until it is ended from outside, and commands written after
      // listen are not reached.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The first refusal ends the run and the remaining commands are not sent, a stop among them.
    if (!status.isOk()) {
      std::fprintf(stderr, "health_tool: %s%s%s refused: %s\n", c.name.c_str(), c.metric ? " " : "",
                   c.metric ? MetricName(*c.metric).c_str() : "",
                   ExceptionText(status.getExceptionCode()).c_str());
      return 1;
    }
    // capabilities has printed its list and wait has asked for nothing, so neither gets an "ok"
    // line. The others do, timed on the same clock as the batches, so the delay from a start to
    // its first delivery can be read off the output.
    if (c.name != "capabilities" && c.name != "wait") {
      Print("%s%s%s ok at_ms=%lld\n", c.name.c_str(), c.metric ? " " : "",
            c.metric ? MetricName(*c.metric).c_str() : "", static_cast<long long>(BootMs()));
    }
  }
  return 0;
}
