// Encoded pages built once for every request waiting on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/page_builds.h"

namespace ringshot::server {
namespace {
using Stamp = PageBuilds::Stamp;
using namespace std::chrono_literals;

// What the replies said, in the order they came, with a wait for a number of them.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, std::string>> got;  // status, body

  Reply Take() {
    return [this](HttpResponse r) {
      std::lock_guard lock(mutex);
      got.emplace_back(r.status, r.sharedBody ? *r.sharedBody : r.body);
      changed.notify_all();
    };
  }
  bool AwaitCount(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return got.size() >= n; });
  }
};

// A build that says which one it was, and that the test can hold until it lets it go.
struct Builds {
  std::atomic<int> count{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, started = false;
  bool fail = false;

  PageBuilds::Build Make() {
    return [this] {
      const int n = ++count;
      {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !held; });
      }
      HttpResponse r;
      if (fail) {
        r.status = 503;
        r.body = "failed " + std::to_string(n);
      } else {
        r.sharedBody = std::make_shared<const std::string>("page " + std::to_string(n));
      }
      return r;
    };
  }
  void Hold() {
    std::lock_guard lock(mutex);
    held = true;
    started = false;
  }
  bool AwaitStarted() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return started; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  }
};

TEST(PageBuilds, RequestsDuringABuildShareItOrTheOneBuildAfterIt) {
  PageBuilds pages;
  Builds builds;
  Answers answers;
  builds.Hold();
  std::thread first([&] { pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take()); });
  ASSERT_TRUE(builds.AwaitStarted());
  // Covered by the build under way: they wait for it.
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  pages.Serve("top", Stamp{0, 0}, builds.Make(), answers.Take());
  // Newer than it (a write was acknowledged after it read the store): one more build for all.
  pages.Serve("top", Stamp{2, 0}, builds.Make(), answers.Take());
  pages.Serve("top", Stamp{3, 0}, builds.Make(), answers.Take());
  pages.Serve("top", Stamp{1, 1}, builds.Make(), answers.Take());
  EXPECT_EQ(builds.count.load(), 1);
  builds.Release();
  first.join();
  ASSERT_TRUE(answers.AwaitCount(6));
  EXPECT_EQ(builds.count.load(), 2);
  std::vector<std::string> bodies;
  for (const auto& [status, body] : answers.got) bodies.push_back(body);
  EXPECT_EQ(bodies,
            (std::vector<std::string>{"page 1", "page 1", "page 1", "page 2", "page 2", "page 2"}));

  // The second page is kept for the newest stamp its waiters read, and served without a build.
  pages.Serve("top", Stamp{3, 1}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(7));
  EXPECT_EQ(answers.got.back().second, "page 2");
  EXPECT_EQ(builds.count.load(), 2);
  // Another shape is a page of its own.
  pages.Serve("deep", Stamp{3, 1}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(8));
  EXPECT_EQ(answers.got.back().second, "page 3");
}

TEST(PageBuilds, AFailedBuildAnswersItsWaitersAndIsNotKept) {
  PageBuilds pages;
  Builds builds;
  Answers answers;
  builds.fail = true;
  builds.Hold();
  std::thread first([&] { pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take()); });
  ASSERT_TRUE(builds.AwaitStarted());
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  builds.Release();
  first.join();
  ASSERT_TRUE(answers.AwaitCount(2));
  EXPECT_EQ(answers.got[0], (std::pair<int, std::string>{503, "failed 1"}));
  EXPECT_EQ(answers.got[1], (std::pair<int, std::string>{503, "failed 1"}));
  builds.fail = false;
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(3));
  EXPECT_EQ(answers.got.back(), (std::pair<int, std::string>{200, "page 2"}));
}

}  // namespace
}  // namespace ringshot::server
