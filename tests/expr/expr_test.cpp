/*
 * Tests the condition language that Compiled::compile builds from a text and a field list. In each
 * Case a text is paired with its expected truth over the five sample rows, checked row by row with
 * test() and in one pass with testAll(), and the two must agree. Other suites fill the filter
 * bar's templates with typed text, check eval() values and result types, make sure malformed or
 * mistyped texts are refused with a message, bound nesting depth, compare test() and testAll() on
 * random input, and check that quoteLiteral gives literals that evaluate back to their text.
 */
#include <gtest/gtest.h>

#include <random>

#include "expr/expr.h"
#include "fixture.h"

namespace quarvel::expr {
namespace {

using testing_data::fieldsOf;
using testing_data::sample;

// Expected truth per row of the sample table, as '0'/'1' for rows 0..4.
struct Case {
  std::string text;
  // One character per sample row, '1' where the condition holds, so "10000" means row 0 only.
  std::string rows;
};

// The condition text is printed, so a failing parameter is named by its text.
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.text;
}

std::string truthOf(const Compiled& c, const Dataset& d) {
  std::string s;
  // Row-by-row path: one call to test() per row, up to d.rows.
  for (size_t r = 0; r < d.rows; ++r) s += c.test(d, r) ? '1' : '0';
  return s;
}

std::string maskOf(const Compiled& c, const Dataset& d) {
  std::vector<uint8_t> mask;
  // One-pass path: testAll() fills one byte per row, and the tests compare it with truthOf so both
  // paths give the same answer.
  c.testAll(d, mask);
  std::string s;
  for (uint8_t m : mask) s += m ? '1' : '0';
  return s;
}

class Conditions : public testing::TestWithParam<Case> {};

TEST_P(Conditions, HoldForExactlyTheExpectedRows) {
  const Dataset d = sample();
  std::string error;
  const auto c = Compiled::compile(GetParam().text, fieldsOf(d), &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->resultType(), FieldType::Logical);
  EXPECT_EQ(c->text(), GetParam().text);
  EXPECT_EQ(truthOf(*c, d), GetParam().rows);
  EXPECT_EQ(maskOf(*c, d), GetParam().rows);
  // Every text that compiles to a Logical result must also pass isValidCondition.
  EXPECT_TRUE(isValidCondition(GetParam().text, fieldsOf(d)));
}

// `$` asks whether the left text occurs in the right one, and case counts: 'Cebolla' finds row 0
// but 'cebolla' finds nothing. Both quote kinds make literals. An empty needle holds on every row,
// and a test with constants only, like 'ABC' $ 'xxABCxx', gives one answer for all five rows.
INSTANTIATE_TEST_SUITE_P(
    Contains, Conditions,
    testing::Values(Case{"'Cebolla' $ descrip", "10000"}, Case{"'cebolla' $ descrip", "00000"},
                    Case{"\"Cebolla\" $ descrip", "10000"}, Case{"'' $ descrip", "11111"},
                    Case{"'' $ nota", "11111"}, Case{"'a' $ descrip", "11110"},
                    Case{"'añ' $ descrip", "01000"}, Case{"'Ω 😀' $ descrip", "00100"},
                    Case{"'\xc3(' $ descrip", "00001"}, Case{"'\xff' $ clave", "00001"},
                    Case{"'ABC' $ 'xxABCxx'", "11111"}, Case{"'ABC' $ 'xxAB Cxx'", "00000"},
                    Case{"clave $ '01010101 and more'", "10000"}, Case{"'5010' $ clave", "01000"},
                    Case{"'01' $ clave", "11000"}));

// Character fields are compared at their full width, so a needle may run into the padding
// blanks but not past the width; memo fields have no padding.
INSTANTIATE_TEST_SUITE_P(
    Padding, Conditions,
    testing::Values(Case{"'A  ' $ clave", "00100"}, Case{"'A       ' $ clave", "00100"},
                    Case{"'A        ' $ clave", "00000"}, Case{"'DEF ' $ clave", "00010"},
                    Case{"'       ' $ clave", "00100"}, Case{"'    ' $ clave", "01101"},
                    Case{"' ' $ clave", "01111"}, Case{"'chars ' $ descrip", "00000"},
                    Case{"'café  ' $ descrip", "00100"}, Case{"'y ' $ descrip", "00011"},
                    Case{"'fresca ' $ nota", "00000"}, Case{"' ' $ nota", "00010"},
                    Case{"'añejo' + '  ' $ descrip", "01000"}, Case{"clave == 'A       '", "00100"},
                    Case{"clave == 'A'", "00000"}, Case{"nota == 'x'", "00100"}));

// Function names ignore case and allow blanks inside the parentheses. Left counts characters. A
// count of zero or less gives '', 1.9 acts as 1, a count past the end returns the whole text, and
// a field may be the count (row 1's precio of 7 gives 'Ñandú a'). CtoD takes dd/mm/yyyy, ignores
// surrounding blanks, and turns impossible or unparsable text into the empty date. That empty date
// matches rows 1 and 4, whose alta is empty.
INSTANTIATE_TEST_SUITE_P(
    Functions, Conditions,
    testing::Values(
        Case{"'CEBOLLA' $ Upper(descrip)", "10000"}, Case{"'CEBOLLA' $ UPPER(descrip)", "10000"},
        Case{"'CEBOLLA' $ upper( DESCRIP )", "10000"},
        Case{"Upper('ñandú') $ Upper(descrip)", "01000"},
        Case{"'ÜBER Ω 😀 CAFÉ' $ Upper(descrip)", "00100"},
        Case{"'X\xc3(Y' $ Upper(descrip)", "00001"}, Case{"'NOTA' $ Upper(nota)", "00010"},
        Case{"'FRESCA ' $ Upper(nota)", "00000"}, Case{"'A  ' $ Upper(clave)", "00100"},
        Case{"'CEBOLLA' $ Upper(descrip + clave)", "10000"},
        Case{"Left(descrip, 3) == 'Ceb'", "10000"}, Case{"LEFT(descrip, 2) == 'Ñ' + 'a'", "01000"},
        Case{"Left(descrip, 7) == 'Über Ω '", "00100"},
        Case{"Left(descrip, 30) == descrip", "11111"}, Case{"Left(descrip, 0) == ''", "11111"},
        Case{"Left(descrip, -2) == ''", "11111"}, Case{"Left('abc', 1.9) == 'a'", "11111"},
        Case{"Left('añ😀x', 3) == 'añ😀'", "11111"},
        Case{"Left(descrip, precio) == 'Ñandú a'", "01000"},
        Case{"alta == CtoD('15/03/2020')", "10000"}, Case{"alta = ctod( ' 29/02/2020 ' )", "00100"},
        Case{"alta = CTOD('31/02/2020')", "01001"}, Case{"alta = CtoD('')", "01001"},
        Case{"alta = CtoD('garbage')", "01001"}, Case{"alta != CtoD('')", "10110"},
        Case{"alta = CtoD(Left('31/12/1999 extra', 10))", "00010"}));

// `=` on texts: the right text is a prefix of the left one; `==` is exact; `!=` negates `=`.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, Conditions,
    testing::Values(
        Case{"clave = 'ABC'", "00010"}, Case{"clave = ''", "11111"}, Case{"'AB' = 'ABC'", "00000"},
        Case{"'ABC' = 'AB'", "11111"}, Case{"clave = 'ABC DEF  '", "00000"},
        Case{"clave = 'ABC DEF '", "00010"}, Case{"clave == 'ABC DEF '", "00010"},
        Case{"clave == 'ABC DEF'", "00000"}, Case{"clave != 'ABC'", "11101"},
        Case{"clave != ''", "00000"}, Case{"'a' == 'a'", "11111"}, Case{"'a' == 'a '", "00000"},
        Case{"'a' != 'b'", "11111"}, Case{"precio = 12.5", "10000"}, Case{"precio == 7", "01000"},
        Case{"precio != 0", "11101"}, Case{"precio = -3.5", "00100"}, Case{"precio = +7", "01000"},
        Case{"precio = .5", "00001"}, Case{"precio = 12.", "00000"},
        Case{"precio + 1 = 13.5", "10000"}, Case{"precio + precio + 1 = 15", "01000"},
        Case{"1 + 2 == 3", "11111"}, Case{"activo == activo", "11111"},
        Case{"activo = ('a' = 'a')", "10100"}, Case{"activo != ('a' = 'b')", "10100"},
        Case{"activo", "10100"}, Case{"alta == alta", "11111"},
        Case{"clave + 'x' == 'A       x'", "00100"}, Case{"nota + nota == 'xx'", "00100"}));

