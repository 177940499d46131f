/*
 * Checks that a Runtime runs posted tasks on two threads of its own: each task records its thread
 * id and waits for the other, and the test thread then inspects the set.
 */
#include "runtime/runtime.hpp"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace asio = boost::asio;

namespace snakko::runtime {
namespace {

TEST(Runtime, TwoWorkersServeTasksStartedThroughTheAccessor) {
    Runtime rt;
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> threads;
    int running = 0;
    int done = 0;
    // Each task waits until two run at once, so both workers must take part.
    for (int i = 0; i < 2; ++i) {
        asio::post(executor(), [&] {
            std::unique_lock lock(m);
            threads.insert(std::this_thread::get_id());
            ++running;
            cv.notify_all();
            // With a single worker this wait would time out after 5 seconds, the second task would
            // then run, and the set would hold one id.
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return running == 2; });
            ++done;
            cv.notify_all();
        });
    }
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 2; }));
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

}  // namespace
}  // namespace snakko::runtime
