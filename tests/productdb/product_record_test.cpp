/*
 * Tests the product record library: its text helpers, its queries against the shipped database and
 * against databases built at run time, and how failed selections are logged. Each fixture test
 * opens a database, selects a row by device id or product id, and reads it through the accessors.
 * A failed selection is expected to add one numbered error log entry and leave every accessor
 * refusing. ExpectAccessorsRefuse checks this by handing each accessor sentinel outputs and seeing
 * them unchanged. Built databases of ValidRow rows let single columns be pushed to their size
 * limits and one past them.
 */
#include <cstring>
#include <string>

#include "product_fixture.h"
#include "productdb/product_record.h"
#include "test_support.h"

using namespace productdb_testing;

namespace {

// The marker is set first, so a call that writes nothing answers "<untouched>". The copy's return
// value is not checked here.
std::string Description() {
  char text[PRODUCT_LONG_TEXT_SIZE];
  std::strcpy(text, "<untouched>");
  CopyProductDescription(text, sizeof text);
  return text;
}

// Tests compare against "<refused>" to tell that a field was not written.
std::string Field(int field) {
  char text[PRODUCT_LONG_TEXT_SIZE];
  std::strcpy(text, "<refused>");
  CopyProductField(field, text, sizeof text);
  return text;
}

// Every accessor refuses and leaves its output alone.
void ExpectAccessorsRefuse() {
  // Sentinel values of each output type; any accessor that wrote would change one.
  // GetProductNumber is asked for field 4 into a uint32_t and for field 18 into an int16_t, the
  // pairings that succeed on a valid record.
  int32_t id = -7;
  uint16_t family = 77;
  int32_t shortCode = -7;
  uint32_t rates = 77, number = 77;
  int16_t rank = 77;
  char text[8] = "keep";
  EXPECT_EQ(GetProductId(&id), 0);
  EXPECT_EQ(GetProductFamily(&family), 0);
  EXPECT_EQ(GetProductShortCode(&shortCode), 0);
  EXPECT_EQ(GetProductAgpRates(&rates), 0);
  EXPECT_EQ(GetProductNumber(4, &number), 0);
  EXPECT_EQ(GetProductNumber(18, &rank), 0);
  EXPECT_EQ(CopyProductDescription(text, sizeof text), 0);
  EXPECT_EQ(CopyProductField(13, text, sizeof text), 0);
  EXPECT_EQ(id, -7);
  EXPECT_EQ(family, 77);
  EXPECT_EQ(shortCode, -7);
  EXPECT_EQ(rates, 77u);
  EXPECT_EQ(number, 77u);
  EXPECT_EQ(rank, 77);
  EXPECT_STREQ(text, "keep");
}

}  // namespace

