/*
 * Keeps accounts and rooms in an SQLite file behind Store, which forwards its queries to a
 * Store::Impl; SqliteStore is the one built here, and open_postgres supplies the other.
 * database_path settles which file to use and imports an old one where needed; open_store then
 * opens a path, checks its columns and runs the schema, in that order. The SELECTs and inserts of
 * SqliteStore go through a Use, which tidies up the statement on every return. The Impl methods
 * report raw database errors, and the login and registration methods of Store turn them into fixed
 * Danish answers.
 */
#include "db/store.hpp"

#include "base/environment.hpp"
#include "base/utf8.hpp"
#include "db/backend.hpp"
#include "db/password.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace snakko::db {

namespace fs = std::filesystem;

namespace {

// SQLite keeps retrying a locked file for up to five seconds before a call gives up as busy, so a
// short write by another process does not fail a query at once.
constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr int BACKUP_PAGES_PER_STEP = 100;
constexpr std::size_t STATEMENT_CACHE_SIZE = 16;

// The batch runs at every open, so each statement has to be harmless when repeated: existing
// tables are kept, and an existing #danmark row keeps whatever topic it has by then.
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS accounts (nick TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS rooms (name TEXT PRIMARY KEY, owner TEXT NOT NULL, topic TEXT NOT NULL);"
    "INSERT OR IGNORE INTO rooms VALUES ('#danmark','Q','Velkommen på Snakkonet  /  Dansk IRC');";

// Matches only the untouched default. A #danmark row with another owner or a changed topic stays
// as it is.
constexpr const char* RENAME_HOUSE_TOPIC =
    "UPDATE rooms SET topic='Velkommen på Snakkonet  /  Dansk IRC'\n"
    "WHERE name='#danmark' AND owner='Q' AND topic='Velkommen på VintraNet  /  Dansk IRC'";

constexpr const char* SELECT_ROOMS = "SELECT name,owner,topic FROM rooms";
// Account names are one account whatever their letter case. The rule is in
// the statements, not only in the column: a table made by an older program
// may declare no collation at all.
constexpr const char* SELECT_ACCOUNT_EXISTS = "SELECT EXISTS(SELECT 1 FROM accounts WHERE nick=? COLLATE NOCASE)";
constexpr const char* SELECT_HASH = "SELECT hash FROM accounts WHERE nick=? COLLATE NOCASE";
constexpr const char* SELECT_COLUMNS = "SELECT name FROM pragma_table_info(?)";
// Test and insert are one statement, so no other connection can add the name between them. A taken
// name inserts no row and raises no error. ?1 appears twice, so only two values are bound.
constexpr const char* INSERT_ACCOUNT =
    "INSERT INTO accounts SELECT ?1,?2 WHERE NOT EXISTS(SELECT 1 FROM accounts WHERE nick=?1 COLLATE NOCASE)";
// Room names are compared with case, unlike nicks: the schema gives rooms.name no NOCASE, so
// #Danmark and #danmark would be two rows.
constexpr const char* UPSERT_ROOM =
    "INSERT INTO rooms VALUES (?,?,?) ON CONFLICT(name) DO UPDATE SET topic=excluded.topic";

constexpr const char* WRONG_LOGIN = "Forkert nick eller adgangskode.";
constexpr const char* NAME_TAKEN = "Nicket er allerede registreret.";

// The columns every statement relies on, in order (the inserts are positional).
struct TableShape {
    std::string_view table;
    std::vector<std::string_view> columns;
};
// Has to change together with SCHEMA and the positional inserts; a column added to only one of
// them makes check_tables refuse the file or an insert fail.
const TableShape TABLES[] = {
    {"accounts", {"nick", "hash"}},
    {"rooms", {"name", "owner", "topic"}},
};

// Call it before anything else uses the connection, since sqlite3_errmsg describes the latest
// call. A null handle means that SQLite could not allocate a connection at all.
Error db_error(std::string_view step, sqlite3* db) {
    std::string text(step);
    text += ": ";
    text += db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    return Error{std::move(text)};
}

Error fs_error(std::string_view step, const std::error_code& ec) {
    std::string text(step);
    text += ": ";
    text += ec.message();
    return Error{std::move(text)};
}

// Owns one connection and closes it on every path.
struct Connection {
    sqlite3* db = nullptr;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // sqlite3_close_v2 accepts null, so a connection that was never opened, or was closed and
    // cleared by hand, needs no special case.
    ~Connection() { sqlite3_close_v2(db); }
};

// SQLite takes file names as UTF-8 on every platform.
std::string utf8_path(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

Result<> open_connection(Connection& c, const fs::path& path, int flags) {
    // SQLite normally hands back a handle even when opening fails, so c.db can still supply the
    // message, and ~Connection still has to close it.
    if (sqlite3_open_v2(utf8_path(path).c_str(), &c.db, flags, nullptr) != SQLITE_OK)
        return db_error("open " + utf8_path(path), c.db);
    sqlite3_busy_timeout(c.db, BUSY_TIMEOUT_MS);
    return {};
}

Result<> exec(sqlite3* db, const char* sql, std::string_view step) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text(step);
        text += ": ";
        // The message is allocated by SQLite, so it is copied into text before sqlite3_free
        // releases it.
        text += message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return fail(std::move(text));
    }
    return {};
}

bool bind_text(sqlite3_stmt* s, int index, std::string_view value) {
    // A null pointer would bind SQL NULL, not the empty text.
    const char* data = value.data() != nullptr ? value.data() : "";
    // The length is passed along, so the view need not end in a zero byte. SQLITE_TRANSIENT makes
    // SQLite take its own copy, so the caller's text may go away before the statement is stepped.
    return sqlite3_bind_text64(s, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

// Copies the value out, because SQLite's pointer is only good until the statement is stepped,
// reset or finalized. SQL NULL comes back as an empty string. The text is fetched before its byte
// count, so the count belongs to the UTF-8 form.
std::string column_text(sqlite3_stmt* s, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
    if (text == nullptr)
        return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, index)));
}

