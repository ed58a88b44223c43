/*
 * Gathers tasks bound for loops while a batch is open on the current thread; when the batch is
 * destroyed, each loop gets one post that runs its tasks in the order held. Batches nest, and the
 * innermost takes the tasks.
 */
#include "backend/answer_batch.h"

#include <memory>

namespace ringshot::backend {
namespace {
thread_local AnswerBatch* t_open = nullptr;
}  // namespace

AnswerBatch::AnswerBatch() : m_outer(t_open) { t_open = this; }

AnswerBatch::~AnswerBatch() {
  t_open = m_outer;
  for (auto& held : m_loops) {
    auto tasks = std::make_shared<std::vector<Task>>(std::move(held.tasks));
    held.post([tasks] {
      for (auto& task : *tasks) task();
    });
  }
}

bool AnswerBatch::Hold(std::size_t loop, const Post& post, Task& task) {
  AnswerBatch* batch = t_open;
  // The task has not been moved from here, so the caller still holds it.
  if (!batch) return false;
  for (auto& held : batch->m_loops) {
    if (held.loop == loop) {
      held.tasks.push_back(std::move(task));
      return true;
    }
  }
  batch->m_loops.push_back({loop, post, {}});
  batch->m_loops.back().tasks.push_back(std::move(task));
  return true;
}

}  // namespace ringshot::backend
