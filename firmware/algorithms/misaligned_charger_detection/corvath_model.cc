// The second board's two ensembles, five trees each: the classifier over
// the residual window (features 0-14), the authenticator over one sample of
// each axis (2, 7, 12) and the classification score (15); and the board's
// configuration (GetCorvathConfig), here so that only the images that use it
// link these models.
//
// PLACEHOLDER VALUES, as for the first board: the split and leaf values
// below are not a trained model; they give the ensembles their structure (a
// strong, steady field scores high) until the trained values are dropped in.

#define PW_LOG_MODULE_NAME "corvath_xgb"

#include "pw_assert/check.h"
#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

namespace zandrel::algorithms::misaligned_charger_detection::algos::v3::xgb::corvath {
namespace {

constexpr int8_t kLeaf = -1;

// A depth-2 tree: feature a splits, then feature b (below) or c (at or
// above); leaves l0..l3 from the lowest branch up.
#define VEK_MCD_TREE(a, sa, b, sb, c, sc, l0, l1, l2, l3)                       \
  {                                                                             \
    {a, sa, 1, 2, 0}, {b, sb, 3, 4, 0}, {c, sc, 5, 6, 0}, {kLeaf, 0, 0, 0, l0}, \
        {kLeaf, 0, 0, 0, l1}, {kLeaf, 0, 0, 0, l2}, {kLeaf, 0, 0, 0, l3},       \
  }

// The smaller panel sits closer to the coil: lower field splits than the
// first board's.
constexpr TreeNode kPrimary0[] =
    VEK_MCD_TREE(0, 100.f, 1, -100.f, 3, 100.f, 0.4f, -0.2f, -0.1f, 0.5f);
constexpr TreeNode kPrimary1[] =
    VEK_MCD_TREE(5, 100.f, 6, -100.f, 7, 100.f, 0.4f, -0.2f, -0.1f, 0.5f);
constexpr TreeNode kPrimary2[] =
    VEK_MCD_TREE(10, 100.f, 11, -100.f, 12, 100.f, 0.4f, -0.2f, -0.1f, 0.5f);
constexpr TreeNode kPrimary3[] =
    VEK_MCD_TREE(2, 100.f, 4, -100.f, 9, 100.f, 0.3f, -0.2f, -0.1f, 0.4f);
constexpr TreeNode kPrimary4[] =
    VEK_MCD_TREE(14, 100.f, 13, -100.f, 8, 100.f, 0.3f, -0.2f, -0.1f, 0.4f);
constexpr TreeNode kAuth0[] = VEK_MCD_TREE(15, 0.7f, 2, 0.f, 7, 0.f, -0.5f, -0.3f, 0.3f, 0.5f);
constexpr TreeNode kAuth1[] = VEK_MCD_TREE(12, 0.f, 7, 0.f, 15, 0.8f, 0.1f, 0.1f, 0.1f, 0.3f);
constexpr TreeNode kAuth2[] = VEK_MCD_TREE(2, 0.f, 15, 0.7f, 15, 0.7f, -0.2f, 0.2f, -0.2f, 0.2f);
constexpr TreeNode kAuth3[] = VEK_MCD_TREE(7, 0.f, 15, 0.6f, 12, 0.f, -0.2f, 0.2f, -0.1f, 0.2f);
constexpr TreeNode kAuth4[] = VEK_MCD_TREE(12, 0.f, 2, 0.f, 15, 0.9f, 0.0f, 0.0f, 0.0f, 0.2f);
#undef VEK_MCD_TREE

constexpr Ensemble kPrimary = {{{kPrimary0}, {kPrimary1}, {kPrimary2}, {kPrimary3}, {kPrimary4}},
                               primary::kInputSize};
constexpr Ensemble kAuth = {{{kAuth0}, {kAuth1}, {kAuth2}, {kAuth3}, {kAuth4}}, auth::kInputSize};

}  // namespace

const Ensemble& primary::Model() { return kPrimary; }
ScorePair primary::Score(pw::span<const float> input) { return xgb::Score(kPrimary, input); }
const Ensemble& auth::Model() { return kAuth; }
ScorePair auth::Score(pw::span<const float> input) { return xgb::Score(kAuth, input); }

float GetNearChargerClassificationScore(pw::span<const float> input, const void* context) {
  (void)context;
  PW_CHECK(input.size() >= kClassificationInputBufferSize,
           "input.size() >= kClassificationInputBufferSize");
  return primary::Score(input).positive;
}

float GetNearChargerAuthenticationScore(pw::span<const float> input, const void* context) {
  (void)context;
  PW_CHECK(input.size() >= kClassificationInputBufferSize,
           "input.size() >= kClassificationInputBufferSize");
  return auth::Score(input).positive;
}

}  // namespace zandrel::algorithms::misaligned_charger_detection::algos::v3::xgb::corvath

namespace zandrel::algorithms::misaligned_charger_detection::algos::v3 {

McdAlgo::Config GetCorvathConfig() {
  McdAlgo::Config config = GetHollinConfig();
  config.classification_score = &xgb::corvath::GetNearChargerClassificationScore;
  config.authentication_score = &xgb::corvath::GetNearChargerAuthenticationScore;
  config.authentication_threshold = 0.46f;
  config.minor_version = 32;
  return config;
}

}  // namespace zandrel::algorithms::misaligned_charger_detection::algos::v3
