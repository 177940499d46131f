// Running out of file descriptors while accepting must not end the server:
// the waiting connections are accepted once descriptors are free again.
// The descriptor limit is lowered for good, so the case runs in a child
// process and reports through its exit status.

#include "tcp_fixture.hpp"

#include <filesystem>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace snakko::server::test {
namespace {

#if !defined(_WIN32)

enum Step : int {
    PASSED = 0,
    NO_TEMP_FOLDER = 10,
    NOT_STARTED,
    NEVER_RAN_OUT,
    SERVER_ENDED,
    NOT_SERVED_AFTER,
    EXCEPTION,
};

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A client, or nothing when this process has no descriptor left for its
// socket or for the client's own event loop.
std::unique_ptr<Client> try_connect(unsigned short port) {
    try {
        boost::system::error_code ec;
        auto c = std::make_unique<Client>(port, ec);
        if (!ec)
            return c;
    } catch (const std::exception&) {
    }
    return nullptr;
}

int run_child() {
    try {
        // Removed last, once the server and the clients have let go of
        // their descriptors.
        ::test::TempDir data("snakko-accept");
        if (!std::filesystem::is_directory(data.path))
            return NO_TEMP_FOLDER;
        ::test::ScopedEnv data_folder("SNAKKO_DATA", ::test::utf8(data.path));

        // Room for the runtime, the store, the listener and a handful of
        // connections (each takes one descriptor here and one in the server).
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = open_descriptors() + 24;
        setrlimit(RLIMIT_NOFILE, &limit);

        std::optional<runtime::Runtime> rt;
        rt.emplace();
        auto bound = std::make_shared<std::promise<unsigned short>>();
        auto ready = bound->get_future();
        ServerOptions options;
        options.port = "0";
        options.on_listening = [bound](unsigned short p) { bound->set_value(p); };
        auto done = asio::co_spawn(rt->context(), run_server(options), asio::use_future);
        if (ready.wait_for(DEADLINE) != std::future_status::ready)
            return NOT_STARTED;
        const unsigned short port = ready.get();

        // Connect until this process cannot open another socket; by then
        // the server has run out as well.
        std::vector<std::unique_ptr<Client>> clients;
        bool ran_out = false;
        for (int i = 0; i < 64 && !ran_out; ++i) {
            auto c = try_connect(port);
            if (c)
                clients.push_back(std::move(c));
            else
                ran_out = true;
        }
        if (!ran_out)
            return NEVER_RAN_OUT;
        std::this_thread::sleep_for(300ms);
        if (done.wait_for(0s) == std::future_status::ready)
            return SERVER_ENDED;

        // Free descriptors on both sides; a new client is then served.
        clients.erase(clients.begin(), clients.begin() + static_cast<std::ptrdiff_t>(clients.size() / 2));
        std::unique_ptr<Client> late;
        const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
        while (!late && std::chrono::steady_clock::now() < deadline) {
            late = try_connect(port);
            if (!late)
                std::this_thread::sleep_for(50ms);
        }
        if (!late)
            return NOT_SERVED_AFTER;
        try {
            late->send("NICK sen");
        } catch (const std::exception&) {
            return NOT_SERVED_AFTER;
        }
        if (late->line() != ":Snakkonet 001 sen :Velkommen på Snakkonet. Brug /list for at finde en kanal.")
            return NOT_SERVED_AFTER;
        if (done.wait_for(0s) == std::future_status::ready)
            return SERVER_ENDED;
        return PASSED;
    } catch (...) {
        return EXCEPTION;
    }
}

#endif

TEST(Accept, RunningOutOfDescriptorsPausesAcceptingInsteadOfEndingTheServer) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no per-process socket limit that a test could lower to run out";
#else
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime needs descriptors of its own for its checks and
    // reports false type errors once none are left.
    GTEST_SKIP() << "not under sanitizers";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(run_child());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "child did not finish";
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), PASSED) << "failed at step " << WEXITSTATUS(status);
#endif
}

}  // namespace
}  // namespace snakko::server::test
