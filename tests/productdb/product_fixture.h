// Product databases for the tests: the shipped one, and small ones built at run time
// through the installer's own import from table text.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace productdb_testing {

// The shipped database beside the test program.
std::string ShippedDatabasePath();

// A row of the product table: column name to text; columns not named are empty (the
// key column Product must be named).
using Row = std::map<std::string, std::string>;
// A row with every column filled with a short valid value, for product id and device.
Row ValidRow(int productId, const std::string& device);

// Builds a database file named fileName beside the test program holding table
// tableName with the product columns and these rows; answers its path.
std::string BuildDatabase(const std::string& fileName, const std::vector<Row>& rows,
                          const std::string& tableName = "Chip");

// The error log: entry n as {query, message, code}; absent values read as "<none>".
struct LogEntry {
  std::string query, message, code;
};
std::vector<LogEntry> ReadErrorLog();

// Resets the product state around each test: the error log emptied, the database closed.
class ProductDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace productdb_testing
