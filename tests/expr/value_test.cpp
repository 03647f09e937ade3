/*
 * Checks the value helpers: dd/mm/yyyy dates read into a Date and written back, Gregorian
 * validity, upper and lower case mapping over UTF-8, and code-point counting and truncation.
 * Table-driven suites pair each input with its expected result, and a ymd of 0 stands for text
 * that is rejected.
 */
#include <gtest/gtest.h>

#include "expr/value.h"

namespace quarvel::expr {
namespace {

struct DateCase {
  std::string text;
  int32_t ymd;
};

class DateFromText : public testing::TestWithParam<DateCase> {};

// A failing case prints the input in quotes so surrounding whitespace can be seen.
TEST_P(DateFromText, ReadsOnlyRealDaysInDdMmYyyy) {
  EXPECT_EQ(dateFromText(GetParam().text).ymd, GetParam().ymd) << '"' << GetParam().text << '"';
}

// Only two-digit day, two-digit month and four-digit year joined by slashes are accepted. Outer
// whitespace is trimmed, while any other byte, including an embedded NUL, rejects the text. ymd
// packs year*10000 + month*100 + day, so 01/01/0001 gives 10000 + 100 + 1 = 10101.
INSTANTIATE_TEST_SUITE_P(
    Texts, DateFromText,
    testing::Values(DateCase{"15/03/2020", 20200315}, DateCase{"01/01/0001", 10101},
                    DateCase{"31/12/9999", 99991231}, DateCase{"  15/03/2020\t", 20200315},
                    DateCase{"29/02/2020", 20200229}, DateCase{"29/02/2000", 20000229},
                    DateCase{"29/02/2019", 0}, DateCase{"29/02/1900", 0}, DateCase{"31/02/2020", 0},
                    DateCase{"31/04/2020", 0}, DateCase{"00/01/2020", 0}, DateCase{"15/13/2020", 0},
                    DateCase{"15/00/2020", 0}, DateCase{"15/03/0000", 0}, DateCase{"", 0},
                    DateCase{"  /  /    ", 0}, DateCase{"garbage", 0}, DateCase{"1/3/2020", 0},
                    DateCase{"15-03-2020", 0}, DateCase{"2020/03/15", 0},
                    DateCase{"15/03/20201", 0}, DateCase{"15/03/202", 0},
                    DateCase{"15/03/2020x", 0}, DateCase{"15 /03/2020", 0},
                    DateCase{"+5/03/2020", 0}, DateCase{std::string("15/03/2020\0", 11), 0}));

// The empty Date writes as a blank mask of spaces and slashes, and reading that mask back gives
// the empty date.
TEST(DateText, WritesDayMonthYearAndBlanksForTheEmptyDate) {
  EXPECT_EQ(dateToText(Date{20200305}), "05/03/2020");
  EXPECT_EQ(dateToText(Date{10101}), "01/01/0001");
  EXPECT_EQ(dateToText(Date{}), "  /  /    ");
  EXPECT_TRUE(dateFromText(dateToText(Date{})).empty());
  EXPECT_EQ(dateFromText(dateToText(Date{19991231})).ymd, 19991231);
}

// Leap years follow the century rule: 2100 is divisible by 100 but not 400, so it has no Feb 29,
// while 2400 does. Year 0 is invalid.
TEST(DateText, ValidDatesFollowTheGregorianCalendar) {
  EXPECT_TRUE(isValidDate(2024, 2, 29));
  EXPECT_FALSE(isValidDate(2023, 2, 29));
  EXPECT_FALSE(isValidDate(2100, 2, 29));
  EXPECT_TRUE(isValidDate(2400, 2, 29));
  EXPECT_TRUE(isValidDate(2020, 12, 31));
  EXPECT_FALSE(isValidDate(2020, 11, 31));
  EXPECT_FALSE(isValidDate(0, 1, 1));
  EXPECT_FALSE(isValidDate(2020, 0, 1));
  EXPECT_FALSE(isValidDate(2020, 1, 0));
}

struct CaseCase {
  std::string lowerText;
  std::string upperText;
};

class CaseMapping : public testing::TestWithParam<CaseCase> {};

// Each pair must map both ways, so the lower-case side must come back exactly from the upper-case
// side.
TEST_P(CaseMapping, UpperAndLowerMapEveryLetterWithACapital) {
  EXPECT_EQ(upper(GetParam().lowerText), GetParam().upperText);
  EXPECT_EQ(lower(GetParam().upperText), GetParam().lowerText);
}

INSTANTIATE_TEST_SUITE_P(Letters, CaseMapping,
                         testing::Values(CaseCase{"abc xyz 019 _-", "ABC XYZ 019 _-"},
                                         CaseCase{"á é í ó ú ü ñ", "Á É Í Ó Ú Ü Ñ"},
                                         CaseCase{"ω αβγ", "Ω ΑΒΓ"}, CaseCase{"жук", "ЖУК"},
                                         CaseCase{"cebolla añeja", "CEBOLLA AÑEJA"},
                                         CaseCase{"😀 €", "😀 €"}, CaseCase{"", ""}));

// Invalid bytes pass through unchanged one at a time, and the ASCII letters next to them are still
// mapped.
TEST(CaseMapping, KeepsLettersWithoutASingleCapitalAndInvalidBytes) {
  EXPECT_EQ(upper("straße"), "STRAßE");  // no one-letter capital: unchanged
  EXPECT_EQ(upper("Ω"), "Ω");
  EXPECT_EQ(upper("a\xff"
                  "b"),
            "A\xff"
            "B");
  EXPECT_EQ(upper("\xc3"), "\xc3");                    // truncated sequence at the end
  EXPECT_EQ(upper("\xc3(a"), "\xc3(A");                // lead byte without continuation
  EXPECT_EQ(upper("\xed\xa0\x80z"), "\xed\xa0\x80Z");  // encoded surrogate
  EXPECT_EQ(lower("\x80\xbf"
                  "A"),
            "\x80\xbf"
            "a");
}

// utf8Left cuts after n code points and treats each stray byte as one. Two "characters" of a
// truncated emoji are therefore its first two bytes.
TEST(Utf8, LengthAndLeftCountCodePointsAndInvalidBytesOneEach) {
  EXPECT_EQ(utf8Length(""), 0u);
  EXPECT_EQ(utf8Length("abc"), 3u);
  EXPECT_EQ(utf8Length("añ😀"), 3u);
  EXPECT_EQ(utf8Length("\xc3("), 2u);
  EXPECT_EQ(utf8Length("\xf0\x9f\x98"), 3u);  // emoji cut short: three stray bytes
  EXPECT_EQ(utf8Left("añ😀x", 0), "");
  EXPECT_EQ(utf8Left("añ😀x", 2), "añ");
  EXPECT_EQ(utf8Left("añ😀x", 3), "añ😀");
  EXPECT_EQ(utf8Left("añ😀x", 99), "añ😀x");
  EXPECT_EQ(utf8Left("\xf0\x9f\x98"
                     "a",
                     2),
            "\xf0\x9f");
}

}  // namespace
}  // namespace quarvel::expr
