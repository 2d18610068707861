#include <cstring>

#include "state.h"

namespace trfw {
namespace {

void Append(module_cmn_md_list_t** list, module_cmn_md_list_t* node) {
  node->next_ptr = nullptr;
  node->prev_ptr = nullptr;
  if (*list == nullptr) {
    *list = node;
    return;
  }
  module_cmn_md_list_t* tail = *list;
  while (tail->next_ptr != nullptr) tail = tail->next_ptr;
  tail->next_ptr = node;
  node->prev_ptr = tail;
}

void Unlink(module_cmn_md_list_t** list, module_cmn_md_list_t* node) {
  if (node->prev_ptr != nullptr) node->prev_ptr->next_ptr = node->next_ptr;
  if (node->next_ptr != nullptr) node->next_ptr->prev_ptr = node->prev_ptr;
  if (list != nullptr && *list == node) *list = node->next_ptr;
  node->next_ptr = nullptr;
  node->prev_ptr = nullptr;
}

void MoveAll(module_cmn_md_list_t** from, module_cmn_md_list_t** to) {
  while (from != nullptr && *from != nullptr) {
    module_cmn_md_list_t* node = *from;
    Unlink(from, node);
    Append(to, node);
  }
}

apmi_result_t Destroy(void* context, module_cmn_md_list_t* node, bool is_dropped,
                      module_cmn_md_list_t** head) {
  if (node == nullptr) return APMI_EBADPARAM;
  Unlink(head, node);
  delete static_cast<module_cmn_md_t*>(node->obj_ptr);
  delete node;
  if (is_dropped) ++static_cast<MetadataHandler*>(context)->drops;
  return APMI_EOK;
}

apmi_result_t Propagate(void* context, apmi_stream_data_t* input, apmi_stream_data_t* output,
                        module_cmn_md_list_t** held_list, uint32_t algo_delay_us,
                        const apmi_md_len_rec_t* rec_a, const apmi_md_len_rec_t* rec_b) {
  auto* handler = static_cast<MetadataHandler*>(context);
  if (input == nullptr || output == nullptr) return APMI_EBADPARAM;
  ++handler->propagations;
  handler->last_delay_us = algo_delay_us;
  handler->last_records.clear();
  if (rec_a != nullptr) handler->last_records.push_back(*rec_a);
  if (rec_b != nullptr) handler->last_records.push_back(*rec_b);
  MoveAll(held_list, &output->metadata_list_ptr);
  MoveAll(&input->metadata_list_ptr, &output->metadata_list_ptr);
  if (input->flags & APMI_FLAG_END_OF_STREAM) {
    input->flags &= ~APMI_FLAG_END_OF_STREAM;
    output->flags |= APMI_FLAG_END_OF_STREAM;
  }
  return APMI_EOK;
}

}  // namespace

module_cmn_md_list_t* AddMetadata(module_cmn_md_list_t** list, uint32_t md_id, uint32_t offset) {
  auto* obj = new module_cmn_md_t{};
  obj->metadata_id = md_id;
  obj->offset = offset;
  auto* node = new module_cmn_md_list_t{obj, nullptr, nullptr};
  Append(list, node);
  return node;
}

size_t ListLength(const module_cmn_md_list_t* list) {
  size_t n = 0;
  for (; list != nullptr; list = list->next_ptr) ++n;
  return n;
}

void FreeMetadataList(module_cmn_md_list_t** list) {
  while (*list != nullptr) {
    module_cmn_md_list_t* node = *list;
    Unlink(list, node);
    delete static_cast<module_cmn_md_t*>(node->obj_ptr);
    delete node;
  }
}

apmi_metadata_handler_t MetadataHandler::Record() {
  apmi_metadata_handler_t rec{};
  rec.version = 1;
  rec.context_ptr = this;
  rec.metadata_destroy = &Destroy;
  rec.metadata_propagate = &Propagate;
  return rec;
}

}  // namespace trfw
