/*
 * Reads raw-data records line by line with a small state machine: a record is open or it is not,
 * and the first word of a line decides what happens. Numbers go through strict helpers that refuse
 * trailing characters, and the helper for tones hands its reason back so that the caller can add
 * the line number. Syntax and sizes are checked here, but tone counts are not compared with the
 * number of channels. Parsing stops at the first bad line, and records finished before it stay in
 * the output.
 */
#include "bluetooth_hal/legacy/ranging/raw_data_records.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace android::hardware::bluetooth::ranging {
namespace {

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using aidl::android::hardware::bluetooth::ranging::ComplexNumber;
using aidl::android::hardware::bluetooth::ranging::StepTonePct;

// A record holds at most this many steps and lists.
constexpr size_t kMaxSteps = 256;
// Applies to the initiator and the reflector separately.
constexpr size_t kMaxLists = 16;

// Accepts `text` only as a whole: "1.5x" leaves `end` at the x and fails. "1e999" is caught by
// errno, while "inf" and "nan" convert without an error and need the isfinite test.
bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(*value);
}

bool ParseTones(std::istringstream& words, StepTonePct* list, std::string* why) {
  std::string word;
  while (words >> word) {
    // Splits at the first comma, so "1,2,3" becomes "1" and "2,3", and the second part is refused
    // at its own comma.
    const size_t comma = word.find(',');
    double re = 0;
    double im = 0;
    if (comma == std::string::npos || !ParseDouble(word.substr(0, comma), &re) ||
        !ParseDouble(word.substr(comma + 1), &im)) {
      *why = "a tone is re,im: '" + word + "'";
      return false;
    }
    if (list->tonePcts.size() >= kMaxSteps) {
      *why = "more than 256 tones";
      return false;
    }
    list->tonePcts.push_back(ComplexNumber{re, im});
  }
  return true;
}

}  // namespace

bool ParseRawDataRecords(std::istream& in, std::vector<ChannelSoudingRawData>* out,
                         std::string* error) {
  std::string line;
  int number = 0;
  bool open = false;
  ChannelSoudingRawData record;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword) || keyword[0] == '#') continue;
    if (keyword == "procedure") {
      if (open) return fail("'procedure' inside a record");
      open = true;
      record = ChannelSoudingRawData{};
      // Both optionals are filled at once because the list lines below dereference them without a
      // test.
      record.initiatorData.stepTonePcts.emplace();
      record.reflectorData.stepTonePcts.emplace();
      continue;
    }
    if (!open) return fail("'" + keyword + "' outside a record");
    if (keyword == "end") {
      // The moved-from record is not read again: any line but 'procedure' is refused while `open`
      // is false, and 'procedure' assigns a fresh one.
      out->push_back(std::move(record));
      open = false;
    } else if (keyword == "channels") {
      std::string word;
      while (words >> word) {
        char* end = nullptr;
        const long channel = std::strtol(word.c_str(), &end, 10);
        // A number too large for long comes back as LONG_MAX or LONG_MIN, so the range test
        // refuses it without a look at errno.
        if (*end != '\0' || channel < 0 || channel > 255) return fail("bad channel '" + word + "'");
        if (record.stepChannels.size() >= kMaxSteps) return fail("more than 256 steps");
        record.stepChannels.push_back(static_cast<uint8_t>(channel));
      }
    } else if (keyword == "initiator" || keyword == "reflector") {
      auto& lists = keyword == "initiator" ? *record.initiatorData.stepTonePcts
                                           : *record.reflectorData.stepTonePcts;
      if (lists.size() >= kMaxLists) return fail("more than 16 lists");
      StepTonePct list;
      std::string why;
      if (!ParseTones(words, &list, &why)) return fail(why);
      lists.push_back(std::move(list));
    } else {
      return fail("unknown keyword '" + keyword + "'");
    }
  }
  // Input that ends inside a record is an error, reported with the number of the last line read.
  if (open) return fail("record without 'end'");
  return true;
}

}  // namespace android::hardware::bluetooth::ranging