// .AND. ignores case and binds looser than `$`, `=` and `==`, so 'A' $ clave .AND. activo needs
// both. Row 3 contains 'A' but is not activo, hence 00100 against 00110 for the bare `$`. No
// blanks are needed around .AND., and tabs and line breaks count as blanks.
INSTANTIATE_TEST_SUITE_P(AndAndGrouping, Conditions,
                         testing::Values(Case{"'A' $ clave .AND. activo", "00100"},
                                         Case{"'A' $ clave .and. activo", "00100"},
                                         Case{"'A' $ clave .And. activo .AND. precio = -3.5",
                                              "00100"},
                                         Case{"'a' $ descrip .AND. precio != 0", "11100"},
                                         Case{"('A' $ clave) .AND. (activo)", "00100"},
                                         Case{"((('A' $ clave)))", "00110"},
                                         Case{"precio=7.AND.activo==activo", "01000"},
                                         Case{"\t'A'\r\n$\nclave  .AND.activo ", "00100"},
                                         Case{"('a' = 'a') == activo", "10100"}));

// The default templates of the filter bar, with typed texts in place of '%'.
std::string substitute(std::string_view templ, std::string_view typed) {
  std::string out;
  // The typed text is copied in unquoted and not scanned again. A quote in it, as in "it's",
  // closes the literal early and makes the text invalid, while a typed '%' such as "50%" stays a
  // plain character.
  for (char c : templ) {
    if (c == '%') {
      out += typed;
    } else {
      out += c;
    }
  }
  return out;
}

