#pragma once

// An atom outlet that keeps every record it is handed, in order. Host tests;
// one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vek/stats/atom_outlet.h"

namespace vek::stats::testing {

class RecordingAtomSink final : public AtomSink {
 public:
  std::vector<std::vector<uint8_t>> records;

 private:
  void Enqueue(const uint8_t* record, size_t length) override {
    records.emplace_back(record, record + length);
  }
};

}  // namespace vek::stats::testing
