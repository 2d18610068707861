#pragma once

// Tests only: a stream record for pcm_close, and how many were closed.

#include <tinyalsa/asoundlib.h>

struct pcm* tinyalsa_test_new_stream();
int tinyalsa_test_closed_streams();
