#pragma once
// Shared by the store tests: a fresh folder and clean data-folder variables
// per test, direct access to database files, and cheap foreign hashes.

#include <gtest/gtest.h>

#include <argon2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "common/scratch.hpp"

#include <ostream>

struct sqlite3;

namespace snakko {
// Lets failed expectations on results show the error text.
inline std::ostream& operator<<(std::ostream& os, const Error& e) { return os << '"' << e.text << '"'; }
}  // namespace snakko

namespace snakko::db::test {

using Rows = std::vector<std::vector<std::string>>;

// A plain connection for setting up and inspecting files behind the store's back.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& path);
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    ~RawDb();

    void exec(const std::string& sql);
    // Every parameter is bound as text, every column read as text.
    Rows query(const std::string& sql, const std::vector<std::string>& params = {});

private:
    sqlite3* db_ = nullptr;
};

// A PHC string with the given variant, version and costs (keep them tiny).
std::string make_phc(argon2_type type, std::uint32_t version, std::uint32_t m_kib, std::uint32_t t,
                     std::uint32_t p, const std::string& password);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// The schema and default topic an older installation wrote.
void make_old_database(const std::filesystem::path& file, const std::string& house_topic);

inline const std::string OLD_TOPIC = "Velkommen på VintraNet  /  Dansk IRC";
inline const std::string NEW_TOPIC = "Velkommen på Snakkonet  /  Dansk IRC";

// Every test starts in a fresh folder without any data-folder variable; the
// variables and the working folder are restored afterwards.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets (or, without a value, unsets) a data-folder variable for this test.
    static void set_env(const char* name, const std::optional<std::filesystem::path>& value);

    ::test::TempDir scratch_{"snakko-db"};
    const std::filesystem::path dir_ = scratch_.path;

private:
    static constexpr const char* DATA_VARS[] = {"SNAKKO_DATA", "VINTRA_DATA", "LOCALAPPDATA"};
    ::test::CleanEnv data_vars_{DATA_VARS};
    std::filesystem::path saved_cwd_;
};

}  // namespace snakko::db::test
