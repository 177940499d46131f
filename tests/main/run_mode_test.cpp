/*
 * Runs a table of argument lists through run_mode_from_args, each with a program name put in
 * front, and compares the result with the mode in the same row.
 */
#include "main/run_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snakko {
namespace {

// Matching is exact: "--SERVER", "--server " with a trailing blank and "--server-auto2" give
// Window, just as an empty argument or none at all does.
TEST(RunMode, FirstArgumentAloneDecidesByteForByte) {
    const struct {
        std::vector<const char*> args;  // after the program name
        RunMode mode;
    } cases[] = {
        {{}, RunMode::Window},
        {{"--server"}, RunMode::Server},
        {{"--server-auto"}, RunMode::ServerAuto},
        {{"--server", "--local", "x"}, RunMode::Server},  // further arguments are ignored
        {{"--server-auto", "--server"}, RunMode::ServerAuto},
        {{"--local"}, RunMode::Window},
        {{"--local", "--server"}, RunMode::Window},       // only the first argument counts
        {{"--SERVER"}, RunMode::Window},
        {{"--server "}, RunMode::Window},
        {{"--server-auto2"}, RunMode::Window},
        {{"-server"}, RunMode::Window},
        {{""}, RunMode::Window},
        {{"--shared-server", "--listen", "*:443"}, RunMode::SharedServer},
        {{"--help"}, RunMode::Help},
        {{"--version"}, RunMode::Version},
        {{"--local", "--help"}, RunMode::Window},
        {{"--HELP"}, RunMode::Window},
    };
    for (const auto& c : cases) {
        // Unlike main's argv, this one has no null pointer at the end, so run_mode_from_args has
        // to stop at argc.
        std::vector<const char*> argv{"snakkonet"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const char* a : c.args)
            trace += std::string("'") + a + "' ";
        // The quotes make an empty argument or a trailing blank visible when a row fails.
        SCOPED_TRACE(trace);
        EXPECT_EQ(run_mode_from_args(static_cast<int>(argv.size()), argv.data()), c.mode);
    }
}

}  // namespace
}  // namespace snakko
