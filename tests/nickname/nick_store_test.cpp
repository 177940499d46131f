#include "nickname/nick_store.hpp"

#include "base/file.hpp"
#include "common/scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#if defined(__unix__)
#include <csignal>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;
using namespace snakko;
using namespace snakko::nickname;

namespace {

const char* const PROFILE_VARS[] = {"SNAKKO_DATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "HOME"};

using ::test::set_env;
using ::test::utf8;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(utf8(entry.path().filename()));
    return names;
}

// Every test starts from an environment without any profile variable and a
// fresh folder of its own; the process environment is restored afterwards.
class NickStore : public ::testing::Test {
protected:
    // Puts the profile straight into `dir` (SNAKKO_DATA) and returns it.
    fs::path use_profile(const fs::path& dir) {
        set_env("SNAKKO_DATA", utf8(dir));
        return dir;
    }
    // Sets the variables of a case (values relative to the test root; ""
    // stays empty) after clearing all of them.
    void use_env(const std::map<std::string, std::string>& env) {
        for (const char* name : PROFILE_VARS)
            set_env(name, std::nullopt);
        for (const auto& [name, value] : env)
            set_env(name, value.empty() ? value : utf8(root_ / ::test::path_from_utf8(value)));
    }

    ::test::CleanEnv profile_vars_{PROFILE_VARS};
    ::test::TempDir scratch_{"snakko-nick"};
    const fs::path root_ = scratch_.path;
};

struct FolderCase {
    const char* name;
    std::map<std::string, std::string> env;  // values relative to the test root; "" stays empty
    std::optional<std::string> folder;       // relative to the test root, "" = the empty path
};

class ProfileFolder : public NickStore {
protected:
    void expect_folder(const FolderCase& c) {
        SCOPED_TRACE(c.name);
        use_env(c.env);
        auto dir = profile_dir();
        auto local = nick_file_path(net::Local{});
        auto shared = nick_file_path(net::Shared{});
        if (!c.folder) {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error().text, "No profile directory");
            ASSERT_FALSE(shared);
            EXPECT_EQ(shared.error().text, "No profile directory");
            return;
        }
        // Only a value that was set to the empty text gives a path outside the root.
        const bool empty_value = c.folder->empty() || *c.folder == "Snakkonet";
        const fs::path folder = ::test::path_from_utf8(*c.folder);
        const fs::path expected = empty_value ? folder : root_ / folder;
        ASSERT_TRUE(dir);
        EXPECT_EQ(*dir, expected);
        ASSERT_TRUE(local);
        ASSERT_TRUE(shared);
        EXPECT_EQ(*local, expected / "nick-local.txt");
        EXPECT_EQ(*shared, expected / "nick.txt");
    }
};

TEST_F(ProfileFolder, FollowsTheFirstSetVariable) {
    const FolderCase cases[] = {
        {"data wins over all", {{"SNAKKO_DATA", "d"}, {"LOCALAPPDATA", "l"}, {"XDG_CONFIG_HOME", "x"}, {"HOME", "h"}}, "d"},
        {"localappdata next", {{"LOCALAPPDATA", "l"}, {"XDG_CONFIG_HOME", "x"}, {"HOME", "h"}}, "l/Snakkonet"},
        {"xdg next", {{"XDG_CONFIG_HOME", "x"}, {"HOME", "h"}}, "x/Snakkonet"},
        {"home last", {{"HOME", "h"}}, "h/.config/Snakkonet"},
        {"user name beyond ASCII", {{"LOCALAPPDATA", "Users/Søren/AppData/Local"}},
         "Users/Søren/AppData/Local/Snakkonet"},
        {"nothing set", {}, std::nullopt},
    };
    for (const auto& c : cases)
        expect_folder(c);
}

