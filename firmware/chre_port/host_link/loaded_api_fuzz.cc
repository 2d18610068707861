// Every entry of the API table of loaded code called by the api test image
// on the emulated core with arguments drawn from the input: raw words,
// addresses in and around the image's memory, in its buffer, small values.
// Whatever they are, a call answers or stops the image; the process never
// faults. Calls run inside a built-in nanoapp of a running event loop.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chre/host_link/host_link_runtime.h"
#include "chre/loader/loaded_api.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/loaded_code_emulated.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre_test/recording_sensor_platform.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "fixture.h"
#include "pw_log/host_sink.h"

namespace {

class QuietTransport : public chre::HostTransport {
 public:
  pw::Status Start(ReceiveFunction&&) override { return pw::OkStatus(); }
  pw::Status Write(uint32_t, std::span<const uint8_t>, bool) override { return pw::OkStatus(); }
};

struct State {
  QuietTransport transport;
  chre_test::RecordingPlatform platform;
  chre_test::Runtime runtime;
  chre_test::TestNanoapp builtin{"builtin", 0x0000564B0000F0F0ull};
  uint16_t app = 0;
  chre_loader_test::Bytes bytes = chre_loader_test::ReadFixture("api_nanoapp.so");
  void* handle = nullptr;
  State() {
    chre::enableLoadedCodeEmulation({.instructionBudget = 2'000'000});
    chre::startHostLinkOn(transport);
    chre_test::StartSensorLoop(runtime, platform);
    app = runtime.StartNanoapp(builtin);
  }
  // The image, opened again once it faulted.
  void Open() {
    if (handle != nullptr && !chre::loadedCodeFaulted(call)) return;
    if (handle != nullptr) chre::dlclose(handle);
    handle = chre::dlopenbuf(bytes.data(), bytes.size(), false);
    // Its symbols and its list of imports, read before its code runs (the
    // calls may overwrite the image's own memory, its symbol table too).
    names.clear();
    if (handle == nullptr) return;
    call = reinterpret_cast<uintptr_t>(chre::dlsym(handle, "apiCall"));
    buffer = static_cast<uint8_t*>(chre::dlsym(handle, "apiBuffer"));
    words = static_cast<uint8_t*>(chre::dlsym(handle, "apiWords"));
    const auto* list = static_cast<const uint32_t*>(chre::dlsym(handle, "apiNames"));
    const uint32_t count = *static_cast<const uint32_t*>(chre::dlsym(handle, "apiCount"));
    for (uint32_t i = 0; i < count; ++i) {
      names.emplace_back(reinterpret_cast<const char*>(uintptr_t{list[i]}));
    }
  }
  std::vector<std::string> names;
  uintptr_t call = 0;
  uint8_t* buffer = nullptr;
  uint8_t* words = nullptr;
};

State* state = nullptr;

// At exit the loop stops and its task is let go, as a test ends it; a
// runtime left running would end the process on a joinable task.
void TearDown() {
  if (state->handle != nullptr) chre::dlclose(state->handle);
  chre_test::StopSensorLoop(state->runtime);
  delete state;
  state = nullptr;
}

// Entries whose native answer acts on the built-in nanoapp itself (an
// abort stops it).
bool Skipped(const char* name) {
  return std::strcmp(name, "chreAbort") == 0 || std::strcmp(name, "__cxa_pure_virtual") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (state == nullptr) {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    state = new State;
    std::atexit(TearDown);
  }
  if (size < 3) return 0;
  const size_t entry = (data[0] | size_t{data[1]} << 8) % chre::loadedApiCount();
  const uint32_t shape = data[2] % 8;
  const chre::LoadedApi& api = chre::loadedApiAt(entry);
  if (Skipped(api.name)) return 0;
  state->Open();
  if (state->handle == nullptr) return 0;
  const auto& mapping = static_cast<chre::NanoappLoader*>(state->handle)->mapping();
  const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping.binaryBase));
  const auto span = static_cast<uint32_t>(mapping.memorySpan);
  int index = -1;
  for (size_t i = 0; i < state->names.size(); ++i) {
    if (state->names[i] == api.name) index = static_cast<int>(i);
  }
  if (index < 0) return 0;  // the board's extensions are not linked here
  uint8_t* buffer = state->buffer;
  const auto bufferAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  uint32_t words[8] = {};
  size_t at = 3;
  for (uint32_t& word : words) {
    if (at + 5 > size) break;
    uint32_t value;
    std::memcpy(&value, data + at + 1, 4);
    switch (data[at] % 4) {
      case 0:
        word = value;
        break;
      case 1:
        word = base + value % (span + 64);
        break;
      case 2:
        word = bufferAddress + value % 1024;
        break;
      default:
        word = value % 64;
        break;
    }
    at += 5;
  }
  // The rest of the input fills the buffer.
  if (at < size) std::memcpy(buffer, data + at, size - at < 1024 ? size - at : 1024);
  std::memcpy(state->words, words, sizeof(words));
  state->runtime.RunInNanoapp(state->app, [&] {
    chre::callLoadedCode<uint32_t, uint32_t, uint32_t>(state->call, static_cast<uint32_t>(index),
                                                       shape);
  });
  return 0;
}