// Expected behaviour: at most width characters are read, counting leading blanks and any 0x
// prefix, and the digits are converted as base 16. Examples: "0x12345" at width 6 reads "0x1234",
// giving 0x1234. "  \t 0x6" at width 6 sees only "  \t 0x" and gives 0, while width 7 reaches the
// 6. Width 0 always gives 0.
TEST(ProductText, ReadHexNumberReadsAsStandardConversionWithinItsWidth) {
  struct Case {
    const char* text;
    size_t width;
    int32_t expected;
  } cases[] = {
      {"1A", 6, 0x1A},        {"0x1A", 6, 0x1A},         {"0X7", 6, 7},        {"  \t 0x6", 7, 6},
      {"-2", 6, -2},          {"+F", 6, 15},             {"1G5", 6, 1},        {"", 6, 0},
      {"0x", 6, 0},           {"0xG", 6, 0},             {"zz", 6, 0},         {"ABCDEFA", 6, 0xABCDEF},
      {"0x12345", 6, 0x1234}, {"  12345", 6, 0x1234},   {"  \t 0x6", 6, 0},     {"1B2", 3, 0x1B2},    {"001", 3, 1},
      {"0x1", 3, 1},          {"0x12", 3, 1},            {"-1F", 3, -0x1F},    {"12", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadHexNumber(c.text, c.width), c.expected) << c.text << " width " << c.width;
}

TEST(ProductText, DeviceCodeHasPrefixAndUpperCaseDigitsWithoutLeadingZeros) {
  struct Case {
    uint16_t id;
    const char* code;
  } cases[] = {{0x5A01, "0x5A01"}, {0x00AB, "0xAB"}, {0, "0x0"}, {0xFFFF, "0xFFFF"}};
  for (const Case& c : cases) {
    // The longest expected code, "0xFFFF", plus its terminator must fit in
    // PRODUCT_SHORT_CODE_SIZE.
    char code[PRODUCT_SHORT_CODE_SIZE];
    FormatDeviceCode(code, c.id);
    EXPECT_STREQ(code, c.code);
  }
}

class ShippedDatabase : public ProductDbTest {
 protected:
  void SetUp() override {
    ProductDbTest::SetUp();
    // ASSERT in SetUp stops the test when the shipped database does not open, so no test body runs
    // against a closed database.
    ASSERT_EQ(OpenProductDatabase(ShippedDatabasePath().c_str()), 1);
  }
};

TEST_F(ShippedDatabase, OpensWithEighteenColumnsAndAnEmptyLog) {
  EXPECT_EQ(GetProductFieldCount(), 18);
  // The base SetUp deleted the log key, so the key existing here shows that opening the database
  // creates it.
  EXPECT_TRUE(testing_support::KeyExists(ErrorLogKeyPath()));
  EXPECT_TRUE(ReadErrorLog().empty());
  ExpectAccessorsRefuse();  // nothing selected yet
}

// Every device id the board rules name has a row, with the family the rules expect, and
// the row is found again by its product id.
TEST_F(ShippedDatabase, EveryNamedDeviceIdHasItsFamily) {
  struct Case {
    uint16_t device;
    uint16_t family;
  } cases[] = {
      {0x5A01, 1}, {0x5A02, 1}, {0x5A03, 2}, {0x5A04, 2}, {0x5A05, 1}, {0x5A06, 1},
      {0x5A07, 3}, {0x5A08, 3}, {0x5A09, 4}, {0x5A0A, 4}, {0x5A0B, 5}, {0x5A0C, 5},
      {0x5A0E, 6}, {0x5A0F, 6}, {0x5A10, 7}, {0x5A11, 7}, {0x5A12, 8}, {0x5A13, 8},
  };
  for (const Case& c : cases) {
    // Hex output so a failing case names its device as written in the table.
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    ASSERT_EQ(SelectProductByDevice(c.device), 1);
    uint16_t family = 0;
    int32_t id = 0;
    uint32_t device = 0;
    EXPECT_EQ(GetProductFamily(&family), 1);
    EXPECT_EQ(family, c.family);
    // Field 4 read as a number must equal the device id the row was selected by.
    EXPECT_EQ(GetProductNumber(4, &device), 1);
    EXPECT_EQ(device, c.device);
    ASSERT_EQ(GetProductId(&id), 1);
    std::string description = Description();
    EXPECT_FALSE(description.empty());

    // Round trip: selecting by the id just read must land on the same row, which the matching
    // description confirms.
    ASSERT_EQ(SelectProductById(static_cast<uint16_t>(id)), 1);
    EXPECT_EQ(Description(), description);
  }
  EXPECT_TRUE(ReadErrorLog().empty());
}

TEST_F(ShippedDatabase, AccessorsReadTheSelectedRow) {
  ASSERT_EQ(SelectProductByDevice(0x5A0F), 1);  // family written "0x6", rank "0x10"
  int32_t id = 0, shortCode = -1;
  uint16_t family = 0;
  int16_t rank = 0;
  uint32_t rates = 0, bus = 0;
  EXPECT_EQ(GetProductId(&id), 1);
  EXPECT_EQ(id, 115);
  EXPECT_EQ(Description(), "Series C1 graphics processor, AGP, second revision");
  EXPECT_EQ(GetProductFamily(&family), 1);
  EXPECT_EQ(family, 6);
  EXPECT_EQ(GetProductShortCode(&shortCode), 1);
  EXPECT_EQ(shortCode, 1);
  EXPECT_EQ(GetProductNumber(18, &rank), 1);
  EXPECT_EQ(rank, 0x10);
  EXPECT_EQ(GetProductNumber(7, &bus), 1);
  EXPECT_EQ(bus, 2u);
  EXPECT_EQ(Field(4), "0x5A0F");
  EXPECT_EQ(Field(13), "C1");
  EXPECT_EQ(Field(17), "4x8x");

  // The AGP rates come from the board's mode, whatever the row's own text says.
  EXPECT_EQ(GetProductAgpRates(&rates), 1);
  // The row's field 17 reads "4x8x", yet the rates follow agp3Mode only: mode 0 gives 7 and mode 1
  // gives 12.
  EXPECT_EQ(rates, 7u);
  agp3Mode = 1;
  EXPECT_EQ(GetProductAgpRates(&rates), 1);
  EXPECT_EQ(rates, 12u);

  // Fields without an accessor, and numbers asked of text-only fields, are refused.
  for (int field : {1, 2, 3, 6, 10, 11, 12, 19, 0, -1}) EXPECT_EQ(Field(field), "<refused>") << field;
  // Refusal depends on the field together with the output type. Field 18 reads into an int16_t
  // above but is refused into a uint32_t, and field 9 is refused even into an int16_t.
  for (int field : {6, 10, 13, 18}) EXPECT_EQ(GetProductNumber(field, &bus), 0) << field;
  EXPECT_EQ(GetProductNumber(9, &rank), 0);

  ASSERT_EQ(SelectProductByDevice(0x5A10), 1);  // rank "-1"
  EXPECT_EQ(GetProductNumber(18, &rank), 1);
  // Rank "-1" keeps its sign through the signed 16-bit output.
  EXPECT_EQ(rank, -1);
}

TEST_F(ShippedDatabase, ShortOutputBuffersAreCutNeverOverrun) {
  ASSERT_EQ(SelectProductByDevice(0x5A01), 1);
  char text[4];
  // The 'x' fill shows any byte written past the size passed in. Size 1 leaves only the
  // terminator. Size 3 gives "Se" and its terminator, with text[3] untouched.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(CopyProductDescription(text, 1), 1);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(text[1], 'x');
  EXPECT_EQ(CopyProductDescription(text, 3), 1);
  EXPECT_STREQ(text, "Se");
  EXPECT_EQ(text[3], 'x');
  EXPECT_EQ(CopyProductField(4, text, 1), 1);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(CopyProductDescription(text, 0), 0);  // nowhere to put even the terminator
}

TEST_F(ShippedDatabase, DeviceWithoutARowIsLoggedAndInvalidatesTheRecord) {
  ASSERT_EQ(SelectProductByDevice(0x5A01), 1);
  // Device 0x0123 shows in the logged query as '0x123', without leading zeros, as FormatDeviceCode
  // writes it. A select that finds no row logs code 5, and the earlier valid selection no longer
  // counts.
  EXPECT_EQ(SelectProductByDevice(0x0123), 0);
  ExpectAccessorsRefuse();
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "SELECT * FROM `Chip` WHERE `Device`='0x123'");
  EXPECT_EQ(log[0].code, "5");
  EXPECT_FALSE(log[0].message.empty());

  // A second error gets the next running number.
  EXPECT_EQ(SelectProductById(999), 0);
  log = ReadErrorLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].query, "SELECT * FROM `Chip` WHERE `Product`=999");
  EXPECT_EQ(log[1].code, "5");
}

