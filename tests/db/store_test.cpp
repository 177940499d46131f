#include "db/backends.hpp"
#include "db/db_fixture.hpp"
#include "db/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>
#include <ostream>

namespace snakko::db {

// Sits outside the test namespace so that argument-dependent lookup finds it when GoogleTest
// prints a failed comparison. The topic is quoted so that an empty one still shows, as in {#hygge,
// anna, ""}.
std::ostream& operator<<(std::ostream& os, const RoomRow& r) {
    return os << "{" << r.name << ", " << r.owner << ", \"" << r.topic << "\"}";
}

namespace test {
namespace {

namespace fs = std::filesystem;

// The row a new database starts with, and what an imported house channel becomes when it still had
// the old default topic.
const RoomRow HOUSE{"#danmark", "Q", NEW_TOPIC};
// The one answer for an unknown nick, a wrong password, an unusable stored hash and a failing
// table alike, so the text does not tell the caller which of them it was.
constexpr const char* WRONG_LOGIN = "Forkert nick eller adgangskode.";

// Tests that expect several rows go through this, so they do not depend on the order load_rooms()
// returns. The comparison is by byte: "#Hygge" comes before "#danmark" because 'H' is a lower byte
// than 'd'. Expected lists must be written in that order.
std::vector<RoomRow> sorted_rooms(Store& store) {
    auto rows = store.load_rooms().value();
    std::sort(rows.begin(), rows.end(), [](const RoomRow& a, const RoomRow& b) { return a.name < b.name; });
    return rows;
}

// Looks at names alone, for tests where the other rows and the topics do not matter.
bool has_room(const std::vector<RoomRow>& rows, const std::string& name) {
    return std::any_of(rows.begin(), rows.end(), [&](const RoomRow& r) { return r.name == name; });
}

using StoreTest = DbTest;
using BackendStoreTest = BackendTest;

TEST_F(StoreTest, FirstStartCreatesFolderTablesAndOnlyTheHouseChannel) {
    // None of the three levels exists yet, so database_path() has to create the whole chain and
    // not just the last folder.
    const fs::path data = dir_ / "deep" / "er" / "data";
    set_env("SNAKKO_DATA", data);

    const fs::path path = database_path().value();
    EXPECT_EQ(path, data / "snakko.sqlite");
    EXPECT_TRUE(fs::is_directory(data));

    auto store = open_store(path).value();
    EXPECT_EQ(store.load_rooms().value(), std::vector<RoomRow>{HOUSE});

    // A second connection to the same file while the store is still open, so what it sees has
    // really been written by open_store().
    RawDb raw(path);
    // The whole list is compared, so an extra table fails the test just as a missing one does.
    EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (Rows{{"accounts"}, {"rooms"}}));
    EXPECT_EQ(raw.query("SELECT count(*) FROM accounts"), (Rows{{"0"}}));
}

TEST_P(BackendStoreTest, ReopeningKeepsRowsAndAChangedHouseTopic) {
    {
        auto store = open();
        ASSERT_TRUE(store.save_room("#danmark", "Q", "Nyt emne"));
        ASSERT_TRUE(store.save_room("#hygge", "anna", ""));
    }
    auto store = open();
    EXPECT_EQ(sorted_rooms(store), (std::vector<RoomRow>{{"#danmark", "Q", "Nyt emne"}, {"#hygge", "anna", ""}}));
}

TEST_F(StoreTest, OpenStoreReportsTheDatabaseFailure) {
    // The parent folder is missing. Creating folders is the work of database_path(); open_store()
    // reports the failure instead.
    EXPECT_FALSE(open_store(dir_ / "missing" / "snakko.sqlite"));
    // 4096 bytes without the SQLite file header. The file can be opened as such, so the error has
    // to come from SQLite reading it, and its own words must reach the caller.
    write_file(dir_ / "junk.sqlite", std::string(4096, 'x'));
    const auto r = open_store(dir_ / "junk.sqlite");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("not a database"), std::string::npos) << r.error().text;
}

// Which variables choose the data folder and where an older installation's
// database is looked for. Every case has the right old database, with room
// "#gammel", and decoys with "#forkert" wherever a wrong rule would look.
struct FolderCase {
    // Also used as the name of the case's own folder, so it must be unique and made of characters
    // that are valid in a file name.
    const char* what;
    // True sets the variable to a folder under the case's root, false removes it from the
    // environment.
    bool snakko, vintra, local;
    const char* data_folder;  // relative to the test folder
    // Both folders are joined to the root of the case, and they differ when no override is set:
    // the new data goes to "l/Snakkonet" while the old database is looked for in "l/Vintra".
    const char* old_folder;

