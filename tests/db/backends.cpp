/*
 * Lets the same database tests run on SQLite and, in builds with SNAKKO_POSTGRES, on PostgreSQL.
 * For PostgreSQL, SetUp creates a database for the single test and TearDown drops it, both over a
 * short-lived connection to the server's own database; for SQLite the store is a file in the
 * test's folder. try_open() opens the store there, while raw() reaches the same data with plain
 * SQL over a connection of its own.
 */
#include "db/backends.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#if defined(SNAKKO_POSTGRES)
#include <libpq-fe.h>
#include <unistd.h>
#endif

namespace snakko::db::test {

namespace {

class RawSqlite final : public RawTables {
public:
    explicit RawSqlite(const std::filesystem::path& file) : db_(file) {}
    void exec(const std::string& sql) override { db_.exec(sql); }
    Rows query(const std::string& sql, const std::vector<std::string>& params) override {
        return db_.query(sql, params);
    }

private:
    RawDb db_;
};

#if defined(SNAKKO_POSTGRES)

std::string server_url() {
    const char* url = std::getenv("SNAKKO_TEST_POSTGRES");
    if (url == nullptr || *url == '\0')
        throw std::runtime_error("SNAKKO_TEST_POSTGRES is not set: run the tests under scripts/with-postgres.sh "
                                 "(scripts/test.sh does), which starts a PostgreSQL server of their own");
    return url;
}

// The server's address with another database.
std::string url_of(const std::string& database) {
    std::string url = server_url();
    // Replaces all that follows the last slash, so a URL ending in "/main" becomes one ending in
    // "/snakko_4711_2". The database name must therefore be the last part of the configured URL.
    return url.substr(0, url.rfind('/') + 1) + database;
}

class RawPostgres final : public RawTables {
public:
    explicit RawPostgres(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(std::string("connect: ") + PQerrorMessage(conn_));
    }
    ~RawPostgres() override { PQfinish(conn_); }
    // The connection has a single owner; a copy would call PQfinish on it a second time.
    RawPostgres(const RawPostgres&) = delete;
    RawPostgres& operator=(const RawPostgres&) = delete;

    void exec(const std::string& sql) override {
        PGresult* r = PQexec(conn_, sql.c_str());
        // Results with rows count as success too, since cut_off() runs a SELECT through here.
        const bool good = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        // Copied before PQclear, which frees the message along with the result.
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (!good)
            throw std::runtime_error("exec: " + why);
    }

    Rows query(const std::string& sql, const std::vector<std::string>& params) override {
        std::string numbered;
        int n = 0;
        // Callers write SQLite's placeholders, PostgreSQL wants numbered ones: "a = ? AND b = ?"
        // becomes "a = $1 AND b = $2". Every question mark is replaced, so the statement must not
        // hold one inside a literal.
        for (const char c : sql)
            numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
        // These point into `params`, which outlives the call. No types are passed, so the server
        // infers them, and the final 0 asks for results as text.
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(conn_, numbered.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("query: " + why);
        }
        Rows rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            auto& row = rows.emplace_back();
            // PQgetvalue returns an empty string for NULL, so the two look the same in the rows.
            for (int c = 0; c < PQnfields(r); ++c)
                row.emplace_back(PQgetvalue(r, i, c));
        }
        PQclear(r);
        return rows;
    }

private:
    PGconn* conn_;
};

// On the server's own database: making and dropping the tests' databases.
void admin(const std::string& sql) { RawPostgres(server_url()).exec(sql); }

#endif

}  // namespace

std::vector<Backend> backends() {
#if defined(SNAKKO_POSTGRES)
    return {Backend::sqlite, Backend::postgres};
#else
    return {Backend::sqlite};
#endif
}

void BackendTest::SetUp() {
    DbTest::SetUp();
#if defined(SNAKKO_POSTGRES)
    if (GetParam() == Backend::postgres) {
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one: the second test of process 4711 gets "snakko_4711_2".
        static int made = 0;
        // The test's own name, made here: identifiers cannot be parameters.
        const std::string name = "snakko_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        ASSERT_NO_THROW(admin("CREATE DATABASE " + name));
        // Set only after the database was created, so TearDown does not try to drop one that was
        // never made.
        database_ = name;
    }
#endif
}

void BackendTest::TearDown() {
    // The direct connection is closed before the database behind it goes away. FORCE then ends
    // whatever connections a test left open, which would otherwise make the drop fail.
    raw_.reset();
#if defined(SNAKKO_POSTGRES)
    if (!database_.empty())
        admin("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
#endif
    DbTest::TearDown();
}

std::string BackendTest::location() const {
#if defined(SNAKKO_POSTGRES)
    if (GetParam() == Backend::postgres)
        return url_of(database_);
#endif
    return ::test::utf8(dir_ / "snakko.sqlite");
}

Result<Store> BackendTest::try_open() const {
    if (GetParam() == Backend::sqlite)
        return open_store(dir_ / "snakko.sqlite");
    return open_store_at(location());
}

// Connects on first use and hands out the same connection until TearDown() or cut_off() resets it.
RawTables& BackendTest::raw() {
    if (!raw_) {
#if defined(SNAKKO_POSTGRES)
        if (GetParam() == Backend::postgres)
            raw_ = std::make_unique<RawPostgres>(location());
#endif
        if (!raw_)
            raw_ = std::make_unique<RawSqlite>(dir_ / "snakko.sqlite");
    }
    return *raw_;
}

// The part of the error text that names the missing table, in each database's own wording.
std::string BackendTest::missing_table(const std::string& table) const {
    if (GetParam() == Backend::sqlite)
        return "no such table: " + table;
    return "relation \"" + table + "\" does not exist";
}

#if defined(SNAKKO_POSTGRES)
// New connections are refused before the existing ones are ended; the other way round, a client
// could reconnect in between. The raw connection is dropped as well, so the next raw() connects
// afresh, which works only once `cut` has been set back to false.
void BackendTest::cut_off(bool cut) {
    raw_.reset();
    admin("ALTER DATABASE " + database_ + " ALLOW_CONNECTIONS " + (cut ? "false" : "true"));
    if (cut)
        admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database_ + "'");
}
#endif

}  // namespace snakko::db::test
