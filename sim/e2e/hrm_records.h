// The wellness client's (tarvix_hal_client's) HRM record lines.

#ifndef VEK_SIM_E2E_HRM_RECORDS_H_
#define VEK_SIM_E2E_HRM_RECORDS_H_

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vek::e2e {

// The heart rates of the client's "hrm:" lines, in order.
inline std::vector<int> HrmRates(const std::string& output) {
  std::vector<int> rates;
  const std::regex line("hrm: start=\\d+ first=\\d+ confidence=\\d+ rates=([0-9,]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::stringstream list((*it)[1].str());
    for (std::string v; std::getline(list, v, ',');) rates.push_back(std::stoi(v));
  }
  return rates;
}

}  // namespace vek::e2e

#endif  // VEK_SIM_E2E_HRM_RECORDS_H_