    friend std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.what; }
};

TEST_F(StoreTest, DataFolderAndOldDatabaseFollowTheVariables) {
    const FolderCase cases[] = {
        {"SNAKKO_DATA wins over all", true, true, true, "s", "s"},
        {"VINTRA_DATA when SNAKKO_DATA is unset", false, true, true, "v", "v"},
        {"LOCALAPPDATA without override", false, false, true, "l/Snakkonet", "l/Vintra"},
        {"working folder when nothing is set", false, false, false, "Snakkonet", "Vintra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir_ / c.what;
        fs::create_directories(root);
        // The last case has no variable set and resolves its folders against the working folder,
        // so this must point into the case's own root.
        fs::current_path(root);
        // Each round sets or clears all three variables, so nothing carries over from the round
        // before.
        set_env("SNAKKO_DATA", c.snakko ? std::optional(root / "s") : std::nullopt);
        set_env("VINTRA_DATA", c.vintra ? std::optional(root / "v") : std::nullopt);
        set_env("LOCALAPPDATA", c.local ? std::optional(root / "l") : std::nullopt);
        // Every candidate except the right one gets a decoy. In the LOCALAPPDATA case "l/Vintra"
        // is skipped, while "l/Snakkonet" catches a search in the new data folder and "Vintra"
        // catches one in the working folder.
        for (const char* decoy : {"s", "v", "l/Vintra", "Vintra", "l", "l/Snakkonet"}) {
            if (std::string(decoy) != c.old_folder) {
                make_old_database(root / decoy / "vintra.sqlite", OLD_TOPIC);
                RawDb(root / decoy / "vintra.sqlite").exec("INSERT INTO rooms VALUES ('#forkert','x','')");
            }
        }
        make_old_database(root / c.old_folder / "vintra.sqlite", OLD_TOPIC);
        RawDb(root / c.old_folder / "vintra.sqlite").exec("INSERT INTO rooms VALUES ('#gammel','anna','')");

        const fs::path path = database_path().value();
        // By now the import has run, so the returned path names the new file and not the old one
        // it was copied from.
        EXPECT_EQ(path.filename(), "snakko.sqlite");
        // Compares the folders on disk and not their spelling, since the path may be relative when
        // no variable is set. Both folders must exist for this call to succeed.
        EXPECT_TRUE(fs::equivalent(path.parent_path(), root / c.data_folder)) << path;
        auto store = open_store(path).value();
        const auto rooms = store.load_rooms().value();
        EXPECT_TRUE(has_room(rooms, "#gammel"));
        EXPECT_FALSE(has_room(rooms, "#forkert"));
    }
}

// A user named Søren has LOCALAPPDATA = C:\Users\Søren\AppData\Local: the
// folders, the import and SQLite must all keep the name intact.
TEST_F(StoreTest, AProfileFolderBeyondAsciiHoldsTheStoreAndItsImport) {
    // Built from UTF-8 explicitly, because on Windows a path made from a plain char string goes
    // through the active code page and could change the ø.
    const fs::path local = dir_ / ::test::path_from_utf8("Users/Søren/AppData/Local");
    set_env("LOCALAPPDATA", local);
    make_old_database(local / "Vintra" / "vintra.sqlite", OLD_TOPIC);

    const fs::path path = database_path().value();
    EXPECT_EQ(path, local / "Snakkonet" / "snakko.sqlite");
    // The file is there before open_store() is called, which shows that the import was done by
    // database_path().
    EXPECT_TRUE(fs::is_regular_file(path));
    auto store = open_store(path).value();
    EXPECT_EQ(store.load_rooms().value(), std::vector<RoomRow>{HOUSE});
    ASSERT_TRUE(store.register_account("soeren", "hemmeligt"));
    // A second store opened on the same path must see the account, so the write went to the file
    // under this very name and not to one with a garbled folder.
    EXPECT_TRUE(open_store(path).value().verify_login("soeren", "hemmeligt"));
}

TEST_F(StoreTest, ImportCopiesAccountsAndRoomsAndRenamesTheOldHouseTopic) {
    // Old and new database share this folder, since SNAKKO_DATA decides both places.
    set_env("SNAKKO_DATA", dir_);
    const fs::path old_file = dir_ / "vintra.sqlite";
    make_old_database(old_file, OLD_TOPIC);
    // A registered channel that happens to carry the old text keeps it.
    RawDb(old_file).exec("INSERT INTO rooms VALUES ('#egen','anna','Velkommen på VintraNet  /  Dansk IRC')");
    {
        // An account made by the older program, with its own (cheap) costs.
        RawDb old(old_file);
        // Hashed with 64 KiB, one pass and one lane, and stored under a capital A. The login
        // further down writes "anna", so it depends on both the copied costs and the case rule.
        old.query("INSERT INTO accounts VALUES ('Anna',?)", {make_phc(Argon2_id, 0x13, 64, 1, 1, "hemmeligt")});
    }
    // Left behind by an interrupted earlier attempt.
    write_file(dir_ / "snakko.importing", "half a copy");
    // Taken after the last planted row, so the comparison after the import shows that the import
    // only read the old file.
    const std::string old_bytes = read_file(old_file);

    const fs::path path = database_path().value();
    EXPECT_EQ(path, dir_ / "snakko.sqlite");
    // The leftover did not stop the new attempt, and the finished import leaves no temporary file
    // behind.
    EXPECT_FALSE(fs::exists(dir_ / "snakko.importing"));
    EXPECT_EQ(read_file(old_file), old_bytes);

    auto store = open_store(path).value();
    // The house channel has the new topic while "#egen" keeps the same old text, so the change is
    // tied to the channel and not to the topic alone. "#danmark" comes first because 'd' sorts
    // before 'e'.
    EXPECT_EQ(sorted_rooms(store), (std::vector<RoomRow>{HOUSE, {"#egen", "anna", OLD_TOPIC}}));
    EXPECT_TRUE(store.verify_login("anna", "hemmeligt"));
    // The right password without its last letter, so a comparison that accepts a prefix would fail
    // here.
    EXPECT_EQ(store.verify_login("anna", "hemmelig"), fail(WRONG_LOGIN));

    // Once imported, the old file is never read again.
    RawDb(old_file).exec("INSERT INTO rooms VALUES ('#senere','anna','')");
    // The second call finds snakko.sqlite in place and returns it without importing, which is why
    // "#senere" never turns up.
    EXPECT_EQ(database_path().value(), path);
    EXPECT_FALSE(has_room(store.load_rooms().value(), "#senere"));
}

TEST_F(StoreTest, ImportRenamesTheHouseTopicOnlyWhileItIsTheOldDefault) {
    struct Case {
        std::string old_topic, expected;
    };
    // Only an exact match with the old default is replaced. The last topic differs from it just in
    // the spacing around the slash, and an empty topic counts as a choice too, so both are kept.
    const Case cases[] = {
        {OLD_TOPIC, NEW_TOPIC},
        {"Vores eget emne", "Vores eget emne"},
        {"", ""},
        {"Velkommen på VintraNet / Dansk IRC", "Velkommen på VintraNet / Dansk IRC"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_topic);
        // A fresh folder for each case, because a snakko.sqlite from the case before would keep
        // the next import from running.
        const fs::path folder = dir_ / std::to_string(n++);
        set_env("SNAKKO_DATA", folder);
        make_old_database(folder / "vintra.sqlite", c.old_topic);
        auto store = open_store(database_path().value()).value();
        EXPECT_EQ(store.load_rooms().value(), (std::vector<RoomRow>{{"#danmark", "Q", c.expected}}));
    }
}

TEST_F(StoreTest, ExistingDatabaseMakesTheOldOneIgnored) {
    set_env("SNAKKO_DATA", dir_);
    // The store is a temporary that ends with this statement, so the new database is complete and
    // closed before the old one appears beside it.
    open_store(dir_ / "snakko.sqlite").value().save_room("#ny", "bo", "").value();
    make_old_database(dir_ / "vintra.sqlite", OLD_TOPIC);
    RawDb(dir_ / "vintra.sqlite").exec("INSERT INTO rooms VALUES ('#gammel','anna','')");

    auto store = open_store(database_path().value()).value();
    // "#gammel" is absent: the two databases are not merged, even though the old one has a room
    // the new one lacks.
    EXPECT_EQ(sorted_rooms(store), (std::vector<RoomRow>{HOUSE, {"#ny", "bo", ""}}));
}

TEST_F(StoreTest, FailedImportReportsAndLeavesNoDatabase) {
    set_env("SNAKKO_DATA", dir_);
    write_file(dir_ / "vintra.sqlite", std::string(4096, 'x'));
    // The import fails inside database_path(), so there is no path to hand to open_store().
    EXPECT_FALSE(database_path());
    // A half-made file here would count as an existing database at the next start and hide the old
    // one for good.
    EXPECT_FALSE(fs::exists(dir_ / "snakko.sqlite"));

    // An old database without the rooms table cannot be brought up to date.
    fs::remove(dir_ / "vintra.sqlite");
    // This time the file is valid SQLite and has an accounts table, so the failure comes later,
    // when the import reaches the rooms.
    RawDb(dir_ / "vintra.sqlite").exec("CREATE TABLE accounts (nick TEXT PRIMARY KEY, hash TEXT NOT NULL)");
    const auto r = database_path();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("no such table: rooms"), std::string::npos) << r.error().text;
    EXPECT_FALSE(fs::exists(dir_ / "snakko.sqlite"));
}