TEST_F(ShippedDatabase, ProductIdZeroLogsThePreviousQueryAndLeavesTheRecordInvalid) {
  ASSERT_EQ(SelectProductByDevice(0x5A0B), 1);
  // Read straight from the record. Id 0 is refused without a new query, so the log repeats the
  // last query run, with code 1.
  int32_t idBefore = productRecord.productId;
  EXPECT_EQ(SelectProductById(0), 0);
  EXPECT_EQ(productRecord.productId, idBefore);  // not read again, only no longer valid
  ExpectAccessorsRefuse();
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "SELECT * FROM `Chip` WHERE `Device`='0x5A0B'");
  EXPECT_EQ(log[0].code, "1");
}

TEST_F(ShippedDatabase, ReopeningEmptiesTheLogAndNumbersFromZero) {
  // The two unmatched devices make entries 0 and 1. Reopening empties the log, so the next failure
  // is entry 0 again.
  SelectProductByDevice(0x0001);
  SelectProductByDevice(0x0002);
  ASSERT_EQ(ReadErrorLog().size(), 2u);
  ASSERT_EQ(OpenProductDatabase(ShippedDatabasePath().c_str()), 1);
  EXPECT_TRUE(ReadErrorLog().empty());
  SelectProductByDevice(0x0003);
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "SELECT * FROM `Chip` WHERE `Device`='0x3'");
}

