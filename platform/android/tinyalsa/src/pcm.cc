/*
 * Deletes stream records on close and counts the closes, so that tests can tell whether their
 * streams were released.
 */
#include <tinyalsa/asoundlib.h>
#include <tinyalsa/tinyalsa_test.h>

#include <atomic>

struct pcm {
  int fd = -1;
};

namespace {
std::atomic<int> closed_streams{0};
}  // namespace

extern "C" int pcm_close(struct pcm* pcm) {
  if (pcm == nullptr) return 0;
  delete pcm;
  closed_streams.fetch_add(1);
  return 0;
}

struct pcm* tinyalsa_test_new_stream() {
  return new pcm;
}
int tinyalsa_test_closed_streams() { return closed_streams.load(); }