TEST_P(BackendStoreTest, RegisterAndLoginIgnoreLetterCase) {
    auto store = open();
    EXPECT_FALSE(store.account_exists("anna"));
    ASSERT_TRUE(store.register_account("Anna", "rødgrød med fløde"));

    EXPECT_TRUE(store.account_exists("aNNA"));
    EXPECT_EQ(store.register_account("ANNA", "noget andet helt"), fail("Nicket er allerede registreret."));
    EXPECT_TRUE(store.verify_login("ANNA", "rødgrød med fløde"));
    EXPECT_EQ(store.verify_login("anna", "Rødgrød med fløde"), fail(WRONG_LOGIN));
    EXPECT_EQ(store.verify_login("bent", "rødgrød med fløde"), fail(WRONG_LOGIN));
    EXPECT_FALSE(store.account_exists("bent"));

    // The name is kept as written, the hash in our own PHC form with a fresh salt.
    ASSERT_TRUE(store.register_account("Bent", "rødgrød med fløde"));
    const Rows rows = raw().query("SELECT nick, hash FROM accounts ORDER BY nick");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Anna");
    EXPECT_EQ(rows[1][0], "Bent");
    for (const auto& row : rows) {
        const std::string& phc = row[1];
        const std::string head = "$argon2id$v=19$m=19456,t=2,p=1$";
        ASSERT_EQ(phc.substr(0, head.size()), head);
        const std::string rest = phc.substr(head.size());
        ASSERT_EQ(rest.size(), 22u + 1 + 43) << phc;
        EXPECT_EQ(rest[22], '$');
    }
    EXPECT_NE(rows[0][1], rows[1][1]);
}

