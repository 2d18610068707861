/*
 * Turns a reported atom into one line of text and appends it to the log file. Formatting needs no
 * shared state and happens before the lock is taken; the mutex then covers the whole open, write
 * and close.
 */
#include "aidl/android/frameworks/stats/atom_log.h"

#include <cstdio>

#include "pathroot/pathroot.h"

namespace aidl::android::frameworks::stats {

std::string FormatVendorAtom(const VendorAtom& atom) {
  std::string line = atom.reverseDomainName + " " + std::to_string(atom.atomId);
  for (const VendorAtomValue& value : atom.values) {
    switch (value.getTag()) {
      case VendorAtomValue::Tag::intValue:
        line += " i:" + std::to_string(value.get<VendorAtomValue::Tag::intValue>());
        break;
      case VendorAtomValue::Tag::longValue:
        line += " l:" + std::to_string(value.get<VendorAtomValue::Tag::longValue>());
        break;
      case VendorAtomValue::Tag::floatValue: {
        char text[32];
        // %g keeps six significant digits, so 0.5 gives "0.5" and 1234567 gives "1.23457e+06";
        // either fits the buffer easily.
        std::snprintf(text, sizeof(text), "%g",
                      static_cast<double>(value.get<VendorAtomValue::Tag::floatValue>()));
        line += std::string(" f:") + text;
        break;
      }
      case VendorAtomValue::Tag::stringValue: {
        line += " s:";
        // Unsigned, so that bytes from 0x80 up compare as large numbers and print as two hex
        // digits.
        for (unsigned char c : value.get<VendorAtomValue::Tag::stringValue>()) {
          // Escaping blanks and line breaks keeps a string within its field and line; escaping the
          // backslash keeps a literal one distinct from an escape. "a b" becomes "a\x20b".
          if (c == '\\' || c <= ' ' || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02x", c);
            line += escape;
          } else {
            line += static_cast<char>(c);
          }
        }
        break;
      }
      case VendorAtomValue::Tag::boolValue:
        line += value.get<VendorAtomValue::Tag::boolValue>() ? " b:1" : " b:0";
        break;
    }
  }
  return line;
}

ndk::ScopedAStatus AtomLogStats::reportVendorAtom(const VendorAtom& atom) {
  const std::string line = FormatVendorAtom(atom) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  vek::pathroot::MakeParentDirs(kAtomLogPath);
  std::FILE* file = vek::pathroot::FOpen(kAtomLogPath, "ab");
  // Nothing has been stored at this point, so the caller gets an exception status instead of ok.
  if (file == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_SERVICE_SPECIFIC);
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::frameworks::stats