Result<bool> file_exists(const fs::path& p, std::string_view step) {
    std::error_code ec;
    // A missing file is a plain false here; ec is set only when the question could not be
    // answered, such as for a folder that may not be read.
    const bool found = fs::exists(p, ec);
    if (ec)
        return fs_error(step, ec);
    return found;
}

Result<> remove_file(const fs::path& p) {
    std::error_code ec;
    // Removing a file that is not there leaves ec clear, so callers can list files that may never
    // have existed.
    fs::remove(p, ec);
    if (ec)
        return fs_error("remove " + utf8_path(p), ec);
    return {};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Each table that exists must have exactly the columns above; a missing one
// is made by the schema batch. Only reads, so a refused file stays as it was.
Result<> check_tables(sqlite3* db, const fs::path& file) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, SELECT_COLUMNS, -1, &raw, nullptr) != SQLITE_OK)
        return db_error("check " + utf8_path(file), db);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> q(raw, sqlite3_finalize);
    for (const TableShape& shape : TABLES) {
        // One statement serves every table. It must be reset before the next name is bound, since
        // SQLite refuses to bind to a statement that is still in use.
        sqlite3_reset(q.get());
        if (!bind_text(q.get(), 1, shape.table))
            return db_error("check " + utf8_path(file), db);
        std::vector<std::string> found;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
            found.push_back(column_text(q.get(), 0));
        if (rc != SQLITE_DONE)
            return db_error("check " + utf8_path(file), db);
        // No rows means no such table, which is accepted.
        if (found.empty())
            continue;
        // Count, order and names must all agree, with ASCII letter case ignored. For accounts,
        // (Nick, HASH) passes, while (hash, nick) or a third column is refused, because a
        // positional insert would put values in the wrong place or fail.
        bool same = found.size() == shape.columns.size();
        for (std::size_t i = 0; same && i < found.size(); ++i)
            same = sqlite3_stricmp(found[i].c_str(), std::string(shape.columns[i]).c_str()) == 0;
        if (same)
            continue;
        std::vector<std::string> expected(shape.columns.begin(), shape.columns.end());
        return fail(utf8_path(file) + ": table " + std::string(shape.table) + " has the columns (" + joined(found) +
                    "), expected (" + joined(expected) + ")");
    }
    return {};
}

