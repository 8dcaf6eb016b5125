// A test fixture that runs each test against both databases: a fresh SQLite file, and a fresh
// schema of the PostgreSQL server named by QUILLOMAR_TEST_POSTGRES (a libpq URI). Without that
// variable the PostgreSQL runs are skipped, unless QUILLOMAR_REQUIRE_POSTGRES=1 (CI), which makes
// them fail instead.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <quillomar/framework_contract/database/connection.h>

namespace dbtest {

// The URI of a fresh, empty database for the running test; empty (after a skip or failure
// message) when the server is not available.
inline std::string FreshDatabase(const std::string& kind, std::string* schema_out) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : '_';
  tag = "q" + std::to_string(::getpid()) + "_" + tag.substr(0, 40);
  if (kind == "sqlite") {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / (tag + ".db");
    std::filesystem::remove(path);
    return "sqlite:" + path.string();
  }
  const char* base = std::getenv("QUILLOMAR_TEST_POSTGRES");
  if (!base || !*base) return "";
  auto admin = dataset::db::Connection::Open(base);
  const std::string quoted = dataset::db::Connection::QuoteIdentifier(tag);
  admin->Execute("DROP SCHEMA IF EXISTS " + quoted + " CASCADE");
  admin->Execute("CREATE SCHEMA " + quoted);
  if (schema_out) *schema_out = tag;
  std::string uri = base;
  uri += uri.find('?') == std::string::npos ? "?" : "&";
  return uri + "options=-csearch_path%3D" + tag;
}

inline void DropDatabase(const std::string& kind, const std::string& uri, const std::string& schema) {
  if (uri.empty()) return;
  if (kind == "sqlite") {
    std::filesystem::remove(uri.substr(7));
    return;
  }
  if (schema.empty()) return;
  try {
    auto admin = dataset::db::Connection::Open(std::getenv("QUILLOMAR_TEST_POSTGRES"));
    admin->Execute("DROP SCHEMA IF EXISTS " + dataset::db::Connection::QuoteIdentifier(schema) + " CASCADE");
  } catch (const std::exception&) {
  }
}

inline bool PostgresRequired() {
  const char* r = std::getenv("QUILLOMAR_REQUIRE_POSTGRES");
  return r && std::string(r) == "1";
}

// Parameter: "sqlite" or "postgresql".
class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    uri_ = FreshDatabase(GetParam(), &schema_);
    if (uri_.empty()) {
      if (PostgresRequired()) FAIL() << "QUILLOMAR_TEST_POSTGRES is not set but QUILLOMAR_REQUIRE_POSTGRES=1";
      GTEST_SKIP() << "no PostgreSQL server (set QUILLOMAR_TEST_POSTGRES)";
    }
  }
  void TearDown() override { DropDatabase(GetParam(), uri_, schema_); }
  std::unique_ptr<dataset::db::Connection> Open() { return dataset::db::Connection::Open(uri_); }
  bool IsPostgres() const { return GetParam() == "postgresql"; }
  const std::string& Uri() const { return uri_; }

 private:
  std::string uri_;
  std::string schema_;
};

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& p) { return p.param; }

#define QUILLOMAR_DATABASE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Databases, Suite, ::testing::Values("sqlite", "postgresql"), ::dbtest::BackendName)

}  // namespace dbtest