TEST_P(BackendStoreTest, PasswordLengthIsCountedInCharacters) {
    struct Case {
        const char* what;
        std::string password;
        bool accepted;
    };
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"7 x æ (14 bytes)", repeat("æ", 7), false},
        {"8 x æ (16 bytes)", repeat("æ", 8), true},
        {"128 x 😀 (512 bytes)", repeat("😀", 128), true},
        {"129 x a", repeat("a", 129), false},
    };
    auto store = open();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "konto" + std::to_string(n++);
        const auto r = store.register_account(name, c.password);
        if (c.accepted) {
            EXPECT_TRUE(r) << r.error().text;
        } else {
            EXPECT_EQ(r, fail("Brug 8–128 tegn i adgangskoden."));
            EXPECT_FALSE(store.account_exists(name));
        }
    }
}

TEST_P(BackendStoreTest, SaveRoomChangesOnlyTheTopicOfAnExistingRow) {
    auto store = open();
    ASSERT_TRUE(store.save_room("#hygge", "anna", "første"));
    ASSERT_TRUE(store.save_room("#hygge", "bent", "anden"));
    ASSERT_TRUE(store.save_room("#danmark", "anna", ""));
    // Names are compared byte for byte.
    ASSERT_TRUE(store.save_room("#Hygge", "bent", "tredje"));
    EXPECT_EQ(sorted_rooms(store), (std::vector<RoomRow>{
                                       {"#Hygge", "bent", "tredje"}, {"#danmark", "Q", ""}, {"#hygge", "anna", "anden"}}));
}