// Copies the old database into `import_file` page by page, brings the house
// channel's default topic up to date and only then moves the copy into place,
// so a failed import never leaves a half-written database file behind.
Result<> import_database(const fs::path& old_file, const fs::path& import_file, const fs::path& db_file) {
    // A copy left by an earlier failed attempt may be damaged; start afresh.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path p = import_file;
        // Appends to the file name without a separator, giving snakko.importing-wal and so on. The
        // side files must go too, or SQLite could apply an old journal or log to the new copy.
        p += suffix;
        if (auto r = remove_file(p); !r)
            return r;
    }
    {
        // The inner scope closes both connections before the rename below, which Windows may
        // refuse for a file that is still open.
        Connection source;
        if (auto r = open_connection(source, old_file, SQLITE_OPEN_READONLY); !r)
            return r;
        Connection target;
        if (auto r = open_connection(target, import_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !r)
            return r;

        sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
        if (backup == nullptr)
            return db_error("import", target.db);
        int rc = SQLITE_OK;
        do {
            // SQLITE_OK means that pages are left, SQLITE_DONE that the copy is complete. Anything
            // else, a lock that outlasts the busy timeout included, ends the loop and fails the
            // import.
            rc = sqlite3_backup_step(backup, BACKUP_PAGES_PER_STEP);
        } while (rc == SQLITE_OK);
        // Finish is called after success and failure alike, to free the backup object and release
        // the target. The error text is taken from rc, which keeps the result of the last step.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            return fail(std::string("import: ") + sqlite3_errstr(rc));

        // The copy is checked, but the message names the old file, since that is the one the user
        // knows and the copy is deleted after a failure.
        if (auto r = check_tables(target.db, old_file); !r)
            return r;
        if (auto r = exec(target.db, RENAME_HOUSE_TOPIC, "import"); !r)
            return r;
        // Closed by hand because a destructor could not report a failure. The handle is cleared
        // afterwards so that ~Connection does not close it a second time.
        if (sqlite3_close(target.db) != SQLITE_OK)
            return db_error("import", target.db);
        target.db = nullptr;
    }
    std::error_code ec;
    fs::rename(import_file, db_file, ec);
    if (ec)
        return fs_error("import: rename", ec);
    return {};
}

}  // namespace

namespace {

// The steps of database_path once the folders are known.
Result<fs::path> prepare_database(const fs::path& data_folder, const fs::path& old_folder) {
    const fs::path db_file = data_folder / "snakko.sqlite";
    const fs::path old_file = old_folder / "vintra.sqlite";
    fs::path import_file = db_file;
    // Gives snakko.importing in the same folder as the database, so the final rename stays within
    // one file system.
    import_file.replace_extension("importing");

    // An empty folder name stands for the working folder, which exists.
    if (!data_folder.empty()) {
        std::error_code ec;
        fs::create_directories(data_folder, ec);
        if (ec)
            return fs_error("create " + utf8_path(data_folder), ec);
    }

    auto have_db = file_exists(db_file, "check " + utf8_path(db_file));
    if (!have_db)
        return have_db.error();
    if (*have_db)
        return ok(db_file);
    auto have_old = file_exists(old_file, "check " + utf8_path(old_file));
    if (!have_old)
        return have_old.error();
    if (!*have_old)
        return ok(db_file);
    if (auto r = import_database(old_file, import_file, db_file); !r) {
        std::error_code ignored;
        fs::remove(import_file, ignored);  // a refused copy is of no use to a later try
        return r.error();
    }
    return ok(db_file);
}

struct Folders {
    fs::path data;
    fs::path old;
};

// An override folder serves as both the new and the old place, so a vintra.sqlite in it is found
// there. Without one, the two are sibling folders, Snakkonet and Vintra, under the same base.
Folders default_folders() {
    std::optional<fs::path> override_folder = env_path("SNAKKO_DATA");
    if (!override_folder)
        override_folder = env_path("VINTRA_DATA");
    const fs::path base = env_path("LOCALAPPDATA").value_or(fs::path("."));
    return {override_folder ? *override_folder : base / "Snakkonet", override_folder ? *override_folder : base / "Vintra"};
}

}  // namespace

