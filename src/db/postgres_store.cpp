// The store in a PostgreSQL database that several shared servers use at once.
// Every value is a bound parameter; the statement texts are constants. The
// rules match the SQLite store's: account names are one account whatever
// their ASCII letter case (a unique index on the folded name decides between
// two servers inserting one name at once), rooms are keyed byte for byte.

#include "base/report.hpp"
#include "db/backend.hpp"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace snakko::db {
namespace {

using Clock = std::chrono::steady_clock;

// A lost server is tried again at most this often: every try waits on the
// network while the caller holds the server's lock.
constexpr auto RECONNECT_INTERVAL = std::chrono::seconds(2);
constexpr const char* CONNECT_TIMEOUT_S = "3";

// ASCII letter case only, as SQLite's NOCASE: the folding never depends on
// the database's locale.
#define SNAKKO_FOLDED(column) "translate(" column ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"

// Run by every server at its start, under a lock of the database's own, so
// that servers starting together do not race to create the same table.
constexpr const char* SCHEMA =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(7275876);"
    "CREATE TABLE IF NOT EXISTS accounts (nick TEXT NOT NULL, hash TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_folded_nick ON accounts (" SNAKKO_FOLDED("nick") ");"
    "CREATE TABLE IF NOT EXISTS rooms (name TEXT PRIMARY KEY, owner TEXT NOT NULL, topic TEXT NOT NULL);"
    "INSERT INTO rooms VALUES ('#danmark','Q','Velkommen på Snakkonet  /  Dansk IRC') ON CONFLICT DO NOTHING;"
    "COMMIT;";

constexpr const char* SELECT_COLUMNS =
    "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = $1 "
    "ORDER BY ordinal_position";
constexpr const char* SELECT_ROOMS = "SELECT name, owner, topic FROM rooms";
constexpr const char* SELECT_ACCOUNT_EXISTS =
    "SELECT EXISTS(SELECT 1 FROM accounts WHERE " SNAKKO_FOLDED("nick") " = " SNAKKO_FOLDED("$1") ")";
constexpr const char* SELECT_HASH =
    "SELECT hash FROM accounts WHERE " SNAKKO_FOLDED("nick") " = " SNAKKO_FOLDED("$1");
constexpr const char* INSERT_ACCOUNT = "INSERT INTO accounts VALUES ($1, $2) ON CONFLICT DO NOTHING";
constexpr const char* UPSERT_ROOM =
    "INSERT INTO rooms VALUES ($1, $2, $3) ON CONFLICT (name) DO UPDATE SET topic = excluded.topic";

#undef SNAKKO_FOLDED

struct TableShape {
    const char* table;
    std::vector<std::string_view> columns;
};
const TableShape TABLES[] = {
    {"accounts", {"nick", "hash"}},
    {"rooms", {"name", "owner", "topic"}},
};

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Rows = std::unique_ptr<PGresult, ResultFree>;

struct ConnFree {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnFree>;

// libpq's message ends in a line break; the log wants one line.
std::string message_of(PGconn* conn, PGresult* rows = nullptr) {
    std::string text = rows != nullptr && PQresultErrorMessage(rows)[0] != '\0' ? PQresultErrorMessage(rows)
                                                                                : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::string line;
    for (const char c : text) {
        const bool space = c == '\n' || c == '\t' || c == ' ';
        if (!space)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

Conn connect(const std::string& url) {
    // The address's own connect_timeout, when it has one, comes later and wins.
    const std::array<const char*, 3> keys{"connect_timeout", "dbname", nullptr};
    const std::array<const char*, 3> values{CONNECT_TIMEOUT_S, url.c_str(), nullptr};
    Conn conn(PQconnectdbParams(keys.data(), values.data(), 1));
    // The schema's "already exists, skipping" and the like are not for the log.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

class PostgresStore final : public Store::Impl {
public:
    PostgresStore(std::string url, Conn conn) : url_(std::move(url)), conn_(std::move(conn)) {}

    Result<> check_tables();
    Result<> make_tables();

    Result<> use_write_ahead_log() override { return {}; }
    Result<std::vector<RoomRow>> load_rooms() override;
    Result<bool> find_account(std::string_view name) override;
    Result<std::optional<std::string>> find_hash(std::string_view name) override;
    Result<bool> insert_account(std::string_view name, std::string_view hash) override;
    Result<> upsert_room(std::string_view name, std::string_view owner, std::string_view topic) override;

private:
    // Runs a statement with text parameters and expects `status`. A read may
    // be run twice: once more on a fresh connection when the first broke.
    Result<Rows> run(const char* sql, std::initializer_list<std::string_view> params, ExecStatusType status,
                     bool retry);
    bool ensure_connected();
    void lost(const std::string& why);

    std::string url_;
    Conn conn_;
    bool down_ = false;
    Clock::time_point next_try_{};
};

bool PostgresStore::ensure_connected() {
    if (PQstatus(conn_.get()) == CONNECTION_OK)
        return true;
    if (Clock::now() < next_try_)
        return false;
    next_try_ = Clock::now() + RECONNECT_INTERVAL;
    Conn fresh = connect(url_);
    if (PQstatus(fresh.get()) != CONNECTION_OK) {
        lost(message_of(fresh.get()));
        return false;
    }
    conn_ = std::move(fresh);
    if (down_)
        report_line("PostgreSQL store: connected again to " + printable_location(url_));
    down_ = false;
    return true;
}

void PostgresStore::lost(const std::string& why) {
    if (!down_)
        report_line("PostgreSQL store: lost " + printable_location(url_) + " (" + why +
                    "); account steps answer that they cannot be reached until it is back");
    down_ = true;
}

Result<Rows> PostgresStore::run(const char* sql, std::initializer_list<std::string_view> params,
                                ExecStatusType status, bool retry) {
    std::vector<std::string> texts(params.begin(), params.end());
    std::vector<const char*> values;
    for (const std::string& t : texts)
        values.push_back(t.c_str());
    for (int attempt = 0; attempt < (retry ? 2 : 1); ++attempt) {
        if (!ensure_connected())
            return fail(STORE_UNAVAILABLE);
        Rows rows(PQexecParams(conn_.get(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0));
        if (rows && PQresultStatus(rows.get()) == status)
            return rows;
        if (PQstatus(conn_.get()) == CONNECTION_OK)
            return fail(message_of(conn_.get(), rows.get()));
        // The server went away (a restart ends every session); a fresh
        // connection may be had at once.
        lost(message_of(conn_.get(), rows.get()));
        next_try_ = {};
    }
    return fail(STORE_UNAVAILABLE);
}

Result<> PostgresStore::check_tables() {
    for (const TableShape& shape : TABLES) {
        auto rows = run(SELECT_COLUMNS, {shape.table}, PGRES_TUPLES_OK, false);
        if (!rows)
            return fail("check tables: " + rows.error().text);
        const int n = PQntuples(rows->get());
        if (n == 0)
            continue;
        bool same = static_cast<std::size_t>(n) == shape.columns.size();
        std::string found, expected;
        for (int i = 0; i < n; ++i) {
            const std::string_view column = PQgetvalue(rows->get(), i, 0);
            found += (i == 0 ? "" : ", ") + std::string(column);
            same = same && column == shape.columns[static_cast<std::size_t>(i)];
        }
        if (same)
            continue;
        for (const std::string_view c : shape.columns)
            expected += (expected.empty() ? "" : ", ") + std::string(c);
        return fail(printable_location(url_) + ": table " + shape.table + " has the columns (" + found +
                    "), expected (" + expected + ")");
    }
    return {};
}

Result<> PostgresStore::make_tables() {
    Rows rows(PQexec(conn_.get(), SCHEMA));
    if (!rows || PQresultStatus(rows.get()) != PGRES_COMMAND_OK) {
        std::string why = message_of(conn_.get(), rows.get());
        Rows(PQexec(conn_.get(), "ROLLBACK"));
        return fail("schema: " + why);
    }
    return {};
}

Result<std::vector<RoomRow>> PostgresStore::load_rooms() {
    auto rows = run(SELECT_ROOMS, {}, PGRES_TUPLES_OK, true);
    if (!rows)
        return fail("load rooms: " + rows.error().text);
    std::vector<RoomRow> out;
    for (int i = 0; i < PQntuples(rows->get()); ++i)
        out.push_back(RoomRow{PQgetvalue(rows->get(), i, 0), PQgetvalue(rows->get(), i, 1),
                              PQgetvalue(rows->get(), i, 2)});
    return out;
}

Result<bool> PostgresStore::find_account(std::string_view name) {
    auto rows = run(SELECT_ACCOUNT_EXISTS, {name}, PGRES_TUPLES_OK, true);
    if (!rows)
        return rows.error();
    if (PQntuples(rows->get()) != 1)
        return fail("find account: no answer");
    return PQgetvalue(rows->get(), 0, 0)[0] == 't';
}

Result<std::optional<std::string>> PostgresStore::find_hash(std::string_view name) {
    auto rows = run(SELECT_HASH, {name}, PGRES_TUPLES_OK, true);
    if (!rows)
        return rows.error();
    if (PQntuples(rows->get()) == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(PQgetvalue(rows->get(), 0, 0));
}

Result<bool> PostgresStore::insert_account(std::string_view name, std::string_view hash) {
    // Never run twice: an insert whose answer was lost may have been made,
    // and a second try would then call its own account taken.
    auto rows = run(INSERT_ACCOUNT, {name, hash}, PGRES_COMMAND_OK, false);
    if (!rows)
        return rows.error();
    return std::string_view(PQcmdTuples(rows->get())) == "1";
}

Result<> PostgresStore::upsert_room(std::string_view name, std::string_view owner, std::string_view topic) {
    auto rows = run(UPSERT_ROOM, {name, owner, topic}, PGRES_COMMAND_OK, true);
    if (!rows)
        return fail("save room: " + rows.error().text);
    return {};
}

}  // namespace

Result<std::unique_ptr<Store::Impl>> open_postgres(std::string_view url) {
    std::string address(url);
    Conn conn = connect(address);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        return fail("PostgreSQL " + printable_location(address) + ": " + message_of(conn.get()));
    auto store = std::make_unique<PostgresStore>(std::move(address), std::move(conn));
    if (auto r = store->check_tables(); !r)
        return r.error();
    if (auto r = store->make_tables(); !r)
        return r.error();
    return std::unique_ptr<Store::Impl>(std::move(store));
}

}  // namespace snakko::db
