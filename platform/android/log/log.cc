/*
 * Filters log entries, writes them to standard error and, while a capture is alive, records them
 * in one process-wide list. The formatting calls all end in __android_log_write, which does the
 * filtering, cutting, recording and printing. A ScopedCapture holds nothing itself: it turns
 * recording on in the shared State, and its readers copy from there under the State's mutex.
 */
#include "android/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "android/log_capture.h"

namespace vek::android_log {
namespace {

// liblog cuts an entry's text at this many bytes.
constexpr size_t kMaxPayload = 4068;

// mutex guards all the other fields. Captures alive at the same time share one list and one mute
// flag: starting another clears the list and sets the flag for all of them.
struct State {
  std::mutex mutex;
  int minimum = ANDROID_LOG_DEFAULT;
  int captures = 0;
  bool muted = false;
  std::vector<Entry> entries;
};

State& GetState() {
  // Never deleted, so code that logs from static destructors or late threads still finds a valid
  // mutex.
  static State* state = new State;
  return *state;
}

char PriorityLetter(int prio) {
  // Indexed by priority: ANDROID_LOG_INFO is 4 and gives 'I'. The two leading question marks stand
  // for UNKNOWN and DEFAULT.
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

ScopedCapture::ScopedCapture(bool mute) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures++;
  s.muted = mute;
  s.entries.clear();
}

ScopedCapture::~ScopedCapture() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures--;
  // Only the end of the last living capture unmutes and empties the list.
  if (s.captures == 0) {
    s.muted = false;
    s.entries.clear();
  }
}

std::vector<Entry> ScopedCapture::Entries() const {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Returns a copy, so Texts and Contains can loop over it without holding the mutex while other
  // threads log.
  return s.entries;
}

std::vector<std::string> ScopedCapture::Texts(const std::string& tag) const {
  std::vector<std::string> out;
  for (const Entry& e : Entries()) {
    if (e.tag == tag) out.push_back(e.text);
  }
  return out;
}

bool ScopedCapture::Contains(const std::string& needle) const {
  for (const Entry& e : Entries()) {
    if (e.text.find(needle) != std::string::npos) return true;
  }
  return false;
}

void ScopedCapture::Clear() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.entries.clear();
}

}  // namespace vek::android_log

using vek::android_log::GetState;
using vek::android_log::State;

extern "C" int __android_log_is_loggable(int prio, const char* tag, int default_prio) {
  (void)tag;
  State& s = GetState();
  int minimum;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    minimum = s.minimum;
  }
  // The process minimum wins over the caller's default, and INFO applies when both are DEFAULT.
  // With a minimum of WARN (5), an INFO entry (4) is refused even if default_prio is VERBOSE.
  // SILENT itself is never loggable.
  if (minimum == ANDROID_LOG_DEFAULT) minimum = default_prio;
  if (minimum == ANDROID_LOG_DEFAULT) minimum = ANDROID_LOG_INFO;
  return prio >= minimum && prio < ANDROID_LOG_SILENT;
}

extern "C" int __android_log_set_minimum_priority(int priority) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  int previous = s.minimum;
  s.minimum = priority;
  return previous;
}

extern "C" int __android_log_get_minimum_priority(void) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.minimum;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  // The check takes and releases the mutex itself. It must stay outside the locked block below,
  // since std::mutex cannot be locked twice by one thread.
  if (!__android_log_is_loggable(prio, tag, ANDROID_LOG_VERBOSE)) return 1;
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  // strnlen also bounds the reading: no more than kMaxPayload bytes of text are looked at.
  std::string body(text, strnlen(text, vek::android_log::kMaxPayload));
  State& s = GetState();
  bool print = true;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recording happens under the lock, printing after it, so a slow standard error does not hold
    // up other threads at the mutex.
    if (s.captures > 0) {
      s.entries.push_back({prio, tag, body});
      print = !s.muted;
    }
  }
  if (print) {
    // One write per entry so that lines of different threads do not mix.
    std::string line;
    line.reserve(body.size() + strlen(tag) + 4);
    line += vek::android_log::PriorityLetter(prio);
    line += '/';
    line += tag;
    line += ": ";
    line += body;
    line += '\n';
    if (fwrite(line.data(), 1, line.size(), stderr) != line.size()) return -EIO;
  }
  // One more than the text's length after cutting: "abc" returns 4, and an empty text returns 1,
  // the same as a filtered entry.
  return static_cast<int>(body.size()) + 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  // Checked here as well as in __android_log_write, so that a filtered entry costs no formatting.
  if (!__android_log_is_loggable(prio, tag, ANDROID_LOG_VERBOSE)) return 1;
  char buf[1024];
  buf[0] = '\0';
  // Text beyond 1023 bytes is cut here, well before kMaxPayload applies; longer entries have to go
  // through __android_log_write. A null fmt leaves the empty string set above.
  if (fmt != nullptr) vsnprintf(buf, sizeof(buf), fmt, ap);
  return __android_log_write(prio, tag, buf);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return result;
}

extern "C" void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
  char buf[1024];
  // A given format takes precedence, and cond is then left out of the message.
  if (fmt != nullptr) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
  } else if (cond != nullptr) {
    snprintf(buf, sizeof(buf), "Assertion failed: %s", cond);
  } else {
    snprintf(buf, sizeof(buf), "Unspecified assertion failed");
  }
  // Fatal entries always reach standard error, even under a muted capture.
  State& s = GetState();
  bool muted;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Under a muted capture __android_log_write records the entry without printing it, so the line
    // is printed separately below. Without muting it prints the line itself, and a second print
    // would double it.
    muted = s.captures > 0 && s.muted;
  }
  __android_log_write(ANDROID_LOG_FATAL, tag, buf);
  if (muted) fprintf(stderr, "F/%s: %s\n", tag != nullptr ? tag : "", buf);
  // abort() does not promise to flush open streams, so the message is pushed out first.
  fflush(stderr);
  abort();
}