fs::path data_folder() { return default_folders().data; }

Result<fs::path> database_path() {
    const Folders folders = default_folders();
    return prepare_database(folders.data, folders.old);
}

Result<fs::path> database_path(const fs::path& folder) { return prepare_database(folder, folder); }

namespace {

// Holds one connection and its prepared SELECTs. Statements must not outlive the store, so each
// Use is a local of the method that runs the query.
class SqliteStore final : public Store::Impl {
public:
    Connection connection;

    ~SqliteStore() override {
        // This body runs before the connection member is destroyed, so the statements are
        // finalized while their connection is still open.
        for (auto& [sql, stmt] : cache_)
            sqlite3_finalize(stmt);
    }

    sqlite3* db() const { return connection.db; }

    // SELECTs are kept prepared for the store's life; oldest out first.
    sqlite3_stmt* cached(const char* sql) {
        for (auto& [text, stmt] : cache_)
            if (text == sql)
                return stmt;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            return nullptr;
        // Room is made only after the new statement has been prepared, so a failure evicts
        // nothing. Eviction finalizes the oldest entry, which must not be in use at that moment.
        if (cache_.size() == STATEMENT_CACHE_SIZE) {
            sqlite3_finalize(cache_.front().second);
            cache_.erase(cache_.begin());
        }
        cache_.emplace_back(sql, stmt);
        return stmt;
    }

    Result<> use_write_ahead_log() override;
    Result<std::vector<RoomRow>> load_rooms() override;
    Result<bool> find_account(std::string_view name) override;
    Result<std::optional<std::string>> find_hash(std::string_view name) override;
    Result<bool> insert_account(std::string_view name, std::string_view hash) override;
    Result<> upsert_room(std::string_view name, std::string_view owner, std::string_view topic) override;

private:
    // In order of insertion, so the front is the oldest. A hit does not move an entry.
    std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
};

// One use of a prepared statement: a cached one is reset and unbound
// afterwards (ending its read transaction), a one-off one is finalized.
class Use {
public:
    Use(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
    // With copying deleted, one object does the cleanup. select and prepare_once can still return
    // a Use by value, because it is built directly in the caller's variable.
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // A cached statement left without a reset would keep its read transaction open, and stale
    // bindings would hold on to the last caller's text.
    ~Use() {
        if (stmt_ == nullptr)
            return;
        if (owned_) {
            sqlite3_finalize(stmt_);
        } else {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_;
    bool owned_;
};

Use select(SqliteStore& impl, const char* sql) { return Use(impl.cached(sql), false); }

// Used for the inserts, whose statements are not kept. A failed prepare gives a Use that tests
// false, and its destructor then does nothing.
Use prepare_once(SqliteStore& impl, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(impl.db(), sql, -1, &stmt, nullptr) != SQLITE_OK)
        stmt = nullptr;
    return Use(stmt, true);
}

Result<> SqliteStore::use_write_ahead_log() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db(), "PRAGMA journal_mode=WAL", -1, &raw, nullptr) != SQLITE_OK)
        return db_error("write-ahead log", db());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> q(raw, sqlite3_finalize);
    if (sqlite3_step(q.get()) != SQLITE_ROW)
        return db_error("write-ahead log", db());
    // A file that cannot be written stays in its old mode without an error.
    const bool wal = sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)), "wal") == 0;
    q.reset();
    if (!wal)
        return fail("write-ahead log: the database file cannot be written");
    // Taking the write lock creates the log beside the file.
    if (auto r = exec(db(), "BEGIN IMMEDIATE; COMMIT;", "write"); !r)
        return r;
    return {};
}

