// The address of a catalog in a database: what is taken, and that its password is never told.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/server_config.h"
#include "support/run_program.h"

namespace store {
namespace {

namespace fs = std::filesystem;

class PosixDatabaseConfigTest : public testing::Test {
 protected:
  std::string Read(const std::string& catalog, fs::perms rights) {
    const std::string file = directory_.File("korvo.ini");
    support::WriteWholeFile(file, "[prod]\nrepository=/r\ncatalog=" + catalog + "\n");
    fs::permissions(file, rights);
    return ReadServerConfigFrom(file, "prod", config_).Message();
  }

  support::TemporaryDirectory directory_;
  ServerConfig config_;
};

TEST_F(PosixDatabaseConfigTest, AnAddressNamesADatabase) {
  constexpr fs::perms kAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  const std::string address =
      "postgresql://korvo@[::1]:5433/backups?sslmode=verify-full&passfile=%2Fk%2Fpass";
  EXPECT_EQ(Read(address, kAll), "");
  EXPECT_EQ(config_.database, address);
  EXPECT_EQ(config_.catalogSchema, "korvo");
  const std::string bare = Read("db.example", kAll);
  EXPECT_NE(bare.find("line 3: catalog: the full path of a file is expected, or"), std::string::npos) << bare;
  for (const char* wrong : {"postgresql://host", "postgresql://host/db?no_such=1", "postgresql://[host/db",
                            "mysql://host/db", "postgresql://u:geheim@[host/db"}) {
    const std::string said = Read(wrong, kAll);
    EXPECT_NE(said.find("line 3: catalog: postgresql://[USER@]HOST"), std::string::npos) << said;
    EXPECT_EQ(said.find("geheim"), std::string::npos) << said;
  }
}

TEST_F(PosixDatabaseConfigTest, APasswordIsForTheOwnerAlone) {
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  for (const char* address : {"postgresql://u:geheim@host/db", "postgresql://u@host/db?password=geheim"}) {
    EXPECT_EQ(Read(address, mine), "");
    const std::string said = Read(address, mine | fs::perms::others_read);
    EXPECT_NE(said.find("contains a password"), std::string::npos) << said;
    EXPECT_EQ(said.find("geheim"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace store
