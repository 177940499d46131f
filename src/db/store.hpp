#pragma once
// The local server's persistent store: accounts (name and Argon2id hash) and
// registered channels (name, owner, topic) in one SQLite file.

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

// Path of snakko.sqlite in the data folder (SNAKKO_DATA, else VINTRA_DATA, else
// LOCALAPPDATA/Snakkonet, else ./Snakkonet). Creates the folder and imports an
// older vintra.sqlite once.
Result<std::filesystem::path> database_path();

class Store {
public:
    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    ~Store();

    Result<std::vector<RoomRow>> load_rooms();
    // A failed query answers true, so a store failure never frees a registered nick.
    bool account_exists(std::string_view name);
    // Error text "Forkert nick eller adgangskode." for every kind of failure.
    Result<> verify_login(std::string_view name, std::string_view password);
    // Error texts: "Nicket er allerede registreret.", "Brug 8–128 tegn i adgangskoden.",
    // "Kunne ikke oprette konto.", "Kunne ikke gemme konto.".
    Result<> register_account(std::string_view name, std::string_view password);
    // Inserts the room, or changes only the topic of an existing row.
    Result<> save_room(std::string_view name, std::string_view owner, std::string_view topic);

    struct Impl;

private:
    explicit Store(std::unique_ptr<Impl> impl);
    friend Result<Store> open_store(const std::filesystem::path& path);
    std::unique_ptr<Impl> impl_;
};

// Opens (creating) the database and runs the schema batch.
Result<Store> open_store(const std::filesystem::path& path);

}  // namespace snakko::db
