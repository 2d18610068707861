#pragma once

// A host for offload tests: the engine host (FakeHost, engine clock and
// allocations) plus the offload hooks, recording every message the engine
// sends and every state it reports. The offload timer stays on the engine's
// own timers, so a test moves it with Advance and RunTimers.

#include <cstdint>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "glue/glue.h"
#include "offload/offload.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "testing/fake_host.h"
#include "trove/trove.h"

namespace pruli::offload_testing {

struct SentMessage {
  std::vector<uint8_t> header;
  std::vector<uint8_t> payload;
  uint32_t version() const { return tivro_get32(header.data() + kTivroVersionAt); }
  uint32_t session() const { return tivro_get32(header.data() + kTivroSessionAt); }
  uint16_t id() const { return tivro_get16(header.data() + kTivroMessageIdAt); }
  int type() const { return header[kTivroTypeAt]; }
};

class OffloadTestHost {
 public:
  OffloadTestHost();
  ~OffloadTestHost();
  OffloadTestHost(const OffloadTestHost&) = delete;
  OffloadTestHost& operator=(const OffloadTestHost&) = delete;

  // What the host answers.
  int capable = 1;
  uint32_t peer_version = TIVRO_OFFLOAD_VERSION;
  // A send answer other than the default (0 or the byte total).
  bool override_send = false;
  int send_result = 0;

  std::vector<SentMessage> sent;
  std::vector<int> states;
  std::vector<int> aborts;
  std::vector<int> suppress;
  int initializes = 0, shutdowns = 0, completes = 0, lopower_ready = 0, hipower_ready = 0;

  // A started engine context (timers and mutex ready) with its offload
  // context created and one visible view (what an offload sends); torn down
  // by the destructor.
  gluecontext* NewEngine(bool low_power_role = false);
  // The engine's trove and cache, made on first use.
  trove* Trove(gluecontext* ctx);
  cachecontext* Cache(gluecontext* ctx);
  void Advance(int64_t ms);
  // Delivers a message to the engine as a carrier would.
  int Deliver(gluecontext* ctx, const std::vector<uint8_t>& header,
              std::vector<uint8_t> payload = {});
  // A header for the engine's current session.
  std::vector<uint8_t> Header(gluecontext* ctx, int type, int id = 0, int specific = 0);
  // What the engine's dump_state_history prints.
  std::string History(gluecontext* ctx);

  testing::FakeHost& engine_host() { return host_; }
  bool Logged(const std::string& text) const { return host_.Logged(text); }

 private:
  testing::FakeHost host_;
  offload_host hooks_{};
  const offload_host* previous_;
  std::vector<gluecontext*> engines_;
};

// Collects what a print writer receives.
struct StringWriter {
  std::string text;
  printwriter writer{
      [](void* user, const char* piece) { static_cast<StringWriter*>(user)->text += piece; }, this};
};

}  // namespace pruli::offload_testing