TEST_P(BackendStoreTest, LoginAcceptsHashesOfOtherVariantsAndCosts) {
    struct Case {
        const char* what;
        argon2_type type;
        std::uint32_t version, m, t, p;
    };
    const Case cases[] = {
        {"argon2i v19", Argon2_i, 0x13, 32, 3, 1},
        {"argon2d v19", Argon2_d, 0x13, 16, 1, 2},
        {"argon2id v16", Argon2_id, 0x10, 8, 1, 1},
        {"argon2id at the ceilings", Argon2_id, 0x13, 64, 8, 8},
    };
    auto store = open();
    RawTables& raw = BackendTest::raw();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "gammel" + std::to_string(n++);
        raw.query("INSERT INTO accounts VALUES (?,?)", {name, make_phc(c.type, c.version, c.m, c.t, c.p, "kodeord1")});
        EXPECT_TRUE(store.verify_login(name, "kodeord1"));
        EXPECT_EQ(store.verify_login(name, "kodeord2"), fail(WRONG_LOGIN));
    }
}

TEST_P(BackendStoreTest, StoredHashesBeyondTheCostCeilingsAreRefused) {
    struct Case {
        const char* what;
        std::string phc;
    };
    // Real hashes of the right password, each one step past a ceiling: only
    // the ceiling can refuse them.
    const Case cases[] = {
        {"9 passes", make_phc(Argon2_id, 0x13, 8, 9, 1, "kodeord1")},
        {"9 lanes", make_phc(Argon2_id, 0x13, 72, 1, 9, "kodeord1")},
        {"memory above 4 x 19456 KiB", make_phc(Argon2_id, 0x13, 4 * 19456 + 1, 1, 1, "kodeord1")},
        // Checking this one would run for hours.
        {"four billion passes",
         "$argon2id$v=19$m=8,t=4000000000,p=1$c2FsdHNhbHRzYWx0c2FsdA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"cost that does not fit 32 bits",
         "$argon2id$v=19$m=4294967304,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"not a PHC string", "kodeord1"},
        {"empty", ""},
    };
    auto store = open();
    RawTables& raw = BackendTest::raw();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "dyr" + std::to_string(n++);
        raw.query("INSERT INTO accounts VALUES (?,?)", {name, c.phc});
        EXPECT_EQ(store.verify_login(name, "kodeord1"), fail(WRONG_LOGIN));
    }
}

