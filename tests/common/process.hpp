#pragma once
// Child processes for tests, the same on Linux and Windows: a program started
// with arguments and extra environment variables whose standard error is
// collected, waited for with a deadline and killed when it outlives it; and
// what tests need to know about processes that something else started.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace test {

struct Outcome {
    std::optional<int> status;  // absent: still running at the deadline (then killed)
    std::string error_output;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o);

class ChildProcess {
public:
    // Starts `executable` (a UTF-8 path) with `args` and the environment of
    // this process with `env` applied: a variable with a value is added or
    // replaced, one without is left out. A failure to start is a test
    // failure; finish() then reports no status.
    ChildProcess(const std::string& executable, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // Waits up to `timeout` for the exit; kills the process if it is still
    // running then.
    Outcome finish(std::chrono::milliseconds timeout);
    // What the running process wrote to standard error so far.
    std::string error_output();
    // Waits up to `timeout` until standard error holds `part`.
    bool wait_for_output(const std::string& part, std::chrono::milliseconds timeout);
    // Sends a signal to the running process; false where there are none
    // (Windows).
    bool send_signal(int number);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The argument vector of a running process, program name first, as the
// process itself receives it; empty when the process is gone.
std::vector<std::string> process_arguments(long process_id);

// Ends a process that a test started indirectly; nothing when it is gone.
void kill_process(long process_id);

// Whether this Windows program runs under Wine (never on Linux). Some cases
// can be set up there but not on a real Windows machine, or the other way.
bool under_wine();

}  // namespace test
