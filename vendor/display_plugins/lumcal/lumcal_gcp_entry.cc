// liblumcal_gcp_adapter's entry points: this library's game adapter and its
// own copy of the cache, called directly so that the colour adapter's
// library loaded beside it never answers for them.
#include "lumcal/lumcal_entry_points.h"
#include "lumcal/lumcal_gcp_adapter.h"

extern "C" lumcal::LumcalIntf* GetLumcalInterface() { return new lumcal::LumcalGcpAdapter(); }

extern "C" lumcal::CachedDataManager* GetLumcalCachedDataInterface() {
  return lumcal::CreateCachedDataManager();
}
