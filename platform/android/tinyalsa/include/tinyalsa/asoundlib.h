#pragma once

// PCM stream configuration and closing, as the ALSA userspace library
// declares them.

#ifdef __cplusplus
extern "C" {
#endif

enum pcm_format {
  PCM_FORMAT_INVALID = -1,
  PCM_FORMAT_S16_LE = 0,
};

struct pcm_config {
  unsigned int channels;
  unsigned int rate;
  unsigned int period_size;
  unsigned int period_count;
  enum pcm_format format;
  unsigned int start_threshold;
  unsigned int stop_threshold;
  unsigned int silence_threshold;
  unsigned int silence_size;
  unsigned int avail_min;
};

struct pcm;

// Closes the stream and frees it; a null stream is ignored. 0 on success.
int pcm_close(struct pcm* pcm);

#ifdef __cplusplus
}
#endif