// Returns all rows or an error, never a partial list. The error text is built before q is
// destroyed, so the reset cannot disturb it.
Result<std::vector<RoomRow>> SqliteStore::load_rooms() {
    const Use q = select(*this, SELECT_ROOMS);
    if (!q)
        return db_error("load rooms", db());
    std::vector<RoomRow> rows;
    for (;;) {
        const int rc = sqlite3_step(q.get());
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            return db_error("load rooms", db());
        rows.push_back(RoomRow{column_text(q.get(), 0), column_text(q.get(), 1), column_text(q.get(), 2)});
    }
}

Result<bool> SqliteStore::find_account(std::string_view name) {
    const Use q = select(*this, SELECT_ACCOUNT_EXISTS);
    // EXISTS yields exactly one row, 0 or 1, whether or not the account is there, so anything but
    // a row is a failure.
    if (!q || !bind_text(q.get(), 1, name) || sqlite3_step(q.get()) != SQLITE_ROW)
        return db_error("find account", db());
    return sqlite3_column_int(q.get(), 0) != 0;
}

// Keeps three outcomes apart: an error when the query failed, an empty optional when there is no
// such account, and the hash otherwise.
Result<std::optional<std::string>> SqliteStore::find_hash(std::string_view name) {
    const Use q = select(*this, SELECT_HASH);
    if (!q || !bind_text(q.get(), 1, name))
        return db_error("find account", db());
    const int rc = sqlite3_step(q.get());
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    if (rc != SQLITE_ROW)
        return db_error("find account", db());
    return std::optional<std::string>(column_text(q.get(), 0));
}

Result<bool> SqliteStore::insert_account(std::string_view name, std::string_view hash) {
    // The insert checks the name once more itself, letter case ignored.
    const Use q = prepare_once(*this, INSERT_ACCOUNT);
    if (!q || !bind_text(q.get(), 1, name) || !bind_text(q.get(), 2, hash) || sqlite3_step(q.get()) != SQLITE_DONE)
        return db_error("add account", db());
    // One changed row means that the account was stored. Zero means that the name was already
    // there, which is reported as false and not as an error.
    return sqlite3_changes(db()) == 1;
}

// The owner is bound on every call but is used only when the row is new.
Result<> SqliteStore::upsert_room(std::string_view name, std::string_view owner, std::string_view topic) {
    const Use q = prepare_once(*this, UPSERT_ROOM);
    if (!q)
        return db_error("save room", db());
    if (!bind_text(q.get(), 1, name) || !bind_text(q.get(), 2, owner) || !bind_text(q.get(), 3, topic) ||
        sqlite3_step(q.get()) != SQLITE_DONE)
        return db_error("save room", db());
    return {};
}

