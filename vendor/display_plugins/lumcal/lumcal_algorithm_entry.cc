// liblumcal_algorithm_adapter's entry points: this library's adapter and
// cache, called directly so that another lumcal library loaded beside it
// never answers for them.
#include "lumcal/lumcal_algorithm_adapter.h"
#include "lumcal/lumcal_entry_points.h"

extern "C" lumcal::LumcalIntf* GetLumcalInterface() { return new lumcal::LumcalAlgorithmAdapter(); }

extern "C" lumcal::CachedDataManager* GetLumcalCachedDataInterface() {
  return lumcal::CreateCachedDataManager();
}