TEST_P(BackendStoreTest, SqlMetacharactersInNamesAreJustText) {
    const std::string evil = "x'); DROP TABLE accounts; --";
    const std::string evil_room = "#'; DELETE FROM rooms; --";
    auto store = open();

    EXPECT_FALSE(store.account_exists(evil));
    EXPECT_EQ(store.verify_login("' OR '1'='1", "' OR '1'='1"), fail(WRONG_LOGIN));
    ASSERT_TRUE(store.register_account(evil, "%_*?\"'\\;--"));
    EXPECT_TRUE(store.verify_login(evil, "%_*?\"'\\;--"));
    EXPECT_FALSE(store.account_exists("x%"));
    ASSERT_TRUE(store.save_room(evil_room, evil, "'); DROP TABLE rooms; --"));

    EXPECT_EQ(sorted_rooms(store), (std::vector<RoomRow>{{evil_room, evil, "'); DROP TABLE rooms; --"}, HOUSE}));
    EXPECT_EQ(raw().query("SELECT nick FROM accounts"), (Rows{{evil}}));
}

TEST_P(BackendStoreTest, AFailingStoreNeverFreesANameOrLetsAnyoneIn) {
    auto store = open();
    ASSERT_FALSE(store.account_exists("anna"));  // the statements are prepared and cached now
    ASSERT_TRUE(store.load_rooms());

    raw().exec("DROP TABLE accounts; DROP TABLE rooms;");

    EXPECT_TRUE(store.account_exists("anna"));
    EXPECT_EQ(store.register_account("anna", "kodeord1"), fail("Nicket er allerede registreret."));
    EXPECT_EQ(store.verify_login("anna", "kodeord1"), fail(WRONG_LOGIN));
    const auto rooms = store.load_rooms();
    ASSERT_FALSE(rooms);
    EXPECT_NE(rooms.error().text.find(missing_table("rooms")), std::string::npos) << rooms.error().text;
    const auto saved = store.save_room("#hygge", "anna", "");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text.find(missing_table("rooms")), std::string::npos) << saved.error().text;
}