struct TemplateCase {
  std::string templ;
  std::string typed;
  // Rows uses the same '0'/'1' form as Case.
  std::string rows;  // empty: the finished text is not valid
};

std::ostream& operator<<(std::ostream& os, const TemplateCase& c) {
  return os << c.templ << " <- " << c.typed;
}

class Templates : public testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, MatchTheTypedText) {
  const Dataset d = sample();
  const std::string text = substitute(GetParam().templ, GetParam().typed);
  const auto c = Compiled::compile(text, fieldsOf(d));
  if (GetParam().rows.empty()) {
    EXPECT_FALSE(c) << text;
    EXPECT_FALSE(isValidCondition(text, fieldsOf(d)));
    return;
  }
  ASSERT_TRUE(c) << text;
  EXPECT_EQ(truthOf(*c, d), GetParam().rows) << text;
  EXPECT_EQ(maskOf(*c, d), GetParam().rows) << text;
}

// Text template: both sides are upper-cased, so any casing of the typed text finds the same rows.
const char* const kText = "Upper( '%' ) $ Upper( descrip )";
const char* const kMemo = "Upper( '%' ) $ Upper( nota )";
// Numbers compare exactly, so "12" matches nothing while "12.5" matches row 0. A comma is not a
// decimal mark, so "1,5" is invalid, and so are a bare sign or a bare '.'.
const char* const kNumber = "precio =  %";
// The typed date must be dd/mm/yyyy. "15/3/2020" and impossible dates give the empty date, which
// matches the rows whose alta is empty.
const char* const kDate = "alta =  CtoD( '%' )";
// The typed text counts as false only when its first character, upper-cased, is 'N'. So "n" and
// "no" pick rows where activo is false, while " n" starts with a blank and counts as true.
const char* const kLogical = "activo == ( Left( Upper( '%' ), 1 ) != 'N' )";

