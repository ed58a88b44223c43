// Encoded pages built once for every request waiting on them.
#include <gtest/gtest.h>

#include <algorithm>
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

// Builds that say which one they were, each held until the test lets it go.
struct Builds {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  std::vector<int> released;  // the builds let go
  bool hold = true;
  bool fail = false;

  PageBuilds::Build Make() {
    return [this] {
      int n;
      {
        std::unique_lock lock(mutex);
        n = ++started;
        changed.notify_all();
        changed.wait(lock, [&] {
          return !hold || std::find(released.begin(), released.end(), n) != released.end();
        });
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
  int Started() {
    std::lock_guard lock(mutex);
    return started;
  }
  bool AwaitStarted(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return started >= n; });
  }
  void Release(int n) {
    std::lock_guard lock(mutex);
    released.push_back(n);
    changed.notify_all();
  }
};

std::vector<std::string> Bodies(Answers& answers) {
  std::lock_guard lock(answers.mutex);
  std::vector<std::string> bodies;
  for (const auto& [status, body] : answers.got) bodies.push_back(body);
  return bodies;
}

TEST(PageBuilds, ARequestNoBuildUnderWayCoversStartsItsOwnAtOnceUpToTwo) {
  PageBuilds pages;
  Builds builds;
  Answers answers;
  std::thread first([&] { pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take()); });
  ASSERT_TRUE(builds.AwaitStarted(1));
  // Covered by the build under way: they wait for it.
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  pages.Serve("top", Stamp{0, 0}, builds.Make(), answers.Take());
  // Newer than it (a write was acknowledged after it read the store): a build of its own, now.
  std::thread second([&] { pages.Serve("top", Stamp{2, 0}, builds.Make(), answers.Take()); });
  ASSERT_TRUE(builds.AwaitStarted(2));
  pages.Serve("top", Stamp{2, 0}, builds.Make(), answers.Take());
  // Two under way and neither covers these: they wait for the one build after.
  pages.Serve("top", Stamp{3, 0}, builds.Make(), answers.Take());
  pages.Serve("top", Stamp{1, 1}, builds.Make(), answers.Take());
  EXPECT_EQ(builds.Started(), 2);

  // The newer build, done first, answers every request its stamp covers, older ones too, and
  // the one build for the rest starts.
  builds.Release(2);
  second.join();
  ASSERT_TRUE(answers.AwaitCount(5));
  EXPECT_EQ(Bodies(answers), std::vector<std::string>(5, "page 2"));
  ASSERT_TRUE(builds.AwaitStarted(3));
  // The older build then answers nobody, and its page is not kept over the newer one.
  builds.Release(1);
  first.join();
  builds.Release(3);
  ASSERT_TRUE(answers.AwaitCount(7));
  EXPECT_EQ(Bodies(answers).back(), "page 3");
  EXPECT_EQ(Bodies(answers).size(), 7u);
  EXPECT_EQ(builds.Started(), 3);

  // The third page is kept for the newest stamp its waiters read, and served without a build.
  pages.Serve("top", Stamp{3, 1}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(8));
  EXPECT_EQ(Bodies(answers).back(), "page 3");
  EXPECT_EQ(builds.Started(), 3);
  // Another shape is a page of its own.
  builds.Release(4);
  pages.Serve("deep", Stamp{3, 1}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(9));
  EXPECT_EQ(Bodies(answers).back(), "page 4");
}

TEST(PageBuilds, AFailedBuildAnswersItsWaitersAndIsNotKept) {
  PageBuilds pages;
  Builds builds;
  Answers answers;
  builds.fail = true;
  std::thread first([&] { pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take()); });
  ASSERT_TRUE(builds.AwaitStarted(1));
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  builds.Release(1);
  first.join();
  ASSERT_TRUE(answers.AwaitCount(2));
  EXPECT_EQ(answers.got[0], (std::pair<int, std::string>{503, "failed 1"}));
  EXPECT_EQ(answers.got[1], (std::pair<int, std::string>{503, "failed 1"}));
  builds.fail = false;
  builds.Release(2);
  pages.Serve("top", Stamp{1, 0}, builds.Make(), answers.Take());
  ASSERT_TRUE(answers.AwaitCount(3));
  EXPECT_EQ(answers.got.back(), (std::pair<int, std::string>{200, "page 2"}));
}

}  // namespace
}  // namespace ringshot::server