// Every failure counts as the refusal the caller names, except a database
// that cannot be reached, which says so.
Error unless_unavailable(const Error& e, const char* refusal) {
    return e.text == STORE_UNAVAILABLE ? e : Error{refusal};
}

}  // namespace

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, where Impl is only declared: destroying a unique_ptr needs
// the complete type.
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> open_store(const fs::path& path) {
    auto impl = std::make_unique<SqliteStore>();
    if (auto r = open_connection(impl->connection, path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !r)
        return r.error();
    // Comes before the schema batch, so a file with unexpected columns is refused before anything
    // is written to it.
    if (auto r = check_tables(impl->db(), path); !r)
        return r.error();
    if (auto r = exec(impl->db(), SCHEMA, "schema"); !r)
        return r.error();
    return Store(std::move(impl));
}

bool is_postgres_url(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string printable_location(std::string_view location) {
    // libpq's address form: scheme://[user[:password]@]host...
    const std::size_t start = location.find("://");
    if (start == std::string_view::npos)
        return std::string(location);
    const std::size_t at = location.find('@', start + 3);
    const std::size_t colon = location.find(':', start + 3);
    // Only a colon before the @ starts a password: user:pw@host:5432 becomes user@host:5432, while
    // in user@host:5432 the colon belongs to the port and the text is returned whole.
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at)
        return std::string(location);
    return std::string(location.substr(0, colon)) + std::string(location.substr(at));
}

Result<Store> open_store_at(std::string_view location) {
    if (!is_postgres_url(location))
        return fail("\"" + std::string(location) + "\" is not a postgresql:// address");
    auto impl = open_postgres(location);
    if (!impl)
        return impl.error();
    return Store(std::move(*impl));
}

Result<> Store::use_write_ahead_log() { return impl_->use_write_ahead_log(); }

Result<std::vector<RoomRow>> Store::load_rooms() { return impl_->load_rooms(); }

bool Store::account_exists(std::string_view name) {
    const auto found = impl_->find_account(name);
    return !found || *found;
}

// An unknown nick, a failed query and, in check_login_password, a wrong password all give the same
// text, so the answer does not tell whether the nick exists.
Result<std::string> Store::login_hash(std::string_view name) {
    auto found = impl_->find_hash(name);
    if (!found)
        return unless_unavailable(found.error(), WRONG_LOGIN);
    if (!*found)
        return fail(WRONG_LOGIN);
    return ok(std::move(**found));
}

Result<> check_login_password(std::string_view phc, std::string_view password) {
    if (!verify_password(phc, password))
        return fail(WRONG_LOGIN);
    return {};
}

Result<> Store::verify_login(std::string_view name, std::string_view password) {
    auto hash = login_hash(name);
    if (!hash)
        return hash.error();
    return check_login_password(*hash, password);
}

// Looks at the name first, so a taken nick is reported even when the password has a bad length
// too. Nothing is reserved: the name can still be taken before add_account runs.
Result<> Store::check_registration(std::string_view name, std::string_view password) {
    const auto found = impl_->find_account(name);
    if (!found)
        return unless_unavailable(found.error(), NAME_TAKEN);
    if (*found)
        return fail(NAME_TAKEN);
    // Counted as characters, not bytes; the line reader has already refused
    // anything that is not UTF-8.
    const std::size_t chars = count_scalars(password);
    if (chars < MIN_PASSWORD_CHARS || chars > MAX_PASSWORD_CHARS)
        return fail("Brug 8–128 tegn i adgangskoden.");
    return {};
}

Result<std::string> new_account_hash(std::string_view password) {
    auto hash = hash_password(password);
    if (!hash)
        return fail("Kunne ikke oprette konto.");
    return hash;
}

// Asks for the name again, since another registration may have finished while the password was
// being hashed. A taken name is reported ahead of a hashing error, and the insert's own test
// catches a name added after this query.
Result<> Store::add_account(std::string_view name, const Result<std::string>& hash) {
    const auto found = impl_->find_account(name);
    if (!found)
        return unless_unavailable(found.error(), NAME_TAKEN);
    if (*found)
        return fail(NAME_TAKEN);
    if (!hash)
        return hash.error();
    const auto inserted = impl_->insert_account(name, *hash);
    if (!inserted)
        return unless_unavailable(inserted.error(), "Kunne ikke gemme konto.");
    if (!*inserted)
        return fail(NAME_TAKEN);
    return {};
}

// Checks first, so a taken name or a password of the wrong length is refused without the cost of
// hashing.
Result<> Store::register_account(std::string_view name, std::string_view password) {
    if (auto checked = check_registration(name, password); !checked)
        return checked;
    return add_account(name, new_account_hash(password));
}

Result<> Store::save_room(std::string_view name, std::string_view owner, std::string_view topic) {
    return impl_->upsert_room(name, owner, topic);
}

#if !defined(SNAKKO_POSTGRES)
// Stands in when SNAKKO_POSTGRES is not defined, so that open_store_at still links and passes this
// error on to its caller.
Result<std::unique_ptr<Store::Impl>> open_postgres(std::string_view) {
    return fail("this build has no PostgreSQL store");
}
#endif

}  // namespace snakko::db