INSTANTIATE_TEST_SUITE_P(
    Defaults, Templates,
    testing::Values(TemplateCase{kText, "cebolla", "10000"},
                    TemplateCase{kText, "CeBoLLa", "10000"}, TemplateCase{kText, "ñandú", "01000"},
                    TemplateCase{kText, "CAFÉ", "00100"}, TemplateCase{kText, "café  ", "00100"},
                    TemplateCase{kText, "ω 😀", "00100"}, TemplateCase{kText, "50%", "00000"},
                    TemplateCase{kText, "a", "11110"}, TemplateCase{kText, "it's", ""},
                    TemplateCase{kMemo, "NOTA", "00010"}, TemplateCase{kMemo, "x", "00100"},
                    TemplateCase{kNumber, "12.5", "10000"}, TemplateCase{kNumber, "12", "00000"},
                    TemplateCase{kNumber, "+7", "01000"}, TemplateCase{kNumber, "-3.5", "00100"},
                    TemplateCase{kNumber, "0", "00010"}, TemplateCase{kNumber, "1,5", ""},
                    TemplateCase{kNumber, "abc", ""}, TemplateCase{kNumber, "-", ""},
                    TemplateCase{kNumber, "1.2.3", ""}, TemplateCase{kNumber, ".", ""},
                    TemplateCase{kNumber, "+-1", ""}, TemplateCase{kDate, "15/03/2020", "10000"},
                    TemplateCase{kDate, "29/02/2020", "00100"},
                    TemplateCase{kDate, "31/02/2020", "01001"},
                    TemplateCase{kDate, "garbage", "01001"},
                    TemplateCase{kDate, "15/3/2020", "01001"}, TemplateCase{kLogical, "N", "01011"},
                    TemplateCase{kLogical, "no", "01011"}, TemplateCase{kLogical, "n", "01011"},
                    TemplateCase{kLogical, "S", "10100"}, TemplateCase{kLogical, "si", "10100"},
                    TemplateCase{kLogical, "x", "10100"}, TemplateCase{kLogical, "ñ", "10100"},
                    TemplateCase{kLogical, " n", "10100"}));

INSTANTIATE_TEST_SUITE_P(Products, Templates,
                         testing::Values(TemplateCase{"'%' $ clave", "5010", "01000"},
                                         TemplateCase{"'%' $ clave", "0101", "10000"},
                                         TemplateCase{"'%' $ clave", "a", "00001"},
                                         TemplateCase{"'%' $ Upper(descrip)", "CEBOLLA", "10000"},
                                         TemplateCase{"'%' $ Upper(descrip)", "cebolla", "00000"},
                                         TemplateCase{"'%' $ descrip", "50%", "00000"},
                                         TemplateCase{"'%' $ clave .AND. '%' $ Upper(descrip)", "A",
                                                      "00110"}));

// Row 0's clave is changed so that it alone holds both '5010' and CEBOLLA, while row 1 holds only
// '5010'. invalidate() makes the column drop cached text built from the old value.
TEST(Templates, ComposedProductFilterNeedsBothConditions) {
  Dataset d = sample();
  d.columns[0].text[0] = "50101500";
  d.columns[0].invalidate();
  const auto c = Compiled::compile("'5010' $ clave .AND. 'CEBOLLA' $ Upper(descrip)", fieldsOf(d));
  ASSERT_TRUE(c);
  EXPECT_EQ(truthOf(*c, d), "10000");
  EXPECT_EQ(maskOf(*c, d), "10000");
}

