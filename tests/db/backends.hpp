#pragma once
// The store tests that hold for every back end run once per back end: the
// SQLite file in a fresh folder, and a fresh database on the PostgreSQL
// server that scripts/with-postgres.sh starts (SNAKKO_TEST_POSTGRES). Without
// that server the PostgreSQL cases fail: they are never skipped.

#include "db/db_fixture.hpp"
#include "db/store.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace snakko::db::test {

enum class Backend { sqlite, postgres };

inline std::ostream& operator<<(std::ostream& os, Backend b) {
    return os << (b == Backend::sqlite ? "sqlite" : "postgres");
}

// Direct access to the back end's tables, behind the store's back. The
// statements use `?` for parameters, in either back end.
class RawTables {
public:
    virtual ~RawTables() = default;
    virtual void exec(const std::string& sql) = 0;
    virtual Rows query(const std::string& sql, const std::vector<std::string>& params = {}) = 0;
};

class BackendTest : public DbTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    Result<Store> try_open() const;
    Store open() const { return try_open().value(); }
    RawTables& raw();
    // The database's words for a table that is not there.
    std::string missing_table(const std::string& table) const;
    // What the store was opened at: a file path or a postgresql:// address.
    std::string location() const;

#if defined(SNAKKO_POSTGRES)
    // Ends the store's sessions on the server, and lets none begin (or,
    // false, lets them again).
    void cut_off(bool cut);
#endif

private:
    std::string database_;  // PostgreSQL only: this test's own database
    std::unique_ptr<RawTables> raw_;
};

// The back ends this build has.
std::vector<Backend> backends();

}  // namespace snakko::db::test
