// Answers held while a batch is open go to each loop in one hand-over, in the order held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/answer_batch.h"

namespace ringshot::backend {
namespace {

// Two loops are stood in for by lists that store whatever task they are posted, so the test
// decides when each hand-over runs. Five answers are held in mixed loop order while a batch is
// open, and leaving the inner block closes the batch and posts. Holding is also tried before the
// batch opens and after it closes, where it returns false.
TEST(AnswerBatch, EachLoopGetsOneHandOverWithItsAnswersInOrder) {
  std::vector<std::vector<AnswerBatch::Task>> posted(2);  // what each loop was handed
  std::vector<AnswerBatch::Post> post;
  for (std::size_t loop = 0; loop < 2; ++loop) {
    post.push_back([&posted, loop](AnswerBatch::Task t) { posted[loop].push_back(std::move(t)); });
  }
  std::vector<std::string> ran;
  auto answer = [&ran](std::string what) -> AnswerBatch::Task {
    return [&ran, what] { ran.push_back(what); };
  };

  auto unheld = answer("alone");
  EXPECT_FALSE(AnswerBatch::Hold(0, post[0], unheld)) << "no batch open: the caller hands it over";
  // A refused hold must leave the task intact, because the caller still has to post it.
  ASSERT_TRUE(unheld);
  {
    AnswerBatch batch;
    for (auto [loop, what] : std::vector<std::pair<std::size_t, std::string>>{
             {0, "a1"}, {1, "b1"}, {0, "a2"}, {1, "b2"}, {0, "a3"}}) {
      auto task = answer(what);
      EXPECT_TRUE(AnswerBatch::Hold(loop, post[loop], task));
    }
    EXPECT_TRUE(posted[0].empty() && posted[1].empty()) << "nothing handed over while open";
  }
  ASSERT_EQ(posted[0].size(), 1u);
  ASSERT_EQ(posted[1].size(), 1u);
  // Running loop 1 first puts b1, b2 ahead of a1, a2, a3: order is kept within a loop, not between
  // loops.
  posted[1][0]();
  posted[0][0]();
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "b2", "a1", "a2", "a3"}));
  auto after = answer("after");
  EXPECT_FALSE(AnswerBatch::Hold(0, post[0], after)) << "the batch is closed";
}

}  // namespace
}  // namespace ringshot::backend
