/*
 * Builds and inspects the state the product database tests run against. BuildDatabase writes the
 * eighteen product columns and the given rows as tab-separated table text, imports that text into
 * a newly created installer database through the MSI API, then removes the text file. ReadErrorLog
 * collects the numbered query, message and code values under the error log key into entries. The
 * fixture closes the database and resets agp3Mode around each test, and empties the error log
 * before each one, so no selection or log entry carries over.
 */
#include "product_fixture.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "productdb/product_record.h"
#include "test_support.h"

namespace productdb_testing {
using testing_support::ProgramDirectory;

namespace {
// Each row is written in this column order. kTypes must stay index-aligned with it, and the loops
// in BuildDatabase hard-code the count of 18 for both arrays.
const char* const kColumns[] = {"Product", "Description", "Sealed", "Device", "Revision", "Stepping",
                                "BusCode", "MemCode", "OutCode", "Package", "Spare", "Notes",
                                "Series", "Board", "Family", "Feature", "AgpModes", "Rank"};
// Wide declared widths: the library, not the table, must find the values too long.
const char* const kTypes[] = {"i4",   "S0", "S0", "S0", "S0", "S0", "S0", "S0", "S0",
                              "S0",   "S0", "S0", "S0", "S0", "S0", "S0", "S0", "S0"};
}  // namespace

// The database name is joined to the directory text with no separator added between them.
std::string ShippedDatabasePath() { return ProgramDirectory() + PRODUCT_DATABASE_NAME; }

// Spare is not named, so it reads as empty, and Sealed is given as empty. Example: ValidRow(7,
// "0x7") gives Product "7" and Description "Test board 7".
Row ValidRow(int productId, const std::string& device) {
  return {{"Product", std::to_string(productId)},
          {"Description", "Test board " + std::to_string(productId)},
          {"Sealed", ""},
          {"Device", device},
          {"Revision", "0x1"},
          {"Stepping", "A0"},
          {"BusCode", "0x2"},
          {"MemCode", "0x10"},
          {"OutCode", "0x3"},
          {"Package", "P1"},
          {"Notes", "notes"},
          {"Series", "T1"},
          {"Board", "PCI"},
          {"Family", "0x2"},
          {"Feature", "001"},
          {"AgpModes", "1x"},
          {"Rank", "-2"}};
}

std::string BuildDatabase(const std::string& fileName, const std::vector<Row>& rows, const std::string& tableName) {
  std::string folder = ProgramDirectory();
  std::string tableFile = fileName + ".idt";
  std::string text;
  // The first header line holds the column names, the second the column types, and the third the
  // table name followed by its key column Product.
  for (size_t i = 0; i < 18; ++i) text += std::string(i ? "\t" : "") + kColumns[i];
  text += "\r\n";
  for (size_t i = 0; i < 18; ++i) text += std::string(i ? "\t" : "") + kTypes[i];
  text += "\r\n" + tableName + "\tProduct\r\n";
  // A column missing from the row map is written as an empty field. A row without Product
  // therefore gets an empty key.
  for (const Row& row : rows) {
    for (size_t i = 0; i < 18; ++i) {
      auto it = row.find(kColumns[i]);
      text += std::string(i ? "\t" : "") + (it == row.end() ? "" : it->second);
    }
    text += "\r\n";
  }
  testing_support::WriteFile(folder + tableFile, text);

  std::string path = folder + fileName;
  // Removes any database of the same name left by an earlier build, so the create step starts from
  // nothing.
  DeleteFileA(path.c_str());
  MSIHANDLE db = 0;
  // EXPECT rather than ASSERT: a failing step is reported, but the later steps still run and the
  // path is still answered.
  EXPECT_EQ(MsiOpenDatabaseA(path.c_str(), MSIDBOPEN_CREATE, &db), 0u);
  EXPECT_EQ(MsiDatabaseImportA(db, folder.c_str(), tableFile.c_str()), 0u);
  EXPECT_EQ(MsiDatabaseCommit(db), 0u);
  MsiCloseHandle(db);
  // Only the table text file goes; the imported rows stay in the database.
  DeleteFileA((folder + tableFile).c_str());
  return path;
}

std::vector<LogEntry> ReadErrorLog() {
  std::map<std::string, std::string> values = testing_support::ReadValues(ErrorLogKeyPath());
  std::vector<LogEntry> entries;
  auto get = [&](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string("<none>") : it->second;
  };
  // Entries are read from 0 upward. The scan stops at the first n with neither a query nor a code
  // value, so an entry after a gap is never returned, and a message alone does not keep the scan
  // going.
  for (size_t n = 0;; ++n) {
    std::string number = std::to_string(n);
    if (!values.count(ERROR_QUERY_LABEL + number) && !values.count(ERROR_CODE_LABEL + number)) break;
    entries.push_back({get(ERROR_QUERY_LABEL + number), get(ERROR_MESSAGE_LABEL + number), get(ERROR_CODE_LABEL + number)});
  }
  // Each entry must own exactly its three values. Two entries need six values, so a missing value
  // or a stray one under the key shows up as a size mismatch.
  EXPECT_EQ(values.size(), entries.size() * 3) << "values beside the numbered entries";
  return entries;
}

void ProductDbTest::SetUp() {
  // Closes any database a previous test left open, then deletes the whole log key. This way the
  // first entry of this test is numbered 0.
  CloseProductDatabase();
  testing_support::DeleteTree(ErrorLogKeyPath());
  agp3Mode = 0;
}

void ProductDbTest::TearDown() {
  CloseProductDatabase();
  agp3Mode = 0;
}

}  // namespace productdb_testing