// An older program's accounts table may compare names byte for byte; the
// case rule must hold all the same, or "ANNA" could become a second account
// (and, stored in lower case as owner, own every channel of anna).
TEST_F(StoreTest, AccountNamesIgnoreLetterCaseWhateverTheTableDeclares) {
    // Without COLLATE NOCASE SQLite compares text by byte, so this primary key would accept "anna"
    // and "ANNA" side by side. The store has to keep the rule itself.
    const std::string binary_accounts = "CREATE TABLE accounts (nick TEXT PRIMARY KEY, hash TEXT NOT NULL);"
                                        "CREATE TABLE rooms (name TEXT PRIMARY KEY, owner TEXT NOT NULL, topic TEXT NOT NULL);";
    struct Case {
        const char* what;
        bool imported;  // through vintra.sqlite, or an existing snakko.sqlite
    };
    for (const Case& c : {Case{"existing database", false}, Case{"imported database", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / (c.imported ? "import" : "open");
        set_env("SNAKKO_DATA", folder);
        fs::create_directories(folder);
        // Only the file name differs between the rounds. As snakko.sqlite the table is opened
        // where it is; as vintra.sqlite it first goes through the import.
        RawDb(folder / (c.imported ? "vintra.sqlite" : "snakko.sqlite")).exec(binary_accounts);
        auto store = open_store(database_path().value()).value();

        ASSERT_TRUE(store.register_account("anna", "rødgrød med fløde"));
        EXPECT_TRUE(store.account_exists("ANNA"));
        EXPECT_EQ(store.register_account("ANNA", "noget andet helt"), fail("Nicket er allerede registreret."));
        EXPECT_TRUE(store.verify_login("Anna", "rødgrød med fløde"));
        // Still one row, although the table's own key would have let the second spelling in.
        EXPECT_EQ(RawDb(folder / "snakko.sqlite").query("SELECT nick FROM accounts"), (Rows{{"anna"}}));
    }
}

// A table whose columns are not the ones the statements use is refused at
// start, naming the table, and the file it came from is left as it was.
TEST_F(StoreTest, TablesWithOtherColumnsAreRefusedAndLeftUntouched) {
    struct Case {
        const char* what;
        // Creates both tables, exactly one of them wrong, so the error can be pinned to that
        // table.
        std::string tables;
        std::string table;
    };
    const std::string rooms = "CREATE TABLE rooms (name TEXT PRIMARY KEY, owner TEXT NOT NULL, topic TEXT NOT NULL);";
    const std::string accounts = "CREATE TABLE accounts (nick TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL);";
    // The columns must match in name, number and order. One extra column or a mere swap is enough
    // for a refusal.
    const Case cases[] = {
        {"accounts with another column", "CREATE TABLE accounts (nick TEXT, pass TEXT);" + rooms, "accounts"},
        {"accounts with one more column", "CREATE TABLE accounts (nick TEXT, hash TEXT, made TEXT);" + rooms,
         "accounts"},
        {"accounts in another order", "CREATE TABLE accounts (hash TEXT, nick TEXT);" + rooms, "accounts"},
        {"rooms without a topic", accounts + "CREATE TABLE rooms (name TEXT PRIMARY KEY, owner TEXT);", "rooms"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each table set is tried both ways, and the counter gives every combination its own
        // folder: four sets make eight folders.
        for (const bool imported : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (imported ? ", imported" : ", existing"));
            const fs::path folder = dir_ / std::to_string(n++);
            set_env("SNAKKO_DATA", folder);
            fs::create_directories(folder);
            const fs::path file = folder / (imported ? "vintra.sqlite" : "snakko.sqlite");
            RawDb(file).exec(c.tables);
            const std::string bytes = read_file(file);

            // Only a starting value. Either call below may refuse, and whichever error comes first
            // ends up here, so the checks are the same for both ways in.
            Result<Store> store = fail("not opened");
            if (auto path = database_path())
                store = open_store(*path);
            else
                store = path.error();
            ASSERT_FALSE(store);
            const std::string& why = store.error().text;
            EXPECT_NE(why.find("table " + c.table + " has the columns"), std::string::npos) << why;
            // The message names the file the tables came from, which for an import is the old
            // database and not the copy.
            EXPECT_NE(why.find(file.filename().string()), std::string::npos) << why;
            EXPECT_EQ(read_file(file), bytes);
            if (imported) {
                // A refused import leaves neither the finished file nor the temporary one, so the
                // next start meets the same situation again.
                EXPECT_FALSE(fs::exists(folder / "snakko.sqlite"));
                EXPECT_FALSE(fs::exists(folder / "snakko.importing"));
            }
        }
    }
}

// Servers that share one database register one name at the same moment,
// letter case aside: each has checked that the name is free, and the insert
// decides. Exactly one account is made, and the others are told it is taken.
TEST_P(BackendStoreTest, OfStoresRegisteringOneNameAtOnceExactlyOneWins) {
    constexpr int STORES = 8;
    std::vector<Store> stores;
    for (int i = 0; i < STORES; ++i)
        stores.push_back(open());
    const std::string names[] = {"Anna", "anna", "ANNA", "aNNa"};
    std::vector<Result<std::string>> hashes;
    for (int i = 0; i < STORES; ++i) {
        ASSERT_TRUE(stores[static_cast<std::size_t>(i)].check_registration(names[i % 4], "kodeord1"));
        hashes.push_back(ok("$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$hash" + std::to_string(i)));
    }
    std::vector<Result<>> results(STORES);
    std::barrier start(STORES);
    std::vector<std::thread> threads;
    for (int i = 0; i < STORES; ++i)
        threads.emplace_back([&, i] {
            const auto k = static_cast<std::size_t>(i);
            start.arrive_and_wait();
            results[k] = stores[k].add_account(names[i % 4], hashes[k]);
        });
    for (auto& t : threads)
        t.join();
    int won = 0;
    for (const auto& r : results) {
        if (r)
            ++won;
        else
            EXPECT_EQ(r, fail("Nicket er allerede registreret."));
    }
    EXPECT_EQ(won, 1);
    EXPECT_EQ(raw().query("SELECT count(*) FROM accounts"), (Rows{{"1"}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendStoreTest, ::testing::ValuesIn(backends()),
                         ::testing::PrintToStringParamName());

#if defined(SNAKKO_POSTGRES)
using PostgresStoreTest = BackendTest;

// The PostgreSQL server goes away under a running store (here: the sessions
// are ended and no new one is let in, as while it restarts). Account steps
// say to try again later, a name never counts as free, and the store is back
// on its own once the server is.
TEST_P(PostgresStoreTest, AnUnreachableServerMeansTryAgainLaterUntilItIsBack) {
    {
        auto store = open();
        ASSERT_TRUE(store.register_account("anna", "kodeord1"));
    }
    auto store = open();
    ASSERT_TRUE(store.verify_login("anna", "kodeord1"));
    cut_off(true);
    EXPECT_EQ(store.verify_login("anna", "kodeord1"), fail(STORE_UNAVAILABLE));
    EXPECT_EQ(store.check_registration("bent", "kodeord1"), fail(STORE_UNAVAILABLE));
    EXPECT_EQ(store.add_account("bent", ok(std::string("$argon2id$x"))), fail(STORE_UNAVAILABLE));
    EXPECT_TRUE(store.account_exists("bent"));
    EXPECT_FALSE(store.save_room("#hygge", "anna", ""));
    EXPECT_FALSE(open_store_at(location()));

    cut_off(false);
    bool back = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!back && std::chrono::steady_clock::now() < deadline) {
        back = static_cast<bool>(store.verify_login("anna", "kodeord1"));
        if (!back)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(back);
    EXPECT_FALSE(store.account_exists("bent"));
    ASSERT_TRUE(store.register_account("bent", "kodeord1"));
}

// A restarted server ends every session at once; the next step reconnects
// without a refusal, and an account made before is found.
TEST_P(PostgresStoreTest, AStoreWhoseSessionEndsReconnectsAtOnce) {
    auto store = open();
    ASSERT_TRUE(store.register_account("anna", "kodeord1"));
    cut_off(true);
    cut_off(false);
    EXPECT_TRUE(store.verify_login("anna", "kodeord1"));
    EXPECT_TRUE(store.account_exists("ANNA"));
}

TEST_P(PostgresStoreTest, TablesWithOtherColumnsAreRefusedAndLeftUntouched) {
    raw().exec("CREATE TABLE accounts (nick TEXT, pass TEXT); INSERT INTO accounts VALUES ('anna', 'x')");
    const auto r = try_open();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("table accounts has the columns (nick, pass), expected (nick, hash)"),
              std::string::npos)
        << r.error().text;
    EXPECT_EQ(raw().query("SELECT nick, pass FROM accounts"), (Rows{{"anna", "x"}}));
    EXPECT_EQ(raw().query("SELECT count(*) FROM information_schema.tables WHERE table_name = 'rooms'"), (Rows{{"0"}}));
}

TEST_P(PostgresStoreTest, TheAddressIsLoggedWithoutItsPassword) {
    EXPECT_EQ(printable_location("postgresql://snakko:hemmelig@db.example:5432/snakko"),
              "postgresql://snakko@db.example:5432/snakko");
    EXPECT_EQ(printable_location("postgresql://snakko@db.example/snakko"), "postgresql://snakko@db.example/snakko");
    EXPECT_EQ(printable_location("postgres://db.example:5432/snakko"), "postgres://db.example:5432/snakko");
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresStoreTest, ::testing::Values(Backend::postgres),
                         ::testing::PrintToStringParamName());
#endif

}  // namespace
}  // namespace test
}  // namespace snakko::db
