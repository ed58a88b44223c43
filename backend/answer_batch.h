#pragma once
// Answers that one thread hands to other threads' loops in a burst (a group commit's callers,
// say) are held while an AnswerBatch is open on it and handed over when it closes: one hand-over,
// and so at most one wake-up, per receiving loop instead of one per answer. Without an open batch
// Hold() holds nothing and the caller hands the answer over itself.
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace ringshot::backend {

class AnswerBatch {
 public:
  using Task = std::function<void()>;
  // Hands a task to a loop.
  using Post = std::function<void(Task)>;

  AnswerBatch();
  ~AnswerBatch();  // hands everything held over, in the order held on each loop
  AnswerBatch(const AnswerBatch&) = delete;
  AnswerBatch& operator=(const AnswerBatch&) = delete;

  // Holds `task` for the loop `loop` names (handed over through `post`) when a batch is open on
  // this thread; false otherwise, with `task` untouched.
  static bool Hold(std::size_t loop, const Post& post, Task& task);

 private:
  struct ForLoop {
    std::size_t loop;
    Post post;
    std::vector<Task> tasks;
  };
  std::vector<ForLoop> m_loops;
  AnswerBatch* m_outer;
};

}  // namespace ringshot::backend
