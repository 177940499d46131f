/*
 * Prepares and inspects database files with plain SQLite calls, beside the store under test. RawDb
 * turns SQLite errors into exceptions, which stop the test at the faulty step, and
 * make_old_database() uses it to lay down an old schema with one room. make_phc() produces argon2
 * strings at chosen costs. The fixture's SetUp() and TearDown() bracket each test so that it may
 * change the working folder.
 */
#include "db/db_fixture.hpp"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace snakko::db::test {

namespace fs = std::filesystem;

RawDb::RawDb(const fs::path& path) {
    // SQLite expects the file name in UTF-8 on every platform. A missing file is created, but its
    // folder must exist.
    if (sqlite3_open_v2(::test::utf8(path).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string("open: ") + sqlite3_errmsg(db_));
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const std::string& sql) {
    char* message = nullptr;
    // Runs all statements in the text, one after the other. When one fails, those before it stay
    // in effect unless the text opened a transaction.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is SQLite's memory, so it is copied before it is freed.
        const std::string text = message != nullptr ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error("exec: " + text);
    }
}

Rows RawDb::query(const std::string& sql, const std::vector<std::string>& params) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement only; anything after it in the text is ignored.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_));
    // SQLite counts parameters from 1, so params[0] fills the first question mark. The length -1
    // reads up to the first NUL.
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    Rows rows;
    int rc;
    // A statement such as INSERT yields no row and leaves `rows` empty.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // NULL and the empty text both come out as "", so a query that must tell them apart
            // has to do so in SQL.
            row.emplace_back(text != nullptr ? text : "");
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_));
    return rows;
}

std::string make_phc(argon2_type type, std::uint32_t version, std::uint32_t m_kib, std::uint32_t t,
                     std::uint32_t p, const std::string& password) {
    // The fixed salt makes equal arguments give an equal string.
    const std::string salt = "saltsaltsaltsalt";
    std::array<char, 256> encoded{};
    std::array<unsigned char, 32> raw{};
    // Argon2 wants at least 8 KiB of memory per lane: m_kib 8 works with p 1, while p 2 needs 16.
    // Less ends in the exception below.
    const int rc = argon2_hash(t, m_kib, p, password.data(), password.size(), salt.data(), salt.size(), raw.data(),
                               raw.size(), encoded.data(), encoded.size(), type, version);
    if (rc != ARGON2_OK)
        throw std::runtime_error(std::string("argon2: ") + argon2_error_message(rc));
    return encoded.data();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened reads as empty text, just like an empty one.
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void make_old_database(const fs::path& file, const std::string& house_topic) {
    fs::create_directories(file.parent_path());
    RawDb old(file);
    // There is no IF NOT EXISTS, so a second call on the same file throws.
    old.exec("CREATE TABLE accounts (nick TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL);"
             "CREATE TABLE rooms (name TEXT PRIMARY KEY, owner TEXT NOT NULL, topic TEXT NOT NULL);");
    old.query("INSERT INTO rooms VALUES ('#danmark','Q',?)", {house_topic});
}

void DbTest::SetUp() { saved_cwd_ = fs::current_path(); }

// The folder goes with the fixture, so the working folder must leave it first.
void DbTest::TearDown() { fs::current_path(saved_cwd_); }

// Only the names in DATA_VARS are restored after the test; another name would keep its new value
// for later tests.
void DbTest::set_env(const char* name, const std::optional<fs::path>& value) {
    ::test::set_env(name, value ? std::optional<std::string>(::test::utf8(*value)) : std::nullopt);
}

}  // namespace snakko::db::test
