// Host driver: runs a voice-module shared object as the framework would.
// Loads the module, binds its entry points by name, reports its static
// properties, creates an instance, configures its ports and formats, and
// streams 16-bit PCM files through it in the chunks the module asks for (its
// near input's port-data threshold), ending with an end-of-stream call.
//
//   trfw_host --module voice_ef_module.so --entry apmi_sonvyre_ef
//             --rate 16000 --near mic.raw --near-channels 2 [--far ref.raw]
//             [--far-channels 1-2] [--inputs 2] [--outputs 3] [--out out]
//             [--data-log log.bin] [--param 0x0800106E=0102...]
//             [--properties-only] [-v]
//
// Input files hold interleaved channels: raw little-endian samples, or a
// WAV file (its name ending in ".wav") whose header gives the rate and the
// channel count; an option that says otherwise, a far WAV at another rate
// than the near one or a header that is not 16-bit PCM stops the run. Outputs
// go to <out>.primary.raw, <out>.lec.raw and <out>.nr.raw, or to
// <out>.primary.wav, <out>.lec.wav and <out>.nr.wav (one channel at the
// stream's rate) when the near input is a WAV file. After the stream every
// event the module raised is printed, one line each ("event 0x<id>: value
// <value>").
//
// Exit status: 0 when every frame was processed, 1 when the module refused
// a step (its static properties, the instance, the stream configuration, a
// frame), a file could not be read or written or an input's header clashed
// with the options, 2 for a usage error (an unknown option, a number or a
// --param that does not parse). A failure is reported as one line on stderr,
// with the module's own error log entry where it gave one.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "trfw/dhp_debug.h"
#include "trfw/driver.h"
#include "trfw/testing.h"
#include "voice/vx_signal_kit.h"