// eval() returns a Value of the expression's type. Character results keep the padding of the
// fields they come from: Upper(descrip) in row 1 is 11 characters plus 9 blanks, which makes 20.
// Memo results have no padding.
TEST(Eval, GivesValuesOfEveryType) {
  const Dataset d = sample();
  auto eval = [&](std::string_view text, size_t row) {
    std::string error;
    const auto c = Compiled::compile(text, fieldsOf(d), &error);
    EXPECT_TRUE(c) << text << ": " << error;
    return c ? c->eval(d, row) : Value{};
  };
  EXPECT_EQ(std::get<std::string>(eval("clave", 1)), "5010    ");
  EXPECT_EQ(std::get<std::string>(eval("Upper(descrip)", 1)), "ÑANDÚ AÑEJO         ");
  EXPECT_EQ(std::get<std::string>(eval("nota", 0)), "fresca");
  EXPECT_EQ(std::get<std::string>(eval("Upper(nota)", 0)), "FRESCA");
  // Joining keeps clave's padding, so row 2's "A" arrives as 8 characters after 'Áx'.
  EXPECT_EQ(std::get<std::string>(eval("Upper('á') + 'x' + clave", 2)), "ÁxA       ");
  EXPECT_EQ(std::get<std::string>(eval("Left(Upper(descrip), 5)", 2)), "ÜBER ");
  EXPECT_EQ(std::get<double>(eval("precio + 0.25", 0)), 12.75);
  EXPECT_EQ(std::get<double>(eval("-3", 0)), -3);
  EXPECT_EQ(std::get<Date>(eval("alta", 2)).ymd, 20200229);
  EXPECT_EQ(std::get<Date>(eval("CtoD('01/02/2003')", 0)).ymd, 20030201);
  // Day 32 does not exist, so CtoD gives the empty date instead of failing to compile.
  EXPECT_TRUE(std::get<Date>(eval("CtoD('32/01/2003')", 0)).empty());
  EXPECT_EQ(std::get<bool>(eval("activo", 0)), true);
}

// Expressions of other types compile and report their type, but they are not conditions.
// isValidCondition refuses them, and test() and testAll() give false for every row.
TEST(Eval, ResultTypesAndConditions) {
  const Dataset d = sample();
  const auto f = fieldsOf(d);
  EXPECT_EQ(Compiled::compile("clave", f)->resultType(), FieldType::Character);
  EXPECT_EQ(Compiled::compile("nota", f)->resultType(), FieldType::Character);
  EXPECT_EQ(Compiled::compile("precio + 1", f)->resultType(), FieldType::Numeric);
  EXPECT_EQ(Compiled::compile("CtoD('')", f)->resultType(), FieldType::Date);
  EXPECT_FALSE(isValidCondition("clave", f));
  EXPECT_FALSE(isValidCondition("precio + 1", f));
  const auto notCondition = Compiled::compile("clave", f);
  EXPECT_FALSE(notCondition->test(d, 0));
  EXPECT_EQ(maskOf(*notCondition, d), "00000");
}

// A compiled condition reads only datasets whose columns fit the fields it was compiled for. A
// dataset without columns, or one whose activo column changed type, gives false on every row, and
// eval gives monostate.
TEST(Eval, ATableThatDoesNotFitTheFieldsIsNeverRead) {
  const Dataset d = sample();
  const auto c = Compiled::compile("'A' $ clave .AND. activo", fieldsOf(d));
  ASSERT_TRUE(c);
  Dataset empty;
  empty.rows = 3;
  EXPECT_EQ(maskOf(*c, empty), "000");
  EXPECT_FALSE(c->test(empty, 0));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(c->eval(empty, 0)));

  Dataset wrongType = sample();
  wrongType.columns[5].info.type = FieldType::Numeric;
  EXPECT_EQ(maskOf(*c, wrongType), "00000");

  Dataset shortColumns = sample();
  shortColumns.rows = 7;  // more rows than the columns hold: the missing ones are empty
  // With rows = 7 and columns of 3 values, rows 3 to 6 read as empty values, so the condition
  // still holds only on row 2.
  EXPECT_EQ(maskOf(*c, shortColumns), "0010000");
  EXPECT_FALSE(c->test(shortColumns, 6));
}

class Invalid : public testing::TestWithParam<std::string> {};

