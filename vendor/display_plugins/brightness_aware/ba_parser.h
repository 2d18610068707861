/*
 * Turns one panel's JSON calibration file into a list of colour modes, each with its LUTs per
 * brightness level, and answers queries from that list. Init has to succeed before the other calls
 * give data, and after Deinit the next Init reads the file again. Parameter and op ids map to
 * member functions through tables, so a new id needs both a handler and a table entry.
 */
#pragma once

// The brightness-aware calibration parser object (one per panel).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "json/value.h"
#include "tdmx/brightness_aware_parser.h"

namespace tdmx {

class BAParserImp : public BrightnessAwareIntf {
 public:
  explicit BAParserImp(std::string panel_name);
  ~BAParserImp() override = default;

  int Init() override;
  int Deinit() override;
  int SetParameter(BrightnessAwareParams param, const GenericPayload& payload) override;
  int GetParameter(BrightnessAwareParams param, GenericPayload* payload) override;
  int ProcessOps(BrightnessAwareOps op, const GenericPayload& input,
                 GenericPayload* output) override;

  // The folders searched, in order, for the panel's file.
  static const char* const kSearchDirs[4];

 private:
  using Setter = int (BAParserImp::*)(const GenericPayload&);
  using Getter = int (BAParserImp::*)(GenericPayload*);
  using Op = int (BAParserImp::*)(const GenericPayload&, GenericPayload*);

  int GetInterval(GenericPayload* payload);
  int ProcessConfig(const GenericPayload& input, GenericPayload* output);

  bool ParseFile(const std::string& path, std::vector<BrightnessAwareMode>& list);
  static bool FileExists(const std::string& path);
  static std::string ReadFromFile(const std::string& path);
  int ParseBrightnessAwareModes(const std::string& text, std::vector<BrightnessAwareMode>& list);
  // An unknown or absent colour name does not reject the mode: "srgb" is kept as P3, and a missing
  // transfer as sRGB.
  int ParseBrightnessAwareMode(const Json::Value& value, const std::string& name,
                               BrightnessAwareMode& mode);

  std::map<BrightnessAwareParams, Setter> setters_;
  std::map<BrightnessAwareParams, Getter> getters_;
  std::map<BrightnessAwareOps, Op> ops_;
  std::mutex lock_;
  std::vector<BrightnessAwareMode> modes_;
  const std::string panel_name_;
  // Remains 5 when the file's interval is absent, quoted or outside 1 to 100.
  int32_t interval_ = 5;
  bool initialised_ = false;
};

// The calibration names' colour codes (exact, case-sensitive).
ColorPrimaries GetColorPrimary(const std::string& text);
GammaTransfer GetGammaTransfer(const std::string& text);

}  // namespace tdmx
