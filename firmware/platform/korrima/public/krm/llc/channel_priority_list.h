#pragma once

// The channels that have data to send, in the order the LLC serves them:
// higher priority first, equal priorities in the order they were added.

#include <cstdint>

#include "krm/llc/frame.h"

struct krm_llc_ChannelPriorityList {
  uint8_t priority[krm_llc_kChannels];
  uint16_t number_channels_in_priority_list;
  uint8_t channels[krm_llc_kChannels];
  krm_llc_ChannelMask members;
};

void krm_llc_ChannelPriorityList_Init(krm_llc_ChannelPriorityList* list);
void krm_llc_ChannelPriorityList_SetPriority(krm_llc_ChannelPriorityList* list, uint8_t channel,
                                             uint8_t priority);
// Inserts the channel before the first entry of strictly lower priority
// (nothing when it is listed already).
void krm_llc_ChannelPriorityList_Add(krm_llc_ChannelPriorityList* list, uint8_t channel);
// Takes the channel out and closes the gap (nothing when it is not listed).
void krm_llc_ChannelPriorityList_Remove(krm_llc_ChannelPriorityList* list, uint8_t channel);
bool krm_llc_ChannelPriorityList_Contains(const krm_llc_ChannelPriorityList* list, uint8_t channel);
// Empties the list (priorities stay).
void krm_llc_ChannelPriorityList_Clear(krm_llc_ChannelPriorityList* list);