namespace {

struct Options {
  std::string module;
  std::string entry;
  uint32_t rate = 16000;
  std::string near;
  uint32_t near_channels = 1;
  std::string far;
  uint32_t far_channels = 1;
  // Whether the option was given (a WAV header must then agree with it).
  bool rate_given = false;
  const char* rate_from = "--rate";
  bool near_channels_given = false;
  bool far_channels_given = false;
  uint32_t inputs = 2;
  int outputs = 3;
  std::string out = "out";
  std::string data_log;
  std::vector<std::pair<uint32_t, trfw::Bytes>> params;
  bool properties_only = false;
  bool verbose = false;
};

int Usage(const char* why) {
  std::fprintf(stderr,
               "trfw_host: %s\n"
               "usage: trfw_host --module SO --entry PREFIX [--rate HZ] [--near FILE]\n"
               "       [--near-channels N] [--far FILE] [--far-channels 1-2] [--inputs 1-2]\n"
               "       [--outputs 1-3] [--out PREFIX]"
               " [--data-log FILE] [--param ID=HEX]... [--properties-only] [-v]\n",
               why);
  return 2;
}

// A payload: pairs of hex digits, nothing else (no sign, space or prefix).
bool ParseHex(const std::string& text, trfw::Bytes* out) {
  if (text.size() % 2 != 0) return false;
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    out->push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

// A whole unsigned number in decimal, hex (0x) or octal (0) that fits 32
// bits; false for empty text, a sign, a trailing character or an overflow.
bool ParseU32(const char* text, uint32_t* out) {
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseArgs(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "-v") {
      o->verbose = true;
    } else if (a == "--properties-only") {
      o->properties_only = true;
    } else if ((v = value()) == nullptr) {
      *error = "missing value for " + a;
      return false;
    } else if (a == "--module") {
      o->module = v;
    } else if (a == "--entry") {
      o->entry = v;
    } else if (a == "--rate" || a == "--near-channels" || a == "--far-channels" ||
               a == "--inputs" || a == "--outputs") {
      uint32_t n = 0;
      if (!ParseU32(v, &n)) {
        *error = "bad number for " + a + ": " + v;
        return false;
      }
      if (a == "--rate") {
        o->rate = n;
        o->rate_given = true;
      } else if (a == "--near-channels") {
        o->near_channels = n;
        o->near_channels_given = true;
      } else if (a == "--far-channels") {
        o->far_channels = n;
        o->far_channels_given = true;
      } else if (a == "--inputs") {
        o->inputs = n;
      } else {
        o->outputs = n > 3 ? 0 : static_cast<int>(n);  // out of range either way
      }
    } else if (a == "--near") {
      o->near = v;
    } else if (a == "--far") {
      o->far = v;
    } else if (a == "--out") {
      o->out = v;
    } else if (a == "--data-log") {
      o->data_log = v;
    } else if (a == "--param") {
      std::string p = v;
      size_t eq = p.find('=');
      trfw::Bytes payload;
      uint32_t id = 0;
      if (eq == std::string::npos || !ParseU32(p.substr(0, eq).c_str(), &id) ||
          !ParseHex(p.substr(eq + 1), &payload)) {
        *error = "bad --param " + p + " (ID=HEX: a 32-bit id, pairs of hex digits)";
        return false;
      }
      o->params.emplace_back(id, payload);
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  if (o->module.empty() || o->entry.empty()) {
    *error = "--module and --entry are required";
    return false;
  }
  if (o->outputs < 1 || o->outputs > 3 || o->inputs < 1 || o->inputs > 2 || o->near_channels < 1 ||
      o->near_channels > 4 || o->far_channels < 1 || o->far_channels > 2) {
    *error = "inputs must be 1-2, outputs 1-3, near channels 1-4 and far channels 1-2";
    return false;
  }
  if (!o->properties_only && o->near.empty()) {
    *error = "--near is required to stream";
    return false;
  }
  return true;
}

// Reads a whole file. False, with the system's reason in `error`, when the
// file cannot be opened or read.
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  uint8_t block[4096];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
    bytes->insert(bytes->end(), block, block + n);
  bool failed = std::ferror(f) != 0;
  int read_errno = errno;
  std::fclose(f);
  if (failed) {
    *error = std::strerror(read_errno);
    return false;
  }
  return true;
}

bool IsWavName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav";
}

// An input file's samples and, for a WAV file, its header's rate and
// channel count (0 for raw PCM).
struct Input {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  uint32_t channels = 0;
};

// Reads the `what` input file (raw PCM, or WAV by its name) or says why not.
bool ReadInput(const char* what, const std::string& path, Input* in) {
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, &bytes, &error)) {
    std::fprintf(stderr, "trfw_host: cannot read %s input %s: %s\n", what, path.c_str(),
                 error.c_str());
    return false;
  }
  if (!IsWavName(path)) {  // raw PCM; a trailing odd byte is dropped
    in->samples.assign(bytes.size() / 2, 0);
    if (!in->samples.empty()) std::memcpy(in->samples.data(), bytes.data(), in->samples.size() * 2);
    return true;
  }
  vx::kit::Wav wav;
  if (!vx::kit::ParseWav(bytes.data(), bytes.size(), &wav)) {
    std::fprintf(stderr,
                 "trfw_host: cannot read %s input %s: not a 16-bit PCM WAV file (bad or "
                 "truncated header)\n",
                 what, path.c_str());
    return false;
  }
  in->samples = std::move(wav.samples);
  in->rate = static_cast<uint32_t>(wav.rate);
  in->channels = static_cast<uint32_t>(wav.channels);
  return true;
}

// Takes the rate and channel count of a WAV input's header into the options,
// or says in one line where the header and an option disagree.
bool TakeHeader(const char* what, const std::string& path, const Input& in, bool given,
                uint32_t* channels, Options* o) {
  if (in.rate == 0) return true;  // raw PCM: the options stand
  if (o->rate_given && in.rate != o->rate) {
    std::fprintf(stderr, "trfw_host: %s input %s is at %u Hz but %s says %u\n", what, path.c_str(),
                 in.rate, o->rate_from, o->rate);
    return false;
  }
  if (given && in.channels != *channels) {
    std::fprintf(stderr, "trfw_host: %s input %s has %u channel%s but --%s-channels says %u\n",
                 what, path.c_str(), in.channels, in.channels == 1 ? "" : "s", what, *channels);
    return false;
  }
  o->rate = in.rate;
  o->rate_given = true;  // a far WAV must then match the near one's rate
  o->rate_from = "the near input";
  *channels = in.channels;
  return true;
}