// A refusal must come with a message, and isValidCondition must agree with compile.
TEST_P(Invalid, IsRefusedWithAReason) {
  const auto f = fieldsOf(sample());
  std::string error;
  EXPECT_FALSE(Compiled::compile(GetParam(), f, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(isValidCondition(GetParam(), f));
}

// Among the refused texts: only .AND. exists (no .OR., .NOT., `!`, `<>` or `>`), a minus followed
// by a blank is not a number, `+` does not take dates or logicals, and mixed types do not compare.
// Texts built with an explicit length keep their zero bytes inside.
INSTANTIATE_TEST_SUITE_P(
    Texts, Invalid,
    testing::Values("", "   ", "clave $", "$ clave", "'abc", "\"abc", "'abc\" $ clave",
                    "(clave = 'a'", "clave = 'a')", "()", "((clave == clave)", "nofield $ 'a'",
                    "Foo('a')", "Upper", "Upper()", "Upper('a', 'b')", "Upper(1)", "Left('a')",
                    "Left('a', 'b')", "Left(1, 1)", "CtoD(1)", "CtoD()", "1 $ 'a'", "'a' $ 1",
                    "activo $ clave", "precio = 'a'", "precio == alta", "precio + 'a'", "'a' + 1",
                    "alta + 1", "activo + activo", "clave - 'a'", "- 1 = precio", "precio = - 1",
                    "precio = 1..2", "precio = 1.2.3", "precio = 1,5", "precio 1", "clave clave",
                    "'a' 'b'", "'a' $ clave .AND.", ".AND. activo", "activo .AND. clave",
                    "activo .OR. activo", ".NOT. activo", "activo .AND activo", "!activo",
                    "'a' ! 'b'", "'a' <> 'b'", "'a' = = 'b'", "precio > 1", "#", "clave[1]",
                    "'a' $ clave;", "Upper('a' $ clave)", "Left('a', 1,)", ",",
                    std::string("'a' $ clave\0", 12), std::string("'a\0' $ cl\0ave", 13),
                    "\xff\xfe", "\xc3\xa1 $ clave", "clave = 'a' =="));

TEST(Invalid, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  const auto f = fieldsOf(sample());
  EXPECT_FALSE(Compiled::compile(std::string(10000, '('), f));
  EXPECT_FALSE(Compiled::compile(std::string(10000, '(') + "activo" + std::string(10000, ')'), f));
  // Nesting has a limit: 300 nested pairs of parentheses are refused, while 100 compile, as the
  // last check shows.
  EXPECT_FALSE(Compiled::compile(std::string(300, '(') + "activo" + std::string(300, ')'), f));
  EXPECT_FALSE(Compiled::compile("Upper(" + std::string(5000, '(') + "'a'", f));
  std::string chain = "activo";
  for (int i = 0; i < 3000; ++i) chain += " == activo";
  // A chain of 3000 `==` comparisons is refused too, even though each comparison on its own is
  // well typed.
  EXPECT_FALSE(Compiled::compile(chain, f));

  EXPECT_TRUE(Compiled::compile(std::string(100, '(') + "activo" + std::string(100, ')'), f));
}

TEST(Invalid, LongTextsAreHandled) {
  const Dataset d = sample();
  const auto f = fieldsOf(d);
  // Long but well formed: fine. Long chains of + and .AND. stay flat.
  const auto longLiteral = Compiled::compile("'" + std::string(10000, 'x') + "' $ clave", f);
  ASSERT_TRUE(longLiteral);
  // The 10000-character needle is longer than clave's 8 characters, so no row matches.
  EXPECT_EQ(maskOf(*longLiteral, d), "00000");
  std::string sum = "'a' $ clave";
  for (int i = 0; i < 1000; ++i) sum += " .AND. 'A' + 'x' + '' $ 'Ax'";
  EXPECT_TRUE(Compiled::compile(sum, f));
  // Long and malformed: refused.
  EXPECT_FALSE(Compiled::compile("'" + std::string(254, 'x'), f));
  EXPECT_FALSE(Compiled::compile(std::string(255, ')'), f));
  EXPECT_FALSE(Compiled::compile(std::string(10000, '\''), f));  // 5000 literals in a row
}

// With a fixed seed the 20000 inputs are the same on every run. Texts that fail to compile or give
// a non-Logical result are skipped, and the rest must give the same truth by row and in one pass.
TEST(Invalid, RandomBytesNeverCrashAndValidResultsAgreeRowByRow) {
  const Dataset d = sample();
  const auto f = fieldsOf(d);
  const std::vector<std::string> pieces = {"'",
                                           "\"",
                                           "(",
                                           ")",
                                           ",",
                                           "$",
                                           "=",
                                           "==",
                                           "!=",
                                           "+",
                                           "-",
                                           ".",
                                           ".AND.",
                                           " ",
                                           "clave",
                                           "descrip",
                                           "nota",
                                           "precio",
                                           "alta",
                                           "activo",
                                           "Upper",
                                           "CtoD",
                                           "Left",
                                           "'A'",
                                           "'a '",
                                           "1",
                                           "-2.5",
                                           "\xc3",
                                           "\xff",
                                           "ñ",
                                           "😀",
                                           "\t",
                                           std::string(1, '\0'),
                                           "'15/03/2020'",
                                           "x",
                                           "'a' $ descrip",
                                           " .AND. ",
                                           "activo",
                                           "precio = 7",
                                           "Upper(clave)",
                                           "Left(nota, 2)"};
  std::mt19937 rng(12345);
  int valid = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Each generated text joins 0 to 11 random pieces, so some come out empty.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    if (i % 10 == 0) {  // plain random bytes now and then
      text.clear();
      for (int k = 0; k < static_cast<int>(rng() % 40); ++k) text += static_cast<char>(rng());
    }
    const auto c = Compiled::compile(text, f);
    if (!c) continue;
    // Only conditions are compared, because non-Logical results are false on every row by both
    // paths.
    if (c->resultType() != FieldType::Logical) continue;
    ++valid;
    EXPECT_EQ(maskOf(*c, d), truthOf(*c, d)) << text;
  }
  EXPECT_GT(valid, 100);  // the generator does reach valid conditions
}

struct QuoteCase {
  std::string text;
  std::string literal;  // the expected form
};

class Quote : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, EvaluatesBackToTheText) {
  // quoteLiteral uses the quote kind the text does not contain. A text holding both kinds is split
  // into pieces joined with `+`, each piece ending before a quote its own delimiter cannot hold.
  // For example, it's "x" becomes 'it' + "'s " + '"x"'.
  const std::string literal = quoteLiteral(GetParam().text);
  EXPECT_EQ(literal, GetParam().literal);
  const Dataset d = sample();
  std::string error;
  const auto c = Compiled::compile(literal, fieldsOf(d), &error);
  ASSERT_TRUE(c) << literal << ": " << error;
  EXPECT_EQ(std::get<std::string>(c->eval(d, 0)), GetParam().text);
  const auto inTemplate = Compiled::compile(literal + " $ " + literal, fieldsOf(d));
  ASSERT_TRUE(inTemplate);
  // Using the literal as both needle and text checks that it also works inside a larger condition,
  // where it must hold on row 0.
  EXPECT_TRUE(inTemplate->test(d, 0));
}

INSTANTIATE_TEST_SUITE_P(Texts, Quote,
                         testing::Values(QuoteCase{"", "''"}, QuoteCase{"abc", "'abc'"},
                                         QuoteCase{"%", "'%'"}, QuoteCase{"||", "'||'"},
                                         QuoteCase{"50% off", "'50% off'"},
                                         QuoteCase{"it's", "\"it's\""}, QuoteCase{"'", "\"'\""},
                                         QuoteCase{"say \"hi\"", "'say \"hi\"'"},
                                         QuoteCase{"it's \"x\"", "'it' + \"'s \" + '\"x\"'"},
                                         QuoteCase{"'\"", "\"'\" + '\"'"},
                                         QuoteCase{"\"'", "'\"' + \"'\""},
                                         QuoteCase{"'\"'\"", "\"'\" + '\"' + \"'\" + '\"'"},
                                         QuoteCase{"ñ'😀\"Ω", "'ñ' + \"'😀\" + '\"Ω'"}));

}  // namespace
}  // namespace quarvel::expr
