/*
 * Runs one command from a command line against the MCU's sensor framework and gives back the exit
 * status. RunCommand strips a leading channel option, checks the command and most of its
 * arguments, and only then opens the channel. The command functions borrow the client, print
 * results and request errors to out, and return 0 or a failure code, while usage errors go to err.
 * Sampling is the one command function here with a callback: its handler and the main flow share
 * counters and the output stream under one mutex.
 */
#include "vud_tool/commands.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "tool_support/numbers.h"
#include "vud_tool/bandwidth.h"
#include "vud_tool/channel_client.h"

namespace vek::vud_tool {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vud_tool [--channel N] servers | sensors | registry-get PATH |\n"
    "       registry-set PATH NAME=VALUE... | sync-time |\n"
    "       sample [--sensor NAME|HANDLE] --rate HZ [--seconds S] [--latency-ms L] |\n"
    "       bandwidth [--count N] [--size B] [--series to,from,loop]\n"
    "  HZ 1e-9 to 1e9, S 0 to 86400, L 0 to 86400000, N 1 to 1000000, B 0 to 1000000\n";

// --help: the usage and what each command does.
const char kHelp[] =
    "A client of the MCU's sensor framework over one of its link channels.\n"
    "  servers         the framework's servers with an identifier and their handles,\n"
    "                  then the sensors\n"
    "  sensors         each sensor: handle, name, type, vendor\n"
    "  registry-get PATH\n"
    "                  a registry node's properties and children\n"
    "  registry-set PATH NAME=VALUE...\n"
    "                  sets properties; \"registry-set / loaded=1\" tells the MCU its\n"
    "                  registry is complete\n"
    "  sync-time       gives the MCU's time manager a sync point: this host's boot\n"
    "                  clock against the MCU's time\n"
    "  sample          starts sampling (default: the accelerometer), prints every\n"
    "                  batch until the samples span S seconds (default 2), stops;\n"
    "                  then the mean of each axis over the samples received\n"
    "  bandwidth       the test server's transport bandwidth test (default 1000\n"
    "                  messages of 200 bytes to the MCU, from it and through its\n"
    "                  loopback)\n"
    "  --channel N     the framework's link channel (1-15, default 1), node\n"
    "                  \"/dev/pellak\" or \"/dev/pellak_vudN\" under VEK_SIM_ROOT\n"
    "Errors are printed by name and number (\"Timeout (16)\"). Exit status 0 on\n"
    "success, 1 on a failed request, 2 on a usage error.\n";

// What sample asks for, read before the channel is opened.
struct SampleOptions {
  // Empty means none was named, and the accelerometer is looked for. Otherwise it holds a name or
  // a handle in decimal.
  std::string sensor;
  double rate_hz = 0;
  double seconds = 2;
  double latency_ms = 0;
};

// The options of sample, or the usage error (exit 2) on `err`: every number
// decimal, finite and within what the request carries (a period of 1 ns to
// 1e18 ns, a latency that fits its nanoseconds).
std::optional<SampleOptions> ParseSampleOptions(const std::vector<std::string>& args,
                                                std::ostream& err) {
  SampleOptions options;
  // Options come in pairs of name and value, so the loop steps by two; a name with no value left
  // ends in the usage text.
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      err << kUsage;
      return std::nullopt;
    }
    const std::string& value = args[i + 1];
    // Stays empty for an unknown option as well as for a value that does not parse or is out of
    // range, so one test below reports all three.
    std::optional<double> number;
    if (args[i] == "--sensor") {
      options.sensor = value;
      continue;
    } else if (args[i] == "--rate") {
      number = tool_support::ParseDecimal(value, 1e-9, 1e9);
      if (number) options.rate_hz = *number;
    } else if (args[i] == "--seconds") {
      number = tool_support::ParseDecimal(value, 0, 86400);
      if (number) options.seconds = *number;
    } else if (args[i] == "--latency-ms") {
      number = tool_support::ParseDecimal(value, 0, 86400000);
      if (number) options.latency_ms = *number;
    }
    if (!number) {
      err << "bad option " << args[i] << " " << value << "\n" << kUsage;
      return std::nullopt;
    }
  }
  // The parser accepts nothing under 1e-9, so 0 here can only mean that --rate was not given.
  if (options.rate_hz <= 0) {
    err << "--rate HZ is needed\n" << kUsage;
    return std::nullopt;
  }
  return options;
}

