// The CSV reader of the catalog sources: quoting, line ends, encodings, damaged input.

#include "catalog/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace quarvel::catalog {
namespace {

using Records = std::vector<CsvRecord>;

// One table row: a test name, the input text, and the records splitCsv must give for it.
struct SplitCase {
  const char* name;
  std::string text;
  Records expected;
};

class SplitCsv : public ::testing::TestWithParam<SplitCase> {};

// Compares the whole list, so the number of records and every value in each must match.
TEST_P(SplitCsv, GivesTheRecords) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(splitCsv(c.text), c.expected);
}

// The cases fix the rules: CR LF or LF ends a record while a lone CR is text, quotes keep commas
// and line breaks inside a value, a doubled quote gives one, text after a closing quote is
// appended, values are never trimmed, lines with no characters give no record, and an unclosed
// quote takes the rest of the input. Each case name becomes the test name, so names must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCsv,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"CrLf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        SplitCase{"Lf", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        SplitCase{"NoFinalLineEnd", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        SplitCase{"LoneCrIsText", "a\rb,c\r\n", {{"a\rb", "c"}}},
        SplitCase{"QuotedComma",
                  "01010101,\"Cebolla, blanca\",Opcional\r\n",
                  {{"01010101", "Cebolla, blanca", "Opcional"}}},
        SplitCase{"DoubledQuoteIsOneQuote",
                  "1,\"Tubo de 3\"\" pulgadas\"\r\n",
                  {{"1", "Tubo de 3\" pulgadas"}}},
        SplitCase{"OnlyAQuote", "\"\"\"\"\n", {{"\""}}},
        SplitCase{"LineBreaksInsideQuotes",
                  "E48,\"Unidad de\nservicio\r\nfin\",x\r\nH87,Pieza\r\n",
                  {{"E48", "Unidad de\nservicio\r\nfin", "x"}, {"H87", "Pieza"}}},
        SplitCase{"StrayQuoteInUnquotedValue", "a,12\" tubo,b\n", {{"a", "12\" tubo", "b"}}},
        SplitCase{"TextAfterClosingQuote", "\"ab\"cd,e\n", {{"abcd", "e"}}},
        SplitCase{"SingleAndBackQuotesAreText", "'a,b',`c`\n", {{"'a", "b'", "`c`"}}},
        SplitCase{"NotTrimmed", " a , b \n", {{" a ", " b "}}},
        SplitCase{"TabsStay", "a\tb,\t\n", {{"a\tb", "\t"}}},
        SplitCase{"EmptyValues", ",,\n", {{"", "", ""}}},
        SplitCase{"TrailingComma", "a,\n", {{"a", ""}}},
        SplitCase{"EmptyQuotedValueIsARecord", "\"\"\r\n", {{""}}},
        SplitCase{"BlankLinesAreNoRecords", "\r\na\r\n\r\n\nb\n\r\n", {{"a"}, {"b"}}},
        SplitCase{"SpaceLineIsARecord", " \n", {{" "}}},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "a,\"b,c\r\nd,e\r\n", {{"a", "b,c\r\nd,e\r\n"}}},
        SplitCase{"UnclosedQuoteEmpty", "a,\"", {{"a", ""}}},
        SplitCase{"DifferentLengths", "a\nb,c,d\n", {{"a"}, {"b", "c", "d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// 2500 characters with a blank every seventh place: the record must stay whole, blanks included,
// and the next line must still be a record of its own.
TEST(SplitCsv, LongLineStaysOneRecord) {
  std::string longValue(2500, 'x');
  for (size_t i = 0; i < longValue.size(); i += 7) longValue[i] = ' ';
  const Records got = splitCsv("k," + longValue + ",z\r\nnext\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (CsvRecord{"k", longValue, "z"}));
  EXPECT_EQ(got[1], (CsvRecord{"next"}));
}

// Valid UTF-8 needs complete sequences with proper continuation bytes, the shortest form, no
// surrogate and no code point above U+10FFFF; the false cases break one rule each.
TEST(Utf8, ValidityTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Vis\xC3\xB3n", true},       // ó
      {"\xE2\x84\xA6", true},       // ohm sign
      {"\xF0\x9F\x98\x80", true},   // 4-byte
      {"Vis\xF3n", false},          // Windows-1252 ó
      {"\xC3", false},              // cut short
      {"\xE2\x84", false},          // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xC3\x28", false},          // bad continuation
  };
  // Streaming c.bytes names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// Bytes 0x80 to 0x9F become typographic characters, except the five undefined ones, which pass
// through as the C1 control characters of the same value.
TEST(Windows1252, ConvertsEveryByte) {
  EXPECT_EQ(windows1252ToUtf8("Vis\xF3n \xD1"
                              "and\xFA"),
            "Visón Ñandú");
  EXPECT_EQ(windows1252ToUtf8("\x93x\x94 \x80 \x96 \x99"), "“x” € – ™");
  EXPECT_EQ(windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
  // All 256 bytes in order: the result must be valid UTF-8, and its first 128 bytes, the ASCII
  // range, must come out unchanged.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = windows1252ToUtf8(all);
  EXPECT_TRUE(isValidUtf8(utf8));
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
}

// A leading byte order mark and a single 0x1A as the very last byte are dropped; input that is not
// valid UTF-8 is read as Windows-1252, so 0xF3 becomes ó.
TEST(DecodeCsvBytes, MarksAndEncodings) {
  EXPECT_EQ(decodeCsvBytes("\xEF\xBB\xBF"
                           "a,b\r\n"),
            "a,b\r\n");
  EXPECT_EQ(decodeCsvBytes("a,b\r\n\x1A"), "a,b\r\n");
  EXPECT_EQ(decodeCsvBytes("a\x1A"
                           "b"),
            "a\x1A"
            "b");  // only at the very end
  EXPECT_EQ(decodeCsvBytes("\xEF\xBB\xBF"
                           "Vis\xC3\xB3n\x1A"),
            "Visón");
  EXPECT_EQ(decodeCsvBytes("Vis\xF3n\x1A"), "Visón");
  EXPECT_EQ(decodeCsvBytes(""), "");
  EXPECT_EQ(decodeCsvBytes("\x1A"), "");
}

// Decoding happens before splitting, so the quoted comma stays within the third value and 0x93 and
// 0x94 become curly quotes.
TEST(ReadCsv, WindowsExportLoadsWithItsAccents) {
  const Records got = readCsv(
      "10101504,Vis\xF3n,\"Cig\xFC"
      "e\xF1"
      "a, \x93grande\x94\"\r\n\x1A");
  EXPECT_EQ(got, (Records{{"10101504", "Visón", "Cigüeña, “grande”"}}));
}

// The mark is removed before splitting, so the opening quote of "clave" is seen as a quote and
// dropped.
TEST(ReadCsv, ByteOrderMarkIsNotPartOfTheFirstValue) {
  EXPECT_EQ(readCsv("\xEF\xBB\xBF\"clave\",nombre\r\n"), (Records{{"clave", "nombre"}}));
}

// Random bytes made of the characters that matter to the reader: it must neither crash nor
// read out of bounds (the sanitizer build checks the latter), and the values it gives back
// hold every non-quote character of the input at most once.
TEST(ReadCsv, SurvivesArbitraryBytes) {
  // Quote, comma, line ends, a letter, a blank, the end-of-file byte, the byte order mark bytes
  // and a UTF-8 lead byte: each takes part in decoding or splitting.
  const char alphabet[] = {'"', ',', '\r', '\n', 'a', ' ', '\x1A', '\xEF', '\xBB', '\xBF', '\xC3'};
  // A fixed seed, so every run tries the same 2000 inputs and a failure repeats.
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    // Lengths from 0 to 39 bytes.
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) bytes += alphabet[random() % sizeof alphabet];
    const Records records = readCsv(bytes);
    // Only 'a' is counted: decoding keeps ASCII bytes and splitting neither drops nor repeats
    // them, so the totals must match exactly; streaming bytes prints the failing input.
    size_t as = 0;
    for (const CsvRecord& r : records)
      for (const std::string& v : r) as += std::count(v.begin(), v.end(), 'a');
    EXPECT_EQ(as, static_cast<size_t>(std::count(bytes.begin(), bytes.end(), 'a'))) << bytes;
  }
}

// The strict reader: records and the places of their values, or the first fault and its
// place.
struct StrictCase {
  const char* name;
  std::string bytes;
  Records expected;
  // One place per value, in the same shape as expected.
  std::vector<std::vector<CsvPlace>> places;  // of the expected records' values
  std::string error;                          // start of the message when the input is refused
  // Line and column, both counted from 1, where the fault is reported; compared only when error is
  // set.
  CsvPlace errorAt{};
};

class ReadCsvStrict : public ::testing::TestWithParam<StrictCase> {};

// Sound input must give no error plus the expected records and places; refused input must give an
// error starting with the expected text, at the expected place, and no records.
TEST_P(ReadCsvStrict, ReadsOrRefuses) {
  const StrictCase& c = GetParam();
  const CheckedCsv got = readCsvStrict(c.bytes);
  if (c.error.empty()) {
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.records, c.expected);
    EXPECT_EQ(got.places, c.places);
  } else {
    EXPECT_TRUE(got.error.starts_with(c.error)) << got.error;
    EXPECT_EQ(got.errorAt, c.errorAt);
    EXPECT_TRUE(got.records.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCsvStrict,
    ::testing::Values(
        StrictCase{"Empty", "", {}, {}, "", {}},
        StrictCase{"PlacesCountCharacters",
                   "\xEF\xBB\xBF\xC3\xA1rbol,b\r\n\r\nc,\"d,e\"\n",
                   {{"árbol", "b"}, {"c", "d,e"}},
                   {{{1, 1}, {1, 7}}, {{3, 1}, {3, 3}}},
                   "",
                   {}},
        StrictCase{"LineBreakInQuotesMovesTheLine",
                   "E48,\"Unidad de\nservicio\",x\r\nH87,Pieza\r\n",
                   {{"E48", "Unidad de\nservicio", "x"}, {"H87", "Pieza"}},
                   {{{1, 1}, {1, 5}, {2, 11}}, {{3, 1}, {3, 5}}},
                   "",
                   {}},
        StrictCase{"DoubledQuoteAndTrailingComma",
                   "\"3\"\" tubo\",\n",
                   {{"3\" tubo", ""}},
                   {{{1, 1}, {1, 12}}},
                   "",
                   {}},
        StrictCase{"WholeFileWindows1252",
                   "Vis\xF3n,\x93x\x94\r\n\x1A",
                   {{"Visón", "“x”"}},
                   {{{1, 1}, {1, 7}}},
                   "",
                   {}},
        StrictCase{"Windows1252ByteInUtf8File",
                   "\xC3\xA1,b\r\nVis\xF3n\r\n",
                   {},
                   {},
                   "invalid UTF-8 (byte 0xF3)",
                   CsvPlace{2, 4}},
        StrictCase{"Windows1252ByteAfterByteOrderMark",
                   "\xEF\xBB\xBFVis\xF3n\r\n",
                   {},
                   {},
                   "invalid UTF-8 (byte 0xF3)",
                   CsvPlace{1, 4}},
        StrictCase{"UndefinedWindows1252Byte",
                   "a\r\nVis\xF3n\x81\r\n",
                   {},
                   {},
                   "byte 0x81 is neither",
                   CsvPlace{2, 6}},
        StrictCase{"QuoteNeverClosed",
                   "a,b\r\nc,\"d,e\r\n",
                   {},
                   {},
                   "unbalanced double quote: the quoted value that starts here is never closed",
                   CsvPlace{2, 3}},
        StrictCase{"TextAfterClosingQuote",
                   "a,\"b\r\nc,\"d\r\n",
                   {},
                   {},
                   "unbalanced double quote: the quoted value that starts here closes at line 2, "
                   "column 3",
                   CsvPlace{1, 3}},
        StrictCase{"QuoteInsideUnquotedValue",
                   "a,12\" tubo\r\n",
                   {},
                   {},
                   "unbalanced double quote inside a value",
                   CsvPlace{1, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// On well-formed input both readers must give the same records, so the strict reader adds checks
// and places without changing what is read.
TEST(ReadCsvStrict, AgreesWithTheLenientReaderOnSoundInput) {
  const std::string sound =
      "\xEF\xBB\xBF"
      "clave,descripcion\r\n01010101,\"Cebolla, blanca\"\r\nE48,\"Unidad de\nservicio\"\r\n"
      "x,\"\"\"\"\r\n,\r\n";
  const CheckedCsv strict = readCsvStrict(sound);
  EXPECT_EQ(strict.error, "");
  EXPECT_EQ(strict.records, readCsv(sound));
}

TEST(ReadFileBytes, ReadsFilesAndRefusesTheRest) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("quarvel_csv_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  // Six bytes with a NUL in the middle, built with an explicit length, so the read must keep every
  // byte, NUL and trailing 0x1A included.
  const std::string content("a\0b\r\n\x1A", 6);
  std::ofstream(dir / "f.csv", std::ios::binary) << content;
  std::string got;
  EXPECT_TRUE(readFileBytes((dir / "f.csv").string(), got));
  EXPECT_EQ(got, content);
  // A missing file gives false and leaves the output empty, although it held the previous content.
  EXPECT_FALSE(readFileBytes((dir / "missing.csv").string(), got));
  EXPECT_TRUE(got.empty());
  // A folder is refused like a missing file.
  EXPECT_FALSE(readFileBytes(dir.string(), got));  // a folder
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarvel::catalog
