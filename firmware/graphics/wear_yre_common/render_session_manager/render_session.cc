#define PW_LOG_MODULE_NAME "RSM_Session"

#include "display_offload/render_session_manager/render_session.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_log/log.h"

namespace display_offload::render_session_manager {
namespace {

int32_t RoundEdge(float value) {
  if (!(value == value)) return 0;
  const double rounded = std::floor(static_cast<double>(value) + 0.5);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace

pw::Result<MessageContext> AllocateMessageContext(pw::Allocator& allocator, OwnedBuffer header,
                                                  size_t payload_size) {
  pw::Result<OwnedBuffer> payload = OwnedBuffer::Allocate(allocator, payload_size);
  if (!payload.ok()) {
    PW_LOG_ERROR("Could not allocate memory for incoming message");
    return pw::Status::ResourceExhausted();
  }
  return MessageContext(std::move(header), std::move(*payload));
}

lumet::SkIRect RoundRect(const lumet::SkRect& rect) {
  return {RoundEdge(rect.fLeft), RoundEdge(rect.fTop), RoundEdge(rect.fRight),
          RoundEdge(rect.fBottom)};
}

void RenderSession::destroy() {
  RenderSessionManager* manager = std::exchange(manager_, nullptr);
  if (manager != nullptr) manager->onRenderSessionClose(id_);
}

pw::Status RenderSession::receiveCompleteMessage(OwnedBuffer header, OwnedBuffer payload) {
  const size_t size = payload.size();
  pw::Result<MessageContext> context = beginReceiveMessage(std::move(header), size);
  if (!context.ok()) return context.status();
  if (size >= 1) {
    if (context->payload.size() < size) return pw::Status::Internal();
    std::memcpy(context->payload.data(), payload.data(), size);
  }
  return receiveMessage(std::move(*context));
}

void RenderSession::render(lumet::SkCanvas& surface) {
  if (bounding_box_.has_value()) render(surface, *bounding_box_);
}

void RenderSession::render(lumet::SkCanvas& surface, const RenderTime&) { render(surface); }

void RenderSession::render(lumet::SkCanvas& surface, const RenderTime&,
                           const lumet::SkIRect& rect) {
  render(surface, rect);
}

void RenderSession::attributeChanged() {
  // A setter after destroy has no manager to tell.
  if (manager_ != nullptr) manager_->onRenderSessionAttributeChanged(id_);
}

void RenderSession::setEligibility(Eligibility eligibility) {
  eligibility_ = eligibility;
  attributeChanged();
}

void RenderSession::setIsSelected(bool selected) {
  selected_ = selected;
  attributeChanged();
}

void RenderSession::setBoundingBox(const lumet::SkRect& box) { setBoundingBox(RoundRect(box)); }

void RenderSession::setBoundingBox(const lumet::SkIRect& box) {
  bounding_box_ = box;
  attributeChanged();
}

void RenderSession::clearBoundingBox() {
  bounding_box_.reset();
  attributeChanged();
}

void RenderSession::setZOrder(int z_order) {
  z_order_ = z_order;
  attributeChanged();
}

}  // namespace display_offload::render_session_manager