// Reports what the module refused: one line naming it, the first error the
// module logged since `log_mark` (an index into the debug log, its most
// specific reason), then the step (when given) and the result.
int Refused(const std::string& entry, const char* what, const char* step, apmi_result_t r,
            size_t log_mark) {
  std::string why;
  const auto& logs = trfw::Logs();
  for (size_t i = log_mark; i < logs.size(); ++i) {
    if (logs[i].level >= DHP_LEVEL_ERROR) {
      why = ": " + logs[i].text;
      break;
    }
  }
  std::replace(why.begin(), why.end(), '\n', ' ');
  while (!why.empty() && why.back() == ' ') why.pop_back();
  std::string detail = step != nullptr ? std::string(step) + ", " : std::string();
  std::fprintf(stderr, "trfw_host: %s refused %s%s (%sresult %u)\n", entry.c_str(), what,
               why.c_str(), detail.c_str(), r);
  return 1;
}

// Copies `count` frames of `channels` interleaved samples, from frame
// `first`, into the stream's channel buffers.
void Deinterleave(const std::vector<int16_t>& pcm, uint32_t channels, size_t first, uint32_t count,
                  trfw::Stream* s) {
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t i = 0; i < count; ++i) s->ch(c)[i] = pcm[(first + i) * channels + c];
  }
  s->SetSamples(count);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseArgs(argc, argv, &o, &error)) return Usage(error.c_str());
  trfw::SetLogEcho(o.verbose);

  void* so = dlopen(o.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (so == nullptr) return Usage(dlerror());
  auto get_props = reinterpret_cast<apmi_get_static_properties_fn_t>(
      dlsym(so, (o.entry + "_get_static_properties").c_str()));
  auto init = reinterpret_cast<apmi_init_fn_t>(dlsym(so, (o.entry + "_init").c_str()));
  if (get_props == nullptr || init == nullptr) {
    const std::string missing =
        o.entry + (get_props == nullptr ? "_get_static_properties" : "_init");
    return Usage((o.module + " has no entry point " + missing).c_str());
  }

  trfw::PropList props;
  props.Add(APMI_PROP_ID_INSTANCE_MEMORY, {}, -1, true, 4)
      .Add(APMI_PROP_ID_STACK_SIZE, {}, -1, true, 4);
  size_t log_mark = trfw::Logs().size();
  apmi_result_t r = get_props(nullptr, props.get());
  if (r != APMI_EOK || props.Payload(0).size() < 4 || props.Payload(1).size() < 4) {
    return Refused(o.entry, "the static-property query", nullptr, r, log_mark);
  }
  uint32_t instance = trfw::WordAt(props.Payload(0), 0);
  uint32_t stack = trfw::WordAt(props.Payload(1), 0);
  std::printf("%s: instance %u bytes, stack %u bytes\n", o.entry.c_str(), instance, stack);
  if (o.properties_only) return 0;

  Input near_in, far_file;
  bool far = !o.far.empty();
  if (!ReadInput("near", o.near, &near_in) || (far && !ReadInput("far", o.far, &far_file))) {
    return 1;
  }
  if (!TakeHeader("near", o.near, near_in, o.near_channels_given, &o.near_channels, &o) ||
      (far && !TakeHeader("far", o.far, far_file, o.far_channels_given, &o.far_channels, &o))) {
    return 1;
  }
  if (o.near_channels > 4 || o.far_channels > 2) {
    std::fprintf(stderr, "trfw_host: the inputs have %u near and %u far channels (1-4, 1-2)\n",
                 o.near_channels, o.far_channels);
    return 1;
  }
  const bool wav_out = near_in.rate != 0;
  const std::vector<int16_t>& near_pcm = near_in.samples;
  const std::vector<int16_t>& far_pcm = far_file.samples;
  if (!o.data_log.empty() && !trfw::OpenDataLogFile(o.data_log)) {
    std::fprintf(stderr, "trfw_host: cannot write data log %s: %s\n", o.data_log.c_str(),
                 std::strerror(errno));
    return 1;
  }
  int status = 0;
  {
    trfw::Session s(init, instance);
    log_mark = trfw::Logs().size();
    if ((r = s.Init(o.inputs, static_cast<uint32_t>(o.outputs))) != APMI_EOK) {
      return Refused(o.entry, "to initialise an instance", nullptr, r, log_mark);
    }
    const char* step = nullptr;
    log_mark = trfw::Logs().size();
    if ((r = s.Start(o.rate, o.near_channels, far, o.outputs, 52, &step, o.far_channels)) !=
        APMI_EOK) {
      return Refused(o.entry, "the stream configuration", step, r, log_mark);
    }
    for (const auto& [id, payload] : o.params) {
      std::printf("param 0x%08x: result %u\n", id, s.SetParam(id, payload));
    }
    trfw::PropList threshold;
    threshold.Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 0, true, 4);
    log_mark = trfw::Logs().size();
    r = s.GetProps(threshold);
    if (r != APMI_EOK || threshold.Payload(0).size() < 4) {
      return Refused(o.entry, "the port-data threshold query", nullptr, r, log_mark);
    }
    uint32_t chunk = trfw::WordAt(threshold.Payload(0), 0) / (2 * o.near_channels);
    if (chunk == 0) {
      std::fprintf(stderr, "trfw_host: %s reported a port-data threshold below one frame\n",
                   o.entry.c_str());
      return 1;
    }
    size_t frames = near_pcm.size() / o.near_channels;
    trfw::Stream near(o.near_channels, chunk), far_in(o.far_channels, chunk);
    trfw::Stream outs[3] = {trfw::Stream(1, chunk), trfw::Stream(1, chunk), trfw::Stream(1, chunk)};
    const char* raw_names[3] = {".primary.raw", ".lec.raw", ".nr.raw"};
    const char* wav_names[3] = {".primary.wav", ".lec.wav", ".nr.wav"};
    const char* const* names = wav_out ? wav_names : raw_names;
    std::vector<std::ofstream> files;
    std::vector<int16_t> kept[3];  // a WAV output's samples, written after the stream
    for (int k = 0; k < o.outputs; ++k) {
      files.emplace_back(o.out + names[k], std::ios::binary);
      if (!files.back().is_open()) {
        std::fprintf(stderr, "trfw_host: cannot write %s%s: %s\n", o.out.c_str(), names[k],
                     std::strerror(errno));
        return 1;
      }
    }
    size_t calls = 0;
    for (size_t pos = 0; pos < frames || calls == 0; pos += chunk) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, frames - std::min(pos, frames)));
      Deinterleave(near_pcm, o.near_channels, pos, n, &near);
      if (far) {
        size_t far_frames = far_pcm.size() / o.far_channels;
        size_t far_left = far_frames > pos ? far_frames - pos : 0;
        uint32_t m = static_cast<uint32_t>(std::min<size_t>(n, far_left));
        Deinterleave(far_pcm, o.far_channels, pos, m, &far_in);
      }
      if (pos + chunk >= frames) near.data()->flags |= APMI_FLAG_END_OF_STREAM;
      log_mark = trfw::Logs().size();
      r = s.Process(&near, far ? &far_in : nullptr, &outs[0], o.outputs > 1 ? &outs[1] : nullptr,
                    o.outputs > 2 ? &outs[2] : nullptr);
      if (r != APMI_EOK && status == 0) {
        const std::string call = "frame call " + std::to_string(calls);
        status = Refused(o.entry, call.c_str(), nullptr, r, log_mark);
      }
      for (int k = 0; k < o.outputs; ++k) {
        const int16_t* out = outs[k].ch(0);
        if (wav_out) {
          kept[k].insert(kept[k].end(), out, out + outs[k].Samples());
        } else {
          files[k].write(reinterpret_cast<const char*>(out), 2 * outs[k].Samples());
        }
      }
      ++calls;
    }
    std::printf("%zu calls of up to %u samples, %zu events, %zu data-log records\n", calls, chunk,
                s.events.events.size(), trfw::DataLog().size());
    for (const trfw::Event& e : s.events.events) {
      std::printf("event 0x%08x: value %u\n", e.id, e.value);
    }
    for (int k = 0; k < o.outputs; ++k) {
      if (wav_out) {
        vx::kit::Wav wav;
        wav.rate = static_cast<int32_t>(o.rate);
        wav.channels = 1;
        wav.samples = std::move(kept[k]);
        const std::vector<uint8_t> image = vx::kit::FormatWav(wav);
        files[k].write(reinterpret_cast<const char*>(image.data()),
                       static_cast<std::streamsize>(image.size()));
      }
      files[k].close();
      if (files[k].fail()) {
        std::fprintf(stderr, "trfw_host: cannot write %s%s\n", o.out.c_str(), names[k]);
        status = 1;
      }
    }
  }
  trfw::CloseDataLogFile();
  dlclose(so);
  return status;
}
