// Cell texts and filter conditions, checked against the expression compiler that evaluates
// them: every substituted text must come back out of the literal exactly as typed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/expr.h"
#include "grid/gridtext.h"

namespace quarvel::grid {
namespace {

using expr::FieldInfo;
using expr::FieldType;

// With an empty picture, strings keep their trailing blanks and numbers use the given count of
// decimals: 12.5 with 2 gives "12.50" and -3.0 with 0 gives "-3". Logicals become .T. or .F., and
// an empty Value gives an empty text.
TEST(CellText, EachTypeAsTheGridShowsIt) {
  EXPECT_EQ(cellText(std::string("abc   "), 0, ""), "abc   ");
  EXPECT_EQ(cellText(12.5, 2, ""), "12.50");
  EXPECT_EQ(cellText(-3.0, 0, ""), "-3");
  EXPECT_EQ(cellText(true, 0, ""), ".T.");
  EXPECT_EQ(cellText(false, 0, ""), ".F.");
  EXPECT_EQ(cellText(expr::dateFromText("07/01/2019"), 0, ""), "07/01/2019");
  EXPECT_EQ(cellText(expr::Value{}, 0, ""), "");
}

// The expected result is true only when a quoted placeholder is compared with $ against
// Upper(field), whatever the case or spacing. It is false when Upper wraps the placeholder, when
// the field stands on the left, when a name merely begins with Upper, and when the right side is
// missing.
TEST(FilterTemplate, ComparesAgainstUpperOnlyWhenTheFieldIsInCapitals) {
  struct Case {
    const char* filterTemplate;
    bool upper;
  };
  const std::vector<Case> cases = {
      {"'%' $ Upper(descrip)", true},
      {"'%' $ Upper(claveunidad)", true},
      {"'%'  $  upper ( name )", true},
      {"'5' $ clave .AND. '%' $ UPPER(descrip)", true},
      {"'%' $ descrip", false},
      {"'%' $ nombre", false},
      {"Upper( '%' ) $ Upper( descrip )", false},  // the default capitalises both itself
      {"Upper(descrip) $ '%'", false},
      {"'%' $ Uppercase", false},
      {"'%' $", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comparesAgainstUpper(c.filterTemplate), c.upper) << c.filterTemplate;
}

// Each picture position takes one source character. 9 and X copy it, ! copies it in capitals
// (accented letters too), and other characters such as '-' are inserted. Extra source characters
// are dropped, and the text ends once the source runs out. Numbers are rounded to the picture's
// decimals and right-aligned, so 12.345 in "999.99" gives " 12.35"; a number too wide for the
// picture gives all '*'.
TEST(CellText, PictureTakesOneCharacterPerPosition) {
  EXPECT_EQ(cellText(std::string("01010101"), 0, "99999999"), "01010101");
  EXPECT_EQ(cellText(std::string("0101010199"), 0, "99999999"), "01010101");
  EXPECT_EQ(cellText(std::string("ab"), 0, "!!-XX"), "AB-");
  EXPECT_EQ(cellText(std::string("ñandú"), 0, "!!!"), "ÑAN");
  EXPECT_EQ(cellText(std::string("1234"), 0, "99-99"), "12-34");
  EXPECT_EQ(cellText(12.345, 0, "999.99"), " 12.35");
  EXPECT_EQ(cellText(123456.0, 0, "999"), "***");
}

// Each \n, \r and \t becomes one blank, so "\r\n" becomes two blanks. Trailing blanks are dropped
// but leading ones kept, and the cut is counted in characters, so an accented letter or an emoji
// counts as one.
TEST(CellLine, OneLineWithoutTrailingBlanks) {
  EXPECT_EQ(cellLine("abc   ", 100), "abc");
  EXPECT_EQ(cellLine("  lead", 100), "  lead");
  EXPECT_EQ(cellLine("two\nlines\r\nand\ttab", 100), "two lines  and tab");
  EXPECT_EQ(cellLine("        ", 100), "");
  EXPECT_EQ(cellLine("abcdef", 3), "abc");
  EXPECT_EQ(cellLine("ñandú", 2), "ña");  // characters, not bytes
  EXPECT_EQ(cellLine("a😀b", 2), "a😀");
}

// The template depends on the type letter. C and M compare in capitals with $, N compares directly
// with =, D converts through CtoD, and L is true unless the text starts with N. Any other letter,
// or none, gives an empty template.
TEST(DefaultTemplate, ByFieldType) {
  EXPECT_EQ(defaultFilterTemplate("C", "descrip"), "Upper( '%' ) $ Upper( descrip )");
  EXPECT_EQ(defaultFilterTemplate("M", "nota"), "Upper( '%' ) $ Upper( nota )");
  EXPECT_EQ(defaultFilterTemplate("N", "qty"), "qty =  %");
  EXPECT_EQ(defaultFilterTemplate("D", "born"), "born =  CtoD( '%' )");
  EXPECT_EQ(defaultFilterTemplate("L", "ok"), "ok == ( Left( Upper( '%' ), 1 ) != 'N' )");
  EXPECT_EQ(defaultFilterTemplate("X", "other"), "");
  EXPECT_EQ(defaultFilterTemplate("", "other"), "");
}

// Every '%' in the template is replaced, and outside quotes the text goes in unchanged.
TEST(Substitute, PlainTextGoesInAsWritten) {
  EXPECT_EQ(substituteFilterText("'%' $ clave", "5010"), "'5010' $ clave");
  EXPECT_EQ(substituteFilterText("qty =  %", "-3.5"), "qty =  -3.5");
  // A '%' in the text is not searched again.
  EXPECT_EQ(substituteFilterText("'%' $ descrip", "50%"), "'50%' $ descrip");
  EXPECT_EQ(substituteFilterText("'%' $ a .AND. '%' $ b", "x"), "'x' $ a .AND. 'x' $ b");
}

// Each text, substituted into a quoted template, evaluates to exactly that text.
TEST(Substitute, QuotedPlaceholderKeepsEveryTextLiteral) {
  // Texts with both kinds of quote, doubled quotes, '%', '||', non-ASCII characters and padding,
  // each of which careless quoting would break or alter.
  const std::vector<std::string> texts = {"O'Brien", "1/2'",   "say \"hi\"", "both ' and \"",
                                          "''",      "'\"'\"", "%",          "||",
                                          "Ω ’ 😀",   "  pad ", "a'b\"c'd"};
  const std::vector<FieldInfo> none;
  expr::Dataset empty;
  for (const std::string& text : texts) {
    // The Upper-wrapped template is expected to evaluate to the capitalised text.
    for (const char* tmpl : {"'%'", "\"%\"", "Upper( '%' )"}) {
      const std::string e = substituteFilterText(tmpl, text);
      // With no fields and an empty dataset, the expression can only evaluate its literal, so the
      // result shows exactly what the quoting produced.
      auto c = expr::Compiled::compile(e, none);
      ASSERT_TRUE(c) << e;
      const expr::Value v = c->eval(empty, 0);
      // rfind from position 0 matches only a template that begins with "Upper".
      const std::string expected =
          std::string(tmpl).rfind("Upper", 0) == 0 ? expr::upper(text) : text;
      EXPECT_EQ(std::get<std::string>(v), expected) << e;
    }
  }
}

TEST(Substitute, ConditionsWithQuotesStayValid) {
  // The same quoting must also keep a condition valid when it refers to a real character field.
  const std::vector<FieldInfo> fields = {{"name", FieldType::Character, 10, 0}};
  for (const char* text : {"O'Brien", "a\"b", "x'y\"z"}) {
    EXPECT_TRUE(
        expr::isValidCondition(substituteFilterText("Upper( '%' ) $ Upper( name )", text), fields))
        << text;
    EXPECT_TRUE(expr::isValidCondition(substituteFilterText("'%' $ name", text), fields)) << text;
  }
}

// Only spaces, tabs, CR and LF count as blank.
TEST(FilterText, BlankMeansNoCondition) {
  EXPECT_TRUE(isBlankFilterText(""));
  EXPECT_TRUE(isBlankFilterText("  \t\r\n "));
  EXPECT_FALSE(isBlankFilterText(" a "));
  EXPECT_FALSE(isBlankFilterText("\xc2\xa0"));  // a no-break space is a character like others
}

struct NumberCase {
  const char* text;
  bool characters;
  bool number;
};

// characters: the text holds only digits, signs and points. number: those characters also form one
// number, with at most one leading sign, one point and at least one digit. Cases that fail the
// first check skip the rest, so their number flag (such as true for " 12") is never tested.
TEST(FilterText, NumericColumnText) {
  const NumberCase cases[] = {
      {"12", true, true},     {"-3.5", true, true}, {"+7", true, true},    {"1.", true, true},
      {".5", true, true},     {"-", true, false},   {"+", true, false},    {".", true, false},
      {"1.2.3", true, false}, {"--1", true, false}, {"1-", true, false},   {"1,5", false, false},
      {"abc", false, false},  {" 12", false, true}, {"1e3", false, false}, {"+-", true, false},
  };
  const std::vector<FieldInfo> fields = {{"qty", FieldType::Numeric, 8, 2}};
  for (const NumberCase& c : cases) {
    EXPECT_EQ(hasOnlyNumberCharacters(c.text), c.characters) << c.text;
    if (!c.characters) continue;
    EXPECT_EQ(isNumberText(c.text), c.number) << c.text;
    // What passes both checks is exactly what makes the numeric template a valid condition.
    EXPECT_EQ(expr::isValidCondition(substituteFilterText("qty =  %", c.text), fields), c.number)
        << c.text;
  }
}

}  // namespace
}  // namespace quarvel::grid
