#pragma once
// The server's persistent store: accounts (name and Argon2id hash) and
// registered channels (name, owner, topic), in one SQLite file or, for several
// shared servers at once, in a PostgreSQL database.

#include "base/result.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace snakko::db {

struct RoomRow {
    std::string name;
    std::string owner;
    std::string topic;

    friend bool operator==(const RoomRow&, const RoomRow&) = default;
};

// The answer of every account step while the store's database cannot be reached.
inline constexpr const char* STORE_UNAVAILABLE = "Kontoerne kan ikke nås lige nu. Prøv igen om lidt.";

// Path of snakko.sqlite in the data folder (SNAKKO_DATA, else VINTRA_DATA, else
// LOCALAPPDATA/Snakkonet, else ./Snakkonet). Creates the folder and imports an
// older vintra.sqlite once.
Result<std::filesystem::path> database_path();
// The same for a data folder named outright: the database and an older
// vintra.sqlite to import are both looked for there.
Result<std::filesystem::path> database_path(const std::filesystem::path& folder);
// The folder database_path() uses.
std::filesystem::path data_folder();

class Store {
public:
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    ~Store();

    // Switches the file to write-ahead logging (it stays so) and makes sure
    // it can be written: readers then never wait for a writer, and a store
    // that could not take an account fails at start instead. A PostgreSQL
    // store has nothing to switch.
    Result<> use_write_ahead_log();

    Result<std::vector<RoomRow>> load_rooms();
    // A failed query answers true, so a store failure never frees a registered nick.
    bool account_exists(std::string_view name);
    // Error text "Forkert nick eller adgangskode." for every kind of failure
    // but one: STORE_UNAVAILABLE while the database cannot be reached (here
    // and in every account step below).
    Result<> verify_login(std::string_view name, std::string_view password);
    // Error texts: "Nicket er allerede registreret.", "Brug 8–128 tegn i adgangskoden.",
    // "Kunne ikke oprette konto.", "Kunne ikke gemme konto.".
    Result<> register_account(std::string_view name, std::string_view password);
    // Inserts the room, or changes only the topic of an existing row.
    Result<> save_room(std::string_view name, std::string_view owner, std::string_view topic);

    // verify_login and register_account in the halves around their Argon2
    // step (check_login_password, new_account_hash below), so that a caller
    // can run that step without holding its lock:
    // The stored PHC string of the account; "Forkert nick eller adgangskode." when none.
    Result<std::string> login_hash(std::string_view name);
    // "Nicket er allerede registreret." or "Brug 8–128 tegn i adgangskoden.".
    Result<> check_registration(std::string_view name, std::string_view password);
    // Stores the account unless one of that name exists by now ("Nicket er
    // allerede registreret.") or the hashing failed (its error is returned);
    // "Kunne ikke gemme konto." when the insert fails.
    Result<> add_account(std::string_view name, const Result<std::string>& hash);

    struct Impl;

private:
    explicit Store(std::unique_ptr<Impl> impl);
    friend Result<Store> open_store(const std::filesystem::path& path);
    friend Result<Store> open_store_at(std::string_view location);
    std::unique_ptr<Impl> impl_;
};

// Opens (creating) the database and runs the schema batch.
Result<Store> open_store(const std::filesystem::path& path);

// True for a PostgreSQL connection address: postgresql://USER@HOST:PORT/DB
// (or postgres://), the form libpq reads.
bool is_postgres_url(std::string_view location);
// Opens the PostgreSQL database at such an address and makes its tables
// (several servers may do so at once). The connection is made again when it
// breaks; until then the account steps answer STORE_UNAVAILABLE. A build
// without libpq refuses every address.
Result<Store> open_store_at(std::string_view location);
// The address without its password, for the log.
std::string printable_location(std::string_view location);

// The Argon2 steps of a login and of a registration. They touch no database,
// so they may run on any thread.
// "Forkert nick eller adgangskode." unless `password` matches `phc`.
Result<> check_login_password(std::string_view phc, std::string_view password);
// A fresh PHC string of the password; "Kunne ikke oprette konto." when hashing fails.
Result<std::string> new_account_hash(std::string_view password);

}  // namespace snakko::db