TEST_F(ProfileFolder, AVariableSetToTheEmptyTextStillCounts) {
    if (!::test::EMPTY_ENV_VALUES)
        GTEST_SKIP() << ::test::NO_EMPTY_ENV_VALUES;
    const FolderCase cases[] = {
        {"empty data", {{"SNAKKO_DATA", ""}, {"HOME", "h"}}, ""},
        {"empty localappdata", {{"LOCALAPPDATA", ""}, {"HOME", "h"}}, "Snakkonet"},
    };
    for (const auto& c : cases)
        expect_folder(c);
}

TEST_F(NickStore, IrcIsNeverStoredWhateverTheEnvironment) {
    const net::ConnectionTarget irc = net::Irc{"irc.example.net", 6697};
    for (bool with_profile : {false, true}) {
        SCOPED_TRACE(with_profile);
        if (with_profile)
            use_profile(root_);
        auto path = nick_file_path(irc);
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().text, "External network");
        auto saved = save_nick(irc, "Anna");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text, "External network");
        EXPECT_EQ(load_nick(irc), std::nullopt);
    }
    EXPECT_TRUE(names_in(root_).empty());
}

TEST_F(NickStore, InvalidNickIsRefusedFirstForEveryTarget) {
    // No profile variable is set: the nick check must come before the path.
    for (const net::ConnectionTarget& target :
         {net::ConnectionTarget{net::Local{}}, net::ConnectionTarget{net::Shared{}},
          net::ConnectionTarget{net::Irc{"irc.example.net", 6697}}}) {
        for (const char* nick : {"1abc", "Status", "", "An na"}) {
            SCOPED_TRACE(std::string(nick) + " on target " + std::to_string(target.index()));
            auto saved = save_nick(target, nick);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().text, "Invalid nick");
        }
    }
    use_profile(root_);
    write_all(root_ / "nick.txt", "Anna");
    EXPECT_FALSE(save_nick(net::Shared{}, "q"));
    EXPECT_EQ(read_all(root_ / "nick.txt"), "Anna");
}

TEST_F(NickStore, SaveCreatesTheFolderAndWritesExactlyTheNick) {
    const fs::path dir = use_profile(root_ / "deep" / "profile");
    ASSERT_TRUE(save_nick(net::Shared{}, "Anna"));
    EXPECT_EQ(read_all(dir / "nick.txt"), "Anna");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"nick.txt"});
    EXPECT_EQ(load_nick(net::Shared{}), "Anna");

    ASSERT_TRUE(save_nick(net::Shared{}, "Bertil"));
    EXPECT_EQ(read_all(dir / "nick.txt"), "Bertil");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"nick.txt"});
}

TEST_F(NickStore, SaveUnderHomeGoesIntoDotConfig) {
    set_env("HOME", utf8(root_));
    ASSERT_TRUE(save_nick(net::Shared{}, "Anna"));
    EXPECT_EQ(read_all(root_ / ".config" / "Snakkonet" / "nick.txt"), "Anna");
}