// The options of bandwidth, or the usage error on `err`.
std::optional<BandwidthOptions> ParseBandwidthOptions(const std::vector<std::string>& args,
                                                      std::ostream& err) {
  BandwidthOptions options;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      err << kUsage;
      return std::nullopt;
    }
    const std::string& value = args[i + 1];
    if (args[i] == "--series") {
      // The value is searched for substrings, so order and separators do not matter: "from,loop"
      // turns the series to the MCU off and leaves the other two on.
      options.to_mcu = value.find("to") != std::string::npos;
      options.from_mcu = value.find("from") != std::string::npos;
      options.loopback = value.find("loop") != std::string::npos;
      continue;
    }
    std::optional<uint32_t> n;
    if (args[i] == "--count") n = tool_support::ParseWhole<uint32_t>(value, 1, 1000000);
    if (args[i] == "--size") n = tool_support::ParseWhole<uint32_t>(value, 0, 1000000);
    // An unknown name leaves n empty just as a bad number does. Past this test the name is --count
    // or --size, which is why the choice below needs only two branches.
    if (!n) {
      err << "bad option " << args[i] << " " << value << "\n" << kUsage;
      return std::nullopt;
    }
    (args[i] == "--count" ? options.count : options.size) = *n;
  }
  return options;
}

int Servers(ChannelClient& client, std::ostream& out) {
  for (const KnownServer& server : KnownServers()) {
    int32_t handle = 0;
    const vud::VudErr err = client.GetServer(server.uuid, &handle);
    if (err == vud::kErrNone) {
      out << "server " << handle << " \"" << server.name << "\"\n";
    } else if (err == vud::kErrNotFound) {
      // A server that is not found is an expected outcome and the listing goes on; any other error
      // ends it.
      out << "server - \"" << server.name << "\" (not in this image)\n";
    } else {
      out << "server ? \"" << server.name << "\": " << ResultText(err) << "\n";
      return kExitFailed;
    }
  }
  std::vector<int32_t> sensors;
  const vud::VudErr err = client.SensorList(&sensors);
  if (err != vud::kErrNone) {
    out << "sensor list: " << ResultText(err) << "\n";
    return kExitFailed;
  }
  for (int32_t handle : sensors) out << "server " << handle << " (sensor)\n";
  return 0;
}

int Sensors(ChannelClient& client, std::ostream& out) {
  std::vector<int32_t> sensors;
  vud::VudErr err = client.SensorList(&sensors);
  if (err != vud::kErrNone) {
    out << "sensor list: " << ResultText(err) << "\n";
    return kExitFailed;
  }
  for (int32_t handle : sensors) {
    SensorInfo info;
    err = client.GetSensorInfo(handle, &info);
    if (err != vud::kErrNone) {
      out << "sensor " << handle << ": " << ResultText(err) << "\n";
      return kExitFailed;
    }
    out << "sensor " << handle << " \"" << info.name << "\" type " << info.type << " vendor \""
        << info.vendor << "\" min_delay_ns " << info.min_delay_ns << "\n";
  }
  return 0;
}

int RegistryGet(ChannelClient& client, const std::string& path, std::ostream& out) {
  std::vector<RegistryProp> props;
  std::vector<std::string> children;
  const vud::VudErr err = client.RegistryGet(path, &props, &children);
  if (err != vud::kErrNone) {
    out << "registry-get " << path << ": " << ResultText(err) << "\n";
    return kExitFailed;
  }
  for (const RegistryProp& prop : props) out << prop.name << "=" << prop.value << "\n";
  for (const std::string& child : children) out << "+" << child << "\n";
  return 0;
}

int RegistrySet(ChannelClient& client, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  std::vector<RegistryProp> props;
  for (size_t i = 1; i < args.size(); ++i) {
    // Splits at the first '=', so a value may contain more of them or be empty: a=b=c sets a to
    // b=c, and a= sets it to an empty string. The name needs at least one character.
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      err << "not NAME=VALUE: " << args[i] << "\n" << kUsage;
      return kExitUsage;
    }
    props.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
  }
  // A path alone passes the check in RunCommand, so the case of no properties is caught here,
  // before a request is sent.
  if (props.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  const vud::VudErr result = client.RegistrySet(args[0], props);
  out << "registry-set " << args[0] << ": " << ResultText(result) << "\n";
  return result == vud::kErrNone ? 0 : kExitFailed;
}

// The application processor's elapsed realtime: the boot-time clock.
uint64_t BootTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  // The sum is formed in 64 bits: 5 s and 20 ns become 5000000020.
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

int SyncTime(ChannelClient& client, std::ostream& out) {
  uint64_t android_ns = 0;
  uint64_t core_ns = 0;
  // The clock is passed as a function, not as a reading, which lets the client choose the moment
  // to read it.
  const vud::VudErr err = client.SyncTime(&BootTimeNs, &android_ns, &core_ns);
  out << "sync-time: " << ResultText(err);
  if (err == vud::kErrNone) out << " android_ns " << android_ns << " mcu_ns " << core_ns;
  out << "\n";
  return err == vud::kErrNone ? 0 : kExitFailed;
}

