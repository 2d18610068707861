#pragma once

// The display configuration: conversions between the platform's brightness
// (0 to 1) and the panel's display brightness values (DBV), for the
// always-on (doze) and the interactive (normal) curves, read from the
// panel's table, a JSON file at kTablePath under the path root:
//
//   {
//     "doze":   [{"brightness": 0.0, "dbv": 8}, ..., {"brightness": 1.0, "dbv": 1023}],
//     "normal": [{"brightness": 0.0, "dbv": 16}, ...],
//     "transition_point_dbv": 3514
//   }
//
// Each curve has at least two points, brightness strictly rising within
// [0, 1] and DBV (integers 0 to 65535) never falling; between points the
// conversion is linear, outside them it keeps the end point's value.
// "transition_point_dbv" (0 to 65535) is the highest DBV the interactive
// curve may use. A table that breaks any of this is refused whole: the
// configuration is then not loaded, and until a table loads every
// conversion gives 0.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::norvale::wearable::display::common {

class DisplayConfig {
 public:
  static constexpr char kTablePath[] = "/vendor/etc/display/display_config.json";

  struct Point {
    double brightness = 0;
    uint32_t dbv = 0;
  };

  virtual ~DisplayConfig() = default;

  // The process's configuration.
  static DisplayConfig& GetInstance();

  // Loads the table from kTablePath; false (and logged) when it cannot be
  // read or is refused.
  virtual bool initialize();
  // Loads the table `text`; false with the reason in `error` when it is
  // refused, which leaves the configuration not loaded.
  bool LoadTable(std::string_view text, std::string* error);
  bool loaded() const { return loaded_; }

  virtual uint32_t getDozeDbv(double brightness) const;
  virtual uint32_t getNormalDbv(double brightness) const;
  virtual double getDozeBrightness(uint32_t dbv) const;
  virtual double getNormalBrightness(uint32_t dbv) const;
  virtual uint32_t getTransitionPointDbv() const;

 protected:
  bool loaded_ = false;

 private:
  struct Table {
    std::vector<Point> doze;
    std::vector<Point> normal;
    uint32_t transition_point_dbv = 0;
  };
  static bool ParseTable(std::string_view text, Table* table, std::string* error);

  Table table_;
};

}  // namespace vendor::norvale::wearable::display::common
