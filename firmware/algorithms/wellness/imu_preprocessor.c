// Alignment of the three IMU streams.

#include "wellness/imu_preprocessor.h"

#include <string.h>

#include "wellness_internal.h"

// The sink may be null: aligned samples are then consumed without being delivered.
void imu_preprocessor_init(imu_preprocessor_t* p, void (*sink)(void*, const imu_sample_t*),
                           void* user) {
  memset(p, 0, sizeof *p);
  p->sink = sink;
  p->user = user;
}

static const algo_accel_sample_t* oldest(const imu_preprocessor_t* p, uint32_t s) {
  return &p->ring[s][p->head[s]];
}

// The stream must not be empty, or the count would go below zero.
static void drop_oldest(imu_preprocessor_t* p, uint32_t s) {
  p->head[s] = (uint8_t)((p->head[s] + 1) % IMU_RING);
  --p->count[s];
}

void imu_preprocessor_push(imu_preprocessor_t* p, uint32_t stream,
                           const algo_accel_sample_t* samples, uint32_t num_samps) {
  ALGO_ASSERT(stream < IMU_STREAMS);
  ALGO_ASSERT(num_samps <= (25U));
  for (uint32_t i = 0; i < num_samps; ++i) {
    // A full ring gives up its oldest sample, so the newest data is kept and the loss is counted.
    if (p->count[stream] == IMU_RING) {
      drop_oldest(p, stream);
      ++p->dropped;
    }
    p->ring[stream][(p->head[stream] + p->count[stream]) % IMU_RING] = samples[i];
    ++p->count[stream];
  }
  while (p->count[0] && p->count[1] && p->count[2]) {
    uint32_t first = 0;
    for (uint32_t s = 1; s < IMU_STREAMS; ++s) {
      // The shift removes the lowest bit of the word and leaves the time. On a tie the lower
      // stream number stays first.
      if ((oldest(p, s)->word >> 1) < (oldest(p, first)->word >> 1)) first = s;
    }
    const uint64_t t = oldest(p, first)->word >> 1;
    int skewed = 0;
    for (uint32_t s = 0; s < IMU_STREAMS; ++s) {
      if ((oldest(p, s)->word >> 1) > t + IMU_MAX_SKEW_MS) skewed = 1;
    }
    // Only the earliest head is dropped, as the later ones may still match its successor. Each
    // pass removes at least one sample, so the loop ends.
    if (skewed) {
      drop_oldest(p, first);
      ++p->dropped;
      continue;
    }
    const algo_accel_sample_t *a = oldest(p, 0), *g = oldest(p, 1), *q = oldest(p, 2);
    // The third stream's 16-bit values move to the upper half of 32 bits. Shifting them unsigned
    // avoids shifting a negative number: -1 becomes 0xFFFF0000, which is -65536.
    imu_sample_t out = {
        t,
        {a->x, a->y, a->z},
        {g->x, g->y, g->z},
        {(int32_t)((uint32_t)(uint16_t)q->x << 16), (int32_t)((uint32_t)(uint16_t)q->y << 16),
         (int32_t)((uint32_t)(uint16_t)q->z << 16), (int32_t)((uint32_t)q->spare << 16)}};
    if (p->sink != NULL) p->sink(p->user, &out);
    for (uint32_t s = 0; s < IMU_STREAMS; ++s) drop_oldest(p, s);
  }
}
