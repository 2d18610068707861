#pragma once

// The chip-select line of one SPI target.

#include "pw_status/status.h"

namespace pw::spi {

class ChipSelector {
 public:
  virtual ~ChipSelector() = default;

  virtual Status SetActive(bool active) = 0;
  Status Activate() { return SetActive(true); }
  Status Deactivate() { return SetActive(false); }
};

}  // namespace pw::spi