TEST_F(ProductDbTest, MissingDatabaseLogsTheOpenAndEverySelection) {
  std::string path = testing_support::ProgramDirectory() + "no-such.msi";
  // A failed open logs an empty query with code 1. Each later selection then logs its own query
  // with code 2, and the open's message differs from theirs.
  EXPECT_EQ(OpenProductDatabase(path.c_str()), 0);
  EXPECT_EQ(GetProductFieldCount(), 0);
  EXPECT_EQ(SelectProductByDevice(0x5A01), 0);
  EXPECT_EQ(SelectProductById(101), 0);
  ExpectAccessorsRefuse();
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].query, "");
  EXPECT_EQ(log[0].code, "1");
  EXPECT_EQ(log[1].query, "SELECT * FROM `Chip` WHERE `Device`='0x5A01'");
  EXPECT_EQ(log[1].code, "2");
  EXPECT_EQ(log[2].code, "2");
  EXPECT_NE(log[0].message, log[1].message);
}

TEST_F(ProductDbTest, NoPathOpensNothingAndLogsNothing) {
  // Neither a null nor an empty path logs an entry, yet the log key is there afterwards.
  EXPECT_EQ(OpenProductDatabase(nullptr), 0);
  EXPECT_EQ(OpenProductDatabase(""), 0);
  EXPECT_TRUE(testing_support::KeyExists(ErrorLogKeyPath()));
  EXPECT_TRUE(ReadErrorLog().empty());
}

TEST_F(ProductDbTest, MissingTableFailsTheViewAndEverySelection) {
  // The table is named Other, so the view on Chip fails while opening: open answers 0 and logs the
  // bare SELECT with code 2. The later selection logs code 2 as well.
  std::string path = BuildDatabase("notable.msi", {ValidRow(1, "0x5A01")}, "Other");
  EXPECT_EQ(OpenProductDatabase(path.c_str()), 0);
  EXPECT_EQ(SelectProductByDevice(0x5A01), 0);
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].query, "SELECT * FROM `Chip`");
  EXPECT_EQ(log[0].code, "2");
  EXPECT_EQ(log[1].code, "2");
  // Closed before the file is deleted.
  CloseProductDatabase();
  DeleteFileA(path.c_str());
}