struct LoadCase {
    const char* name;
    std::optional<std::string> content;  // nothing: no file at all
    std::optional<std::string> nick;

    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

TEST_F(NickStore, LoadTrimsAndRefusesWhatIsNoNick) {
    use_profile(root_);
    const LoadCase cases[] = {
        {"line end added by hand", "  Anna\r\n", "Anna"},
        {"unicode white space", "\u00a0\u2003Anna\u3000\n", "Anna"},
        {"exact bytes", "Anna", "Anna"},
        {"starts with a digit", "1abc", std::nullopt},
        {"reserved", "Status", std::nullopt},
        {"reserved in other case", "q", std::nullopt},
        {"two words", "Anna Bo", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", " \n", std::nullopt},
        {"not utf-8", "Anna\xff", std::nullopt},
        {"too long", std::string(25, 'a'), std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root_ / "nick.txt");
        if (c.content)
            write_all(root_ / "nick.txt", *c.content);
        EXPECT_EQ(load_nick(net::Shared{}), c.nick);
    }
}

TEST_F(NickStore, LoadGivesNothingWithoutProfileOrReadableFile) {
    EXPECT_EQ(load_nick(net::Shared{}), std::nullopt);  // no variable set
    use_profile(root_);
    fs::create_directory(root_ / "nick.txt");  // a folder where the file should be
    EXPECT_EQ(load_nick(net::Shared{}), std::nullopt);
}

TEST_F(NickStore, SavingTheStoredNickDoesNotTouchTheFile) {
    use_profile(root_);
    const fs::path file = root_ / "nick.txt";
    write_all(file, "  Anna\n");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
    // Read back: the C runtime on Windows sets whole seconds only.
    const auto old_time = fs::last_write_time(file);
    const auto before = ::test::file_identity(file);
    ASSERT_TRUE(before);

    ASSERT_TRUE(save_nick(net::Shared{}, "Anna"));

    EXPECT_EQ(::test::file_identity(file), before);
    EXPECT_EQ(fs::last_write_time(file), old_time);
    EXPECT_EQ(read_all(file), "  Anna\n");
    EXPECT_EQ(names_in(root_), std::set<std::string>{"nick.txt"});
}

TEST_F(NickStore, LocalAndSharedNicksAreIndependent) {
    use_profile(root_);
    ASSERT_TRUE(save_nick(net::Shared{}, "Anna"));
    ASSERT_TRUE(save_nick(net::Local{}, "Bo"));
    ASSERT_TRUE(save_nick(net::Local{}, "Carl"));
    EXPECT_EQ(read_all(root_ / "nick.txt"), "Anna");
    EXPECT_EQ(read_all(root_ / "nick-local.txt"), "Carl");
    EXPECT_EQ(load_nick(net::Shared{}), "Anna");
    EXPECT_EQ(load_nick(net::Local{}), "Carl");
}

// The temporary file of a save is made with an exclusive create, so a second
// writer that drew the same name fails instead of cutting the first one's file.
TEST_F(NickStore, ANewFileIsNeverOpenedOverAnExistingOne) {
    const fs::path file = root_ / ::test::path_from_utf8("nick.tmp-Søren");
    std::FILE* first = create_new_file(file);
    ASSERT_NE(first, nullptr);
    ASSERT_GE(std::fputs("Anna", first), 0);
    std::fclose(first);

    errno = 0;
    std::FILE* second = create_new_file(file);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(errno, EEXIST);
    if (second)
        std::fclose(second);
    EXPECT_EQ(read_all(file), "Anna");
}

TEST_F(NickStore, FileSystemFailuresArePassedOn) {
    // The profile folder is taken by a plain file: it cannot be created.
    write_all(root_ / "taken", "x");
    use_profile(root_ / "taken");
    auto saved = save_nick(net::Shared{}, "Anna");
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().text.empty());
    EXPECT_EQ(read_all(root_ / "taken"), "x");

    // The nick file's place is taken by a folder: the rename fails and the
    // finished temporary file must not stay behind.
    const fs::path dir = use_profile(root_ / "profile");
    fs::create_directories(dir / "nick.txt" / "inside");
    saved = save_nick(net::Shared{}, "Anna");
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().text.empty());
    EXPECT_EQ(names_in(dir), std::set<std::string>{"nick.txt"});
    EXPECT_TRUE(fs::is_directory(dir / "nick.txt" / "inside"));
}

// A write that fails half-way (here: the file size limit of the process, which
// even root cannot pass) must keep the earlier nick. Cutting the old file
// before writing would leave it empty and the next start would ask again.
TEST_F(NickStore, FailedWriteKeepsTheStoredNick) {
#if !defined(__unix__)
    GTEST_SKIP() << "Windows has no file size limit that would make a write fail half-way";
#else
    use_profile(root_);
    ASSERT_TRUE(save_nick(net::Shared{}, "Anna"));

    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old_limit;
    tiny.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    auto saved = save_nick(net::Shared{}, "Bertil");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().text.empty());
    EXPECT_EQ(read_all(root_ / "nick.txt"), "Anna");
    EXPECT_EQ(load_nick(net::Shared{}), "Anna");
    EXPECT_EQ(names_in(root_), std::set<std::string>{"nick.txt"});
#endif
}

}  // namespace