int SampleCommand(ChannelClient& client, const SampleOptions& options, std::ostream& out) {
  const std::string& sensor = options.sensor;
  const double rate_hz = options.rate_hz;
  const double seconds = options.seconds;
  const double latency_ms = options.latency_ms;

  // The sensor: by handle, by name, or the accelerometer (the first sensor
  // when there is none).
  std::vector<int32_t> sensors;
  vud::VudErr result = client.SensorList(&sensors);
  if (result != vud::kErrNone || sensors.empty()) {
    out << "sensor list: " << (result != vud::kErrNone ? ResultText(result) : "empty") << "\n";
    return kExitFailed;
  }
  // Stays the choice when no accelerometer is found.
  int32_t handle = sensors.front();
  if (sensor.empty()) {
    constexpr int32_t kAccelerometerType = 1;
    for (int32_t h : sensors) {
      SensorInfo info;
      // A sensor whose info request fails is passed over, not treated as an error; the first match
      // in list order wins.
      if (client.GetSensorInfo(h, &info) == vud::kErrNone && info.type == kAccelerometerType) {
        handle = h;
        break;
      }
    }
  } else {
    // 0 marks not found, which relies on the framework giving no sensor that handle.
    handle = 0;
    for (int32_t h : sensors) {
      SensorInfo info;
      // The handle is compared as text first, which saves a request when it matches. It has to be
      // written as std::to_string does: 7, not 07.
      if (std::to_string(h) == sensor ||
          (client.GetSensorInfo(h, &info) == vud::kErrNone && info.name == sensor)) {
        handle = h;
        break;
      }
    }
    if (handle == 0) {
      out << "no sensor " << sensor << "\n";
      return kExitFailed;
    }
  }

  std::mutex mutex;
  std::condition_variable spanned;
  uint64_t first_ns = 0;
  uint64_t last_ns = 0;
  size_t samples = 0;
  size_t batches = 0;
  bool rising = true;
  double sums[3] = {0, 0, 0};
  // With 0 seconds the span is 0, so the first sample already meets it.
  const uint64_t span_ns = static_cast<uint64_t>(seconds * 1e9);
  // Installed before sampling starts so that early batches are counted. It can run while the main
  // flow is active, so the totals and out are used under the mutex.
  client.SetSampleHandler([&](const SampleBatch& batch) {
    std::lock_guard lock(mutex);
    char line[200];
    for (const Sample& s : batch.samples) {
      // An equal time stamp counts as not rising too. The check also covers batch borders, because
      // last_ns outlives the batch.
      if (samples != 0 && s.timestamp_ns <= last_ns) rising = false;
      if (samples == 0) first_ns = s.timestamp_ns;
      last_ns = s.timestamp_ns;
      ++samples;
      for (size_t axis = 0; axis < 3 && axis < s.values.size(); ++axis)
        sums[axis] += s.values[axis];
    }
    ++batches;
    // front() and back() need a sample, so an empty batch is counted but not printed.
    if (batch.samples.empty()) return;
    const Sample& s = batch.samples.back();
    std::snprintf(line, sizeof(line), "batch sampling_id=%u samples=%zu first_ns=%llu last_ns=%llu",
                  batch.sampling_id, batch.samples.size(),
                  static_cast<unsigned long long>(batch.samples.front().timestamp_ns),
                  static_cast<unsigned long long>(s.timestamp_ns));
    out << line;
    for (float v : s.values) out << " " << v;
    out << "\n";
    if (last_ns - first_ns >= span_ns) spanned.notify_all();
  });

  SamplingRequest request;
  // 50 Hz becomes a period of 20000000 ns; a fraction of a nanosecond is cut off.
  request.period_ns = static_cast<int64_t>(1e9 / rate_hz);
  request.max_latency_ns = static_cast<int64_t>(latency_ms * 1e6);
  uint32_t sampling_id = 0;
  result = client.StartSampling(handle, request, &sampling_id);
  {
    // A batch can be printed before this line, since the handler is already in place; the lock
    // keeps the two from mixing within a line.
    std::lock_guard lock(mutex);
    out << "start sensor " << handle << " period_ns " << request.period_ns << ": "
        << ResultText(result);
    if (result != vud::kErrNone) {
      out << "\n";
      return kExitFailed;
    }
    out << " sampling_id=" << sampling_id << "\n";
  }
  {
    // The MCU's time decides; the wall clock only bounds a stalled run.
    std::unique_lock lock(mutex);
    // For 2 s this allows 6000 + 5000 ms, so 11 s.
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(seconds * 3000) + 5000);
    // The test for samples matters with a span of 0, where two untouched zeros would otherwise end
    // the wait before a sample came.
    spanned.wait_for(lock, limit, [&] { return samples != 0 && last_ns - first_ns >= span_ns; });
  }
  // The mutex was released with the block above, so batches can still be taken in while this
  // request is under way.
  result = client.StopSampling(handle, sampling_id);
  client.SetSampleHandler(nullptr);
  std::lock_guard lock(mutex);
  out << "received " << samples << " samples in " << batches << " batches over "
      << (samples != 0 ? (last_ns - first_ns) : 0) << " ns, timestamps "
      << (rising ? "rising" : "NOT rising") << "\n";
  if (samples != 0) {
    char line[200];
    std::snprintf(line, sizeof(line), "means first_ns=%llu last_ns=%llu: %.6f %.6f %.6f\n",
                  static_cast<unsigned long long>(first_ns),
                  static_cast<unsigned long long>(last_ns), sums[0] / samples, sums[1] / samples,
                  sums[2] / samples);
    out << line;
  }
  out << "stop sampling_id=" << sampling_id << ": " << ResultText(result) << "\n";
  // The span is tested again because the wait may have ended by its time limit, and its result was
  // not kept. Batches that came in after the wait, before the handler was removed, still count.
  const bool spanned_enough = samples != 0 && last_ns - first_ns >= span_ns;
  return result == vud::kErrNone && rising && spanned_enough ? 0 : kExitFailed;
}

}  // namespace

