// Host driver: runs a voice-module shared object as the framework would.
// Loads the module, binds its entry points by name, reports its static
// properties, creates an instance, configures its ports and formats, and
// streams raw 16-bit little-endian PCM files through it in the chunks the
// module asks for (its near input's port-data threshold), ending with an
// end-of-stream call.
//
//   trfw_host --module voice_ef_module.so --entry apmi_sonvyre_ef
//             --rate 16000 --near mic.raw --near-channels 2 [--far ref.raw]
//             [--inputs 2] [--outputs 3] [--out out] [--data-log log.bin]
//             [--param 0x0800106E=0102...] [--properties-only] [-v]
//
// The near file holds interleaved channels. Outputs go to <out>.primary.raw,
// <out>.lec.raw and <out>.nr.raw.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "trfw/driver.h"
#include "trfw/testing.h"

namespace {

struct Options {
  std::string module;
  std::string entry;
  uint32_t rate = 16000;
  std::string near;
  uint32_t near_channels = 1;
  std::string far;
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
               "       [--near-channels N] [--far FILE] [--inputs 1-2] [--outputs 1-3]\n"
               "       [--out PREFIX]"
               " [--data-log FILE] [--param ID=HEX]... [--properties-only] [-v]\n",
               why);
  return 2;
}

bool ParseHex(const std::string& text, trfw::Bytes* out) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string byte = text.substr(i, 2);
    unsigned long v = std::strtoul(byte.c_str(), &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(v));
  }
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
    } else if (a == "--rate") {
      o->rate = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    } else if (a == "--near") {
      o->near = v;
    } else if (a == "--near-channels") {
      o->near_channels = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    } else if (a == "--far") {
      o->far = v;
    } else if (a == "--inputs") {
      o->inputs = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    } else if (a == "--outputs") {
      o->outputs = std::atoi(v);
    } else if (a == "--out") {
      o->out = v;
    } else if (a == "--data-log") {
      o->data_log = v;
    } else if (a == "--param") {
      std::string p = v;
      size_t eq = p.find('=');
      trfw::Bytes payload;
      if (eq == std::string::npos || !ParseHex(p.substr(eq + 1), &payload)) {
        *error = "bad --param " + p;
        return false;
      }
      o->params.emplace_back(
          static_cast<uint32_t>(std::strtoul(p.substr(0, eq).c_str(), nullptr, 0)), payload);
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
      o->near_channels > 4) {
    *error = "inputs must be 1-2, outputs 1-3 and near channels 1-4";
    return false;
  }
  if (!o->properties_only && o->near.empty()) {
    *error = "--near is required to stream";
    return false;
  }
  return true;
}

std::vector<int16_t> ReadPcm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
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
  if (get_props == nullptr || init == nullptr) return Usage("entry points not found");

  trfw::PropList props;
  props.Add(APMI_PROP_ID_INSTANCE_MEMORY, {}, -1, true, 4)
      .Add(APMI_PROP_ID_STACK_SIZE, {}, -1, true, 4);
  apmi_result_t r = get_props(nullptr, props.get());
  uint32_t instance = trfw::WordAt(props.Payload(0), 0);
  uint32_t stack = trfw::WordAt(props.Payload(1), 0);
  std::printf("%s: instance %u bytes, stack %u bytes (result %u)\n", o.entry.c_str(), instance,
              stack, r);
  if (o.properties_only) return r == APMI_EOK ? 0 : 1;

  if (!o.data_log.empty() && !trfw::OpenDataLogFile(o.data_log))
    return Usage("cannot open data log");
  std::vector<int16_t> near_pcm = ReadPcm(o.near);
  std::vector<int16_t> far_pcm = o.far.empty() ? std::vector<int16_t>() : ReadPcm(o.far);
  bool far = !o.far.empty();
  int status = 0;
  {
    trfw::Session s(init, instance);
    if ((r = s.Init(o.inputs, static_cast<uint32_t>(o.outputs))) != APMI_EOK) {
      std::fprintf(stderr, "trfw_host: init failed with %u\n", r);
      return 1;
    }
    s.Start(o.rate, o.near_channels, far, o.outputs);
    for (const auto& [id, payload] : o.params) {
      std::printf("param 0x%08x: result %u\n", id, s.SetParam(id, payload));
    }
    trfw::PropList threshold;
    threshold.Add(APMI_PROP_ID_PORT_DATA_THRESHOLD, {}, 0, true, 4);
    r = s.GetProps(threshold);
    uint32_t chunk = trfw::WordAt(threshold.Payload(0), 0) / (2 * o.near_channels);
    if (r != APMI_EOK || chunk == 0) {
      std::fprintf(stderr, "trfw_host: no port-data threshold (result %u)\n", r);
      return 1;
    }
    size_t frames = near_pcm.size() / o.near_channels;
    trfw::Stream near(o.near_channels, chunk), far_in(1, chunk);
    trfw::Stream outs[3] = {trfw::Stream(1, chunk), trfw::Stream(1, chunk), trfw::Stream(1, chunk)};
    const char* names[3] = {".primary.raw", ".lec.raw", ".nr.raw"};
    std::vector<std::ofstream> files;
    for (int k = 0; k < o.outputs; ++k) files.emplace_back(o.out + names[k], std::ios::binary);
    size_t calls = 0;
    for (size_t pos = 0; pos < frames || calls == 0; pos += chunk) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, frames - std::min(pos, frames)));
      Deinterleave(near_pcm, o.near_channels, pos, n, &near);
      if (far) {
        size_t far_left = far_pcm.size() > pos ? far_pcm.size() - pos : 0;
        uint32_t m = static_cast<uint32_t>(std::min<size_t>(n, far_left));
        Deinterleave(far_pcm, 1, pos, m, &far_in);
      }
      if (pos + chunk >= frames) near.data()->flags |= APMI_FLAG_END_OF_STREAM;
      r = s.Process(&near, far ? &far_in : nullptr, &outs[0], o.outputs > 1 ? &outs[1] : nullptr,
                    o.outputs > 2 ? &outs[2] : nullptr);
      if (r != APMI_EOK) status = 1;
      for (int k = 0; k < o.outputs; ++k) {
        files[k].write(reinterpret_cast<const char*>(outs[k].ch(0)), 2 * outs[k].Samples());
      }
      ++calls;
    }
    std::printf("%zu calls of up to %u samples, %zu events, %zu data-log records\n", calls, chunk,
                s.events.events.size(), trfw::DataLog().size());
  }
  trfw::CloseDataLogFile();
  dlclose(so);
  return status;
}
