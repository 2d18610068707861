// Access decisions. Until the rules are read from the element, every
// decision denies and no session with access control on can open.
#include "se_access_ta.h"

int32_t ESEService_seac(CESEServiceContext* ctx, const uint8_t* aid, size_t aid_len,
                        const uint8_t* apdu, size_t apdu_len) {
  (void)ctx;
  (void)aid;
  (void)aid_len;
  (void)apdu;
  (void)apdu_len;
  xtee_log(XTEE_LOG_ERROR, " %s no access rules", "ESEService_seac");
  return ESE_ACCESS_DENIED;
}

int32_t ESEService_getRules(CESEServiceContext* ctx) {
  (void)ctx;
  xtee_log(XTEE_LOG_ERROR, " %s access rules cannot be read", "ESEService_getRules");
  return ESE_ACCESS_DENIED;
}
