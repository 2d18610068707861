/*
 * Builds nanopb values for the flag tests and stands in for two outside parties, the settings
 * service and the stats reporter. A test seeds FakeMcu with settings, hands it to the code under
 * test, then reads what arrived in sent; AtomRecorder likewise keeps the int values of each
 * reported atom. The public fields of FakeMcu may be changed between calls to switch failures on
 * and off.
 */
#pragma once

// Doubles of the flag-package tests: the MCU's settings service, an atom
// recorder, and value builders.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mcu_supervisord/kolvar/kolvar_package.h"

namespace mcu_supervisord::kolvar::testing {

using settings::Setting;
using settings::Value;

inline Value Bool(bool v) { return settings::BoolValue(v); }
inline Value Int64(int64_t v) {
  Value value = vek_shared_settings_Value_init_zero;
  value.which_value = vek_shared_settings_Value_int64_value_tag;
  value.value.int64_value = v;
  return value;
}
inline Value Double(double v) {
  Value value = vek_shared_settings_Value_init_zero;
  value.which_value = vek_shared_settings_Value_double_value_tag;
  value.value.double_value = v;
  return value;
}
inline Setting S(const std::string& name, const Value& value) {
  // The Result is dereferenced directly, so a test may pass only names that MakeSetting accepts.
  return *settings::MakeSetting(name, value);
}

inline KolvarValue KBool(bool v) {
  KolvarValue value = vek_mcu_kolvar_Value_init_zero;
  value.which_value = vek_mcu_kolvar_Value_bool_value_tag;
  value.value.bool_value = v;
  return value;
}
inline KolvarValue KInt64(int64_t v) {
  KolvarValue value = vek_mcu_kolvar_Value_init_zero;
  value.which_value = vek_mcu_kolvar_Value_int64_value_tag;
  value.value.int64_value = v;
  return value;
}
inline KolvarValue KDouble(double v) {
  KolvarValue value = vek_mcu_kolvar_Value_init_zero;
  value.which_value = vek_mcu_kolvar_Value_double_value_tag;
  value.value.double_value = v;
  return value;
}
inline Parameter P(const std::string& name, const KolvarValue& value) {
  Parameter parameter = vek_mcu_kolvar_Parameter_init_zero;
  // Unlike S(), this cuts an overlong name; the last byte stays zero from the init value, so the
  // name is always terminated.
  std::strncpy(parameter.name, name.c_str(), sizeof(parameter.name) - 1);
  parameter.has_value = true;
  parameter.value = value;
  return parameter;
}

// The MCU's settings service: a list of settings, a record of what was set,
// and names it refuses.
class FakeMcu : public settings::SettingsClientInterface {
 public:
  explicit FakeMcu(std::vector<Setting> settings) : settings_(std::move(settings)) {}
  pw::Result<std::vector<Setting>> GetSettings() override {
    if (fail_list) return pw::Status::Internal();
    return settings_;
  }
  // The order of the checks matters. With rpc_down nothing is recorded; otherwise the setting goes
  // into sent before the verdict, so refused ones show up there too. refuse wins over answer_for,
  // and both leave the held value alone. A name that is not held is still answered with 0.
  pw::Result<uint32_t> SetSetting(const Setting& setting) override {
    if (rpc_down) return pw::Status::Unavailable();
    sent.push_back(setting);
    // An ok Result holding 3: the RPC worked and the MCU said no, unlike the Unavailable above.
    if (refuse.count(setting.name) != 0) return 3u;
    if (auto found = answer_for.find(setting.name); found != answer_for.end()) return found->second;
    for (Setting& held : settings_) {
      if (std::string(held.name) == setting.name) held.value = setting.value;
    }
    return 0u;
  }
  pw::Result<Value> GetSettingValue(std::string_view) override {
    return pw::Status::Unimplemented();
  }

  std::vector<std::string> SentNames() const {
    std::vector<std::string> names;
    for (const Setting& setting : sent) names.emplace_back(setting.name);
    return names;
  }

  bool fail_list = false;
  bool rpc_down = false;
  std::set<std::string> refuse;
  std::map<std::string, uint32_t> answer_for;  // an answer other than 0
  std::vector<Setting> sent;

 private:
  std::vector<Setting> settings_;
};

class AtomRecorder : public base_stats_helper::BaseStatsHelper {
 public:
  bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) override {
    std::vector<int32_t> values;
    for (const auto& value : atom.values)
      values.push_back(
          value.get<aidl::android::frameworks::stats::VendorAtomValue::Tag::intValue>());
    // Stored before the id check, which does not stop the test, so an atom with another id is
    // recorded as well.
    atoms.push_back(values);
    EXPECT_EQ(atom.atomId, kPropagationAtomId);
    return true;
  }
  bool ReportVendorAtom(const VendorAtom& atom) override {
    return WaitForServiceAndReportVendorAtom(atom);
  }
  std::vector<std::vector<int32_t>> atoms;  // type, parameters, changed, state
};

}  // namespace mcu_supervisord::kolvar::testing
