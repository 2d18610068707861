// Frames from the MCU into the link driver: each 1032 bytes of input is the
// MCU's frame of one transaction (the last one padded with zeros). Every
// fourth frame is resealed with a valid check so that it reaches what lies
// behind it.

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "pellak/link_driver.h"

namespace {

// A wire whose MCU answers every transfer with the next frame of the input.
class ScriptedWire : public pellak::InitiatorPort {
 public:
  ScriptedWire(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void SetInitiatorSignal(bool) override {}
  bool ResponderSignal() override { return true; }
  void SetResponderSignalListener(std::function<void(bool)> listener) override {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  bool Transfer(const uint8_t*, uint8_t* rx, size_t size) override {
    std::function<void(bool)> listener;
    {
      std::lock_guard lock(mutex_);
      if (at_ >= size_) {
        done_ = true;
        finished_.notify_all();
        return false;
      }
      std::memset(rx, 0, size);
      const size_t take = std::min(size, size_ - at_);
      std::memcpy(rx, data_ + at_, take);
      at_ += take;
      if (++frames_ % 4 == 0) {
        krm_llc_Frame* frame = reinterpret_cast<krm_llc_Frame*>(rx);
        const uint32_t crc = static_cast<uint32_t>(crc32(0L, rx, 1030));
        const uint16_t check = krm_llc_FoldCrc32(crc);
        frame->footer.check[0] = static_cast<uint8_t>(check);
        frame->footer.check[1] = static_cast<uint8_t>(check >> 8);
      }
      listener = listener_;
    }
    // The MCU lowers its signal after the transfer and raises it for the next.
    if (listener) {
      listener(false);
      listener(true);
    }
    return true;
  }

  void WaitDone() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_; });
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int frames_ = 0;
  bool done_ = false;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::function<void(bool)> listener_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptedWire wire(data, size);
  pellak::LinkDriver driver(wire, {});
  driver.OpenChannel(18);
  driver.Send(18, {1, 2, 3});
  driver.Start();
  wire.WaitDone();
  driver.Stop();
  while (driver.Receive(18)) {
  }
  return 0;
}