// Each text column at its limit reads; one character more fails with that column's code.
// The columns read before the failing one hold the new row, the others the old row.
TEST_F(ProductDbTest, ValueOneByteTooLongFailsWithItsColumnCode) {
  struct Case {
    const char* column;
    size_t limit;  // characters that still fit
    int code;
    const char* field;  // where the record keeps the column
  } cases[] = {
      // In the order the columns are read.
      {"Description", 254, 6, productRecord.productDescription},
      {"Device", 6, 7, productRecord.shortCode[0]},
      {"Revision", 6, 8, productRecord.shortCode[1]},
      {"Stepping", 6, 9, productRecord.shortCode[2]},
      {"BusCode", 6, 10, productRecord.shortCode[3]},
      {"MemCode", 6, 11, productRecord.shortCode[4]},
      {"OutCode", 6, 12, productRecord.shortCode[5]},
      {"Package", 6, 13, productRecord.shortCode[6]},
      {"Notes", 254, 14, productRecord.longText},
      {"Sealed", 254, 15, productRecord.protectedText},
      {"Series", 7, 16, productRecord.shortText[0]},
      {"Board", 7, 17, productRecord.shortText[1]},
      {"Family", 7, 18, productRecord.familyCode},
      {"AgpModes", 7, 19, productRecord.agpText},
      {"Rank", 7, 20, productRecord.rankCode},
      {"Feature", 7, 21, productRecord.featureCode},
  };
  // The old row differs from every new row in every column.
  Row old = ValidRow(1, "0x1");
  for (const Case& c : cases) {
    // Description and Device keep ValidRow's "Test board 1" and "0x1". Every new row carries its
    // own id in those two columns, so they already differ from the old row.
    if (std::strcmp(c.column, "Description") && std::strcmp(c.column, "Device")) old[c.column] = "old";
  }
  std::vector<Row> rows = {old};
  int id = 100;
  // Each case adds two rows: id holds exactly limit characters in its column, and id + 1 holds one
  // more. Description gets ids 100 and 101, Device 102 and 103, and so on.
  for (const Case& c : cases) {
    Row fits = ValidRow(id, "0x" + std::to_string(id));
    fits[c.column] = std::string(c.limit, 'A');
    rows.push_back(fits);
    Row tooLong = ValidRow(id + 1, "0x" + std::to_string(id + 1));
    tooLong[c.column] = std::string(c.limit + 1, 'A');
    rows.push_back(tooLong);
    id += 2;
  }
  std::string path = BuildDatabase("long.msi", rows);
  ASSERT_EQ(OpenProductDatabase(path.c_str()), 1);

  id = 100;
  size_t entries = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // First the fitting row, which shows the limit reads. Then row 1, so every field holds old
    // values. Then the too-long row, which fails partway through reading.
    EXPECT_EQ(SelectProductById(static_cast<uint16_t>(id)), 1);
    EXPECT_EQ(SelectProductById(1), 1);
    EXPECT_EQ(SelectProductById(static_cast<uint16_t>(id + 1)), 0);
    ++entries;
    auto log = ReadErrorLog();
    ASSERT_EQ(log.size(), entries);
    EXPECT_EQ(log.back().code, std::to_string(c.code));
    EXPECT_EQ(log.back().query, "SELECT * FROM `Chip` WHERE `Product`=" + std::to_string(id + 1));
    ExpectAccessorsRefuse();
    // What row id + 1 would have read without its long column. Columns read before the failing one
    // must match it; the failing column and every later one keep row 1's values. Example: for the
    // Revision case, Description and Device hold the new row while Revision through Feature hold
    // the old.
    Row fresh = ValidRow(id + 1, "0x" + std::to_string(id + 1));
    bool before = true;
    for (const Case& other : cases) {
      if (&other == &c) before = false;
      const Row& expected = before ? fresh : old;
      EXPECT_STREQ(other.field, expected.at(other.column).c_str()) << other.column;
    }
    id += 2;
  }
  // Closed before the file is deleted.
  CloseProductDatabase();
  DeleteFileA(path.c_str());
}

// Loading the library opens the database beside it; unloading closes it.
class LibraryProductDatabase : public testing_support::LibraryTest {};

TEST_F(LibraryProductDatabase, AttachOpensAndDetachClosesTheDatabase) {
  // There is no OpenProductDatabase call here: attaching opened the database, and logged nothing.
  // After Detach, a selection logs code 2, the code a selection logs with no database open.
  EXPECT_EQ(SelectProductByDevice(0x5A12), 1);
  uint16_t family = 0;
  EXPECT_EQ(GetProductFamily(&family), 1);
  EXPECT_EQ(family, 8);
  Detach();
  ExpectAccessorsRefuse();
  EXPECT_EQ(SelectProductByDevice(0x5A12), 0);
  auto log = ReadErrorLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, "2");
}
