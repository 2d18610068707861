/*
 * Keeps the channels that have data to send in an array sorted by falling priority number, with a
 * bit mask beside it that answers membership without a search. Add and Remove change both
 * together, so a channel is listed at most once.
 */
#include "krm/llc/channel_priority_list.h"

#include <cstring>

void krm_llc_ChannelPriorityList_Init(krm_llc_ChannelPriorityList* list) {
  std::memset(list, 0, sizeof(*list));
}

// Does not move a channel that is already listed, so the priority has to be set before Add for the
// order to hold.
void krm_llc_ChannelPriorityList_SetPriority(krm_llc_ChannelPriorityList* list, uint8_t channel,
                                             uint8_t priority) {
  list->priority[channel] = priority;
}

bool krm_llc_ChannelPriorityList_Contains(const krm_llc_ChannelPriorityList* list,
                                          uint8_t channel) {
  return krm_llc_ChannelMask_Get(list->members, channel);
}

void krm_llc_ChannelPriorityList_Add(krm_llc_ChannelPriorityList* list, uint8_t channel) {
  if (krm_llc_ChannelPriorityList_Contains(list, channel)) return;
  const uint8_t priority = list->priority[channel];
  uint16_t at = 0;
  // Passes equal priorities too, so equals stay in order of arrival: adding a 3 to 5, 3, 1 puts it
  // at index 2.
  while (at < list->number_channels_in_priority_list &&
         list->priority[list->channels[at]] >= priority) {
    ++at;
  }
  std::memmove(&list->channels[at + 1], &list->channels[at],
               list->number_channels_in_priority_list - at);
  list->channels[at] = channel;
  ++list->number_channels_in_priority_list;
  krm_llc_ChannelMask_Set(list->members, channel, true);
}

void krm_llc_ChannelPriorityList_Remove(krm_llc_ChannelPriorityList* list, uint8_t channel) {
  if (!krm_llc_ChannelPriorityList_Contains(list, channel)) return;
  for (uint16_t i = 0; i < list->number_channels_in_priority_list; ++i) {
    if (list->channels[i] != channel) continue;
    std::memmove(&list->channels[i], &list->channels[i + 1],
                 list->number_channels_in_priority_list - i - 1);
    --list->number_channels_in_priority_list;
    break;
  }
  krm_llc_ChannelMask_Set(list->members, channel, false);
}

// The priorities survive, so channels can be added again without setting them anew.
void krm_llc_ChannelPriorityList_Clear(krm_llc_ChannelPriorityList* list) {
  list->number_channels_in_priority_list = 0;
  std::memset(&list->members, 0, sizeof(list->members));
}