int RunCommand(const std::vector<std::string>& all_args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = all_args;
  // Looked for in every position and before any other check, so --help works even on an otherwise
  // invalid line.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out << kUsage << kHelp;
      return 0;
    }
  }
  int channel = 1;
  if (args.size() >= 2 && args[0] == "--channel") {
    const std::optional<int> n = tool_support::ParseWhole<int>(args[1], 1, 15);
    if (!n || ChannelNode(*n).empty()) {
      err << "--channel takes 1 to 15\n" << kUsage;
      return kExitUsage;
    }
    channel = *n;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  // sample and bandwidth are let through with whatever arguments they have; their own parsers
  // check those below.
  const bool known = command == "servers" || command == "sensors" ||
                     (command == "registry-get" && args.size() == 1) ||
                     (command == "registry-set" && !args.empty()) || command == "sample" ||
                     (command == "sync-time" && args.empty()) || command == "bandwidth";
  if (!known) {
    err << kUsage;
    return kExitUsage;
  }
  if (command == "registry-set" && args[0].empty()) {
    err << "registry-set: the PATH is empty\n" << kUsage;
    return kExitUsage;
  }
  std::optional<SampleOptions> sample;
  std::optional<BandwidthOptions> bandwidth;
  // Parsed before the channel is opened, so a bad option costs no connection. Each optional is set
  // for its own command, which is what lets the dispatch below dereference it.
  if (command == "sample" && !(sample = ParseSampleOptions(args, err))) return kExitUsage;
  if (command == "bandwidth" && !(bandwidth = ParseBandwidthOptions(args, err))) return kExitUsage;

  std::string error;
  std::unique_ptr<ChannelClient> client = ChannelClient::Open(ChannelNode(channel), &error);
  if (client == nullptr) {
    err << "cannot open the channel: " << error << "\n";
    return kExitFailed;
  }
  int status = 0;
  if (command == "servers") {
    status = Servers(*client, out);
  } else if (command == "sensors") {
    status = Sensors(*client, out);
  } else if (command == "registry-get") {
    status = RegistryGet(*client, args[0], out);
  } else if (command == "registry-set") {
    status = RegistrySet(*client, args, out, err);
  } else if (command == "bandwidth") {
    status = RunBandwidth(*client, *bandwidth, out);
  } else if (command == "sync-time") {
    status = SyncTime(*client, out);
  } else {
    // The remaining command is sample, since unknown names were turned away above; a new command
    // needs an entry in both places.
    status = SampleCommand(*client, *sample, out);
  }
  // Only adds a hint on err; the status stays what the command returned.
  if (status != 0 && client->hung_up()) {
    // The driver serves a node to one program at a time and closes any
    // other connection at once.
    err << ChannelNode(channel) << ": the link driver closed the connection: channel " << channel
        << " is in use by another program (try another with --channel N)\n";
  }
  return status;
}

}  // namespace vek::vud_tool
