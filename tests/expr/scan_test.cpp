// Whole-table evaluation must agree with row-by-row evaluation and with a plain reading of
// the padded values, whichever way it takes through the table.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "expr/expr.h"

namespace quarvel::expr {
namespace {

// Text pieces mix lower and upper case, multi-byte letters, an emoji, runs of spaces, a tab and
// broken UTF-8 bytes. Generated values therefore test case mapping, padding and invalid input
// together.
const std::vector<std::string> kPieces = {
    "cebolla", "CEBOLLA", "añejo", "ÑANDÚ", "Ω",   "ω",  "😀",      "café", "x",  "  ",          " ",
    "\xc3",    "\xff",    "(",     "ab",    "a b", "éé", "Straße", "b",    "\t", "\xf0\x9f\x98"};

// clave C(6), descrip C(24), nota M, precio N, activo L.
Dataset generated(size_t rows, uint32_t seed) {
  // A fixed seed gives the same table on every run, so a failing probe points at the same rows
  // each time.
  std::mt19937 rng(seed);
  // Builds from 0 to 5 pieces (rng() % 6), so empty values occur. It stops at the first piece that
  // would take the code-point count past maxChars, so a value never exceeds the width it is asked
  // for.
  auto text = [&](size_t maxChars) {
    std::string s;
    const size_t pieces = rng() % 6;
    for (size_t k = 0; k < pieces; ++k) {
      const std::string& p = kPieces[rng() % kPieces.size()];
      // The limit counts code points through utf8Length, where each invalid byte counts as one,
      // not bytes. A value of six multi-byte letters therefore still fits clave's width of 6.
      if (utf8Length(s) + utf8Length(p) > maxChars) break;
      s += p;
    }
    return s;
  };
  Dataset d;
  Column clave, descrip, nota, precio, activo;
  clave.info = {"clave", FieldType::Character, 6, 0};
  descrip.info = {"descrip", FieldType::Character, 24, 0};
  nota.info = {"nota", FieldType::Memo, 10, 0};
  precio.info = {"precio", FieldType::Numeric, 5, 0};
  activo.info = {"activo", FieldType::Logical, 1, 0};
  for (size_t r = 0; r < rows; ++r) {
    clave.text.push_back(text(6));
    std::string de = text(24);
    // Rows 0, 7, 14 and so on are filled with 'z' to exactly 24 code points. Those rows get no
    // padding, so needles ending in a space can only match spaces inside the value.
    if (r % 7 == 0) {  // exactly full width
      while (utf8Length(de) < 24) de += "z";
    }
    descrip.text.push_back(de);
    // Memo values may run to 40 code points although the column info says 10.
    nota.text.push_back(text(40));
    // Prices 0 to 99 make `precio = 3` true for about one row in a hundred. That leaves very few
    // rows for the rest of the expression.
    precio.number.push_back(static_cast<double>(rng() % 100));
    // Roughly half the rows are active, which gives the half-filtered case in the probes.
    activo.logical.push_back(static_cast<uint8_t>(rng() % 2));
  }
  d.columns = {clave, descrip, nota, precio, activo};
  d.rows = rows;
  return d;
}

std::vector<FieldInfo> fieldsOf(const Dataset& d) {
  std::vector<FieldInfo> f;
  for (const auto& c : d.columns) f.push_back(c.info);
  return f;
}

// `needle $ [Upper](field)` read the plain way: the padded value, upper-cased on request.
bool referenceContains(const Dataset& d, size_t row, const std::string& field, bool upperCase,
                       const std::string& needle) {
  // Reads the value through Dataset::read, which gives the padded form, and compares bytes with
  // std::string::find. An empty needle is found in every row.
  const auto v = std::get<std::string>(d.read(row, static_cast<size_t>(d.fieldIndex(field))));
  return (upperCase ? upper(v) : v).find(needle) != std::string::npos;
}

// Pairs an expression's source text with an independent predicate that gives the expected answer
// for any row.
struct Probe {
  std::string text;
  std::function<bool(const Dataset&, size_t)> reference;
};

std::vector<Probe> probes() {
  const std::vector<std::string> needles = {"",
                                            "a",
                                            "A",
                                            " ",
                                            "  ",
                                            "a ",
                                            "é ",
                                            "Ω",
                                            "😀",
                                            "\xc3",
                                            "\xff",
                                            "CEBOLLA",
                                            "cebolla",
                                            "añ",
                                            "b ",
                                            "ÑANDÚ",
                                            "x  ",
                                            "\xf0\x9f\x98",
                                            "ab",
                                            "a b",
                                            "zz",
                                            "z ",
                                            "\t",
                                            "b\t",
                                            "STRAßE",
                                            "ÉÉ",
                                            "(Ω",
                                            "      ",
                                            std::string(30, ' ')};
  std::vector<Probe> out;
  for (const std::string& n : needles) {
    // quoteLiteral turns the needle into a literal for the expression text. `un` is the
    // upper-cased needle, used where the literal itself is wrapped in Upper().
    const std::string q = quoteLiteral(n);
    const std::string un = upper(n);
    for (const char* field : {"clave", "descrip", "nota"}) {
      const std::string f = field;
      // Captures are by value because the lambdas outlive the loop variables f and n.
      out.push_back({q + " $ " + f, [=](const Dataset& d, size_t r) {
                       return referenceContains(d, r, f, false, n);
                     }});
      out.push_back({q + " $ Upper(" + f + ")", [=](const Dataset& d, size_t r) {
                       return referenceContains(d, r, f, true, n);
                     }});
    }
    // Both sides are upper-cased, so the reference searches upper(descrip) for upper(n).
    out.push_back({"Upper(" + q + ") $ Upper(descrip)", [=](const Dataset& d, size_t r) {
                     return referenceContains(d, r, "descrip", true, un);
                   }});
    // About half the rows left for the scan, then very few (the row-by-row branch).
    out.push_back({"activo .AND. " + q + " $ descrip", [=](const Dataset& d, size_t r) {
                     // Column indexes follow the order in generated(): 0 clave, 1 descrip, 3
                     // precio, 4 activo.
                     return std::get<bool>(d.read(r, 4)) &&
                            referenceContains(d, r, "descrip", false, n);
                   }});
    // Here the needle is not upper-cased, so a needle with lower-case letters can never match
    // Upper(descrip).
    out.push_back({"precio = 3 .AND. " + q + " $ Upper(descrip)", [=](const Dataset& d, size_t r) {
                     return std::get<double>(d.read(r, 3)) == 3 &&
                            referenceContains(d, r, "descrip", true, n);
                   }});
    out.push_back({q + " $ descrip .AND. 'B' $ Upper(nota)", [=](const Dataset& d, size_t r) {
                     return referenceContains(d, r, "descrip", false, n) &&
                            referenceContains(d, r, "nota", true, "B");
                   }});
    // Not a plain field on the right: evaluated row by row.
    out.push_back({q + " $ Upper(descrip + clave)", [=](const Dataset& d, size_t r) {
                     const auto a = std::get<std::string>(d.read(r, 1));
                     const auto b = std::get<std::string>(d.read(r, 0));
                     return upper(a + b).find(n) != std::string::npos;
                   }});
  }
  return out;
}

// For each probe, both testAll's mask and test() on every row must equal the reference. Mismatches
// are counted rather than stopped at the first, and the failure message gives the expected hit
// count.
TEST(TestAll, AgreesWithRowByRowAndPlainReading) {
  const Dataset d = generated(1000, 7);
  const auto f = fieldsOf(d);
  for (const Probe& p : probes()) {
    std::string error;
    const auto c = Compiled::compile(p.text, f, &error);
    ASSERT_TRUE(c) << p.text << ": " << error;
    std::vector<uint8_t> mask;
    // testAll fills the caller's mask, one byte per row.
    c->testAll(d, mask);
    ASSERT_EQ(mask.size(), d.rows);
    size_t hits = 0, wrong = 0;
    for (size_t r = 0; r < d.rows; ++r) {
      const bool expected = p.reference(d, r);
      hits += expected;
      // A row counts as wrong once, whether the whole-table answer, the row answer or both
      // disagree.
      if (mask[r] != expected || c->test(d, r) != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << p.text << " (" << hits << " expected hits)";
  }
}

// After the text of column 1 is edited, the compiled expression sees the new values only once
// invalidate() has been called on that column.
TEST(TestAll, FollowsChangedDataAfterInvalidate) {
  Dataset d = generated(50, 3);
  const auto c = Compiled::compile("'QQ' $ Upper(descrip)", fieldsOf(d));
  ASSERT_TRUE(c);
  std::vector<uint8_t> mask;
  c->testAll(d, mask);
  // No piece contains a 'q', so the first pass finds nothing.
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 0);

  // Row 10 upper-cases to "AQQA" and row 49 to "QQ", so exactly these two rows must now match.
  d.columns[1].text[10] = "aqqa";
  d.columns[1].text[49] = "qq";
  d.columns[1].invalidate();
  c->testAll(d, mask);
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 2);
  EXPECT_TRUE(mask[10] && mask[49]);
}

TEST(TestAll, EmptyTable) {
  const Dataset d = generated(0, 1);
  const auto c = Compiled::compile("'a' $ descrip .AND. activo", fieldsOf(d));
  ASSERT_TRUE(c);
  // The mask starts with two stale entries. It must come back empty, so testAll replaces the
  // mask's contents rather than appending to them.
  std::vector<uint8_t> mask = {1, 1};
  c->testAll(d, mask);
  EXPECT_TRUE(mask.empty());
}

}  // namespace
}  // namespace quarvel::expr
