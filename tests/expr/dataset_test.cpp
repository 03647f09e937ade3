/*
 * Tests for Dataset, an in-memory table held as one Column per field. It finds fields by name
 * without regard to letter case, and reads by row and field. Character values are padded to their
 * width in characters, Memo text is left as it is, and reads outside the rows or columns give
 * monostate. Each Column also caches upper-cased and packed text, which is rebuilt after
 * invalidate() or when rows are appended.
 */
#include <gtest/gtest.h>

#include "expr/dataset.h"

namespace quarvel::expr {
namespace {

// Each column fills only the vector that matches its type: text, number, date or logical. The
// second row's alta is an empty Date.
Dataset sample() {
  Dataset d;
  Column clave, descrip, nota, precio, alta, activo;
  clave.info = {"Clave", FieldType::Character, 8, 0};
  clave.text = {"01010101", "A", ""};
  descrip.info = {"descrip", FieldType::Character, 6, 0};
  descrip.text = {"Ñandú", "ab", "añ😀"};
  nota.info = {"NOTA", FieldType::Memo, 10, 0};
  nota.text = {"libre", "", "x"};
  precio.info = {"precio", FieldType::Numeric, 10, 2};
  precio.number = {12.5, 0, -3};
  alta.info = {"alta", FieldType::Date, 8, 0};
  alta.date = {Date{20200315}, Date{}, Date{19991231}};
  activo.info = {"activo", FieldType::Logical, 1, 0};
  activo.logical = {1, 0, 1};
  d.columns = {clave, descrip, nota, precio, alta, activo};
  d.rows = 3;
  return d;
}

TEST(Dataset, FindsFieldsWithoutRegardToLetterCase) {
  const Dataset d = sample();
  EXPECT_EQ(d.fieldIndex("clave"), 0);
  EXPECT_EQ(d.fieldIndex("CLAVE"), 0);
  EXPECT_EQ(d.fieldIndex("Descrip"), 1);
  EXPECT_EQ(d.fieldIndex("nota"), 2);
  EXPECT_EQ(d.fieldIndex("activo"), 5);
  EXPECT_EQ(d.fieldIndex("clav"), -1);
  EXPECT_EQ(d.fieldIndex(""), -1);
}

TEST(Dataset, ReadsCharacterFieldsPaddedToTheirWidthInCharacters) {
  const Dataset d = sample();
  EXPECT_EQ(std::get<std::string>(d.read(0, 0)), "01010101");
  EXPECT_EQ(std::get<std::string>(d.read(1, 0)), "A       ");
  EXPECT_EQ(std::get<std::string>(d.read(2, 0)), "        ");
  // "Ñandú" is five characters in seven bytes, so one blank fills width 6. Counting bytes would
  // leave no room for a blank.
  EXPECT_EQ(std::get<std::string>(d.read(0, 1)), "Ñandú ");
  // "añ😀" counts as three characters, so three blanks bring it to width 6.
  EXPECT_EQ(std::get<std::string>(d.read(2, 1)), "añ😀   ");
  EXPECT_EQ(std::get<std::string>(d.read(0, 2)), "libre");  // memo: no padding
  EXPECT_EQ(std::get<std::string>(d.read(1, 2)), "");
}

TEST(Dataset, ReadsNumbersDatesAndLogicals) {
  const Dataset d = sample();
  EXPECT_EQ(std::get<double>(d.read(0, 3)), 12.5);
  EXPECT_EQ(std::get<double>(d.read(2, 3)), -3.0);
  EXPECT_EQ(std::get<Date>(d.read(0, 4)).ymd, 20200315);
  EXPECT_TRUE(std::get<Date>(d.read(1, 4)).empty());
  EXPECT_TRUE(std::get<bool>(d.read(0, 5)));
  EXPECT_FALSE(std::get<bool>(d.read(1, 5)));
}

TEST(Dataset, ReadsNothingOutsideTheTable) {
  const Dataset d = sample();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.read(3, 0)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.read(0, 6)));
}

TEST(Column, UpperTextIsCachedUntilInvalidated) {
  Dataset d = sample();
  Column& c = d.columns[1];
  // The reference is kept so the next check can compare addresses and show that the cache was not
  // rebuilt.
  const auto& first = c.upperText();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], "ÑANDÚ");
  EXPECT_EQ(first[2], "AÑ😀");
  EXPECT_EQ(&c.upperText(), &first);  // built once

  c.text[1] = "zz";
  c.invalidate();
  EXPECT_EQ(c.upperText()[1], "ZZ");
  // packedText(true) joins the upper-cased texts, each followed by a zero byte: ÑANDÚ (7 bytes) +
  // 1, ZZ (2) + 1, and AÑ😀 (7) + 1 make 19 bytes.
  EXPECT_EQ(c.packedText(true).bytes, std::string("ÑANDÚ\0ZZ\0AÑ😀\0", 19));

  c.text.push_back("é");  // appended rows are noticed even without invalidate()
  EXPECT_EQ(c.upperText().back(), "É");
  // Four rows give five entries in start, one more than the row count.
  EXPECT_EQ(c.packedText(false).start.size(), 5u);
}

}  // namespace
}  // namespace quarvel::expr
