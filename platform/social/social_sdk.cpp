#include "platform/social/social_sdk.h"

#include "platform/social/later_frame.h"

namespace ringshot::platform {

std::string SocialAnswer::TypeName() const {
  switch (kind) {
    case SocialAnswerKind::Login: return "LoginResult";
    case SocialAnswerKind::Share: return "ShareResult";
    case SocialAnswerKind::Graph: break;
  }
  return "GraphResult";
}

std::string GraphQuery::Picture(const std::string& id, int width, int height) {
  return "/" + id + "/picture?type=square&height=" + std::to_string(height) +
         "&width=" + std::to_string(width);
}

void DeliverInLaterFrame(engine::MainThreadQueue& queue, std::function<void()> fn) {
  // The first hop may run in this very frame's turn of the queue; the second is posted while the
  // queue runs, so it waits for the next frame's turn. An answer thus never arrives in the frame
  // that asked, wherever in the frame the request was made.
  engine::MainThreadQueue* q = &queue;
  queue.Post([q, fn = std::move(fn)]() mutable { q->Post(std::move(fn)); });
}

}  // namespace ringshot::platform
