#pragma once
// What a store's database answers, whichever it is (store.cpp: one SQLite file;
// postgres_store.cpp: a PostgreSQL server that several servers share). The
// rules about names, passwords and failures are Store's, over these steps.

#include "db/store.hpp"

#include <optional>

namespace snakko::db {

struct Store::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    virtual ~Impl() = default;

    virtual Result<> use_write_ahead_log() = 0;
    virtual Result<std::vector<RoomRow>> load_rooms() = 0;
    // Whether an account of that name (ASCII letter case ignored) exists. A
    // database that cannot be reached fails with STORE_UNAVAILABLE, any
    // other failure with its own text.
    virtual Result<bool> find_account(std::string_view name) = 0;
    // The account's PHC string; none when there is no such account.
    virtual Result<std::optional<std::string>> find_hash(std::string_view name) = 0;
    // False when an account of that name exists: the insert decides, so of two
    // servers inserting one name at once exactly one gets true.
    virtual Result<bool> insert_account(std::string_view name, std::string_view hash) = 0;
    // Inserts the room, or changes only the topic of an existing row.
    virtual Result<> upsert_room(std::string_view name, std::string_view owner, std::string_view topic) = 0;
};

// Opens a PostgreSQL store; defined only where the build has libpq.
Result<std::unique_ptr<Store::Impl>> open_postgres(std::string_view url);

}  // namespace snakko::db
