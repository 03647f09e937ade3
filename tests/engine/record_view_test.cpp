// The record view alone, over an in-memory data set: explicit orders, filters, positions.

#include "engine/record_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quarvel::engine::test {
namespace {

// Record r (1-based) has age kAges[r - 1]; KEEP is set on those over 28.
const std::vector<double> kAges = {30, 25, 40, 25, 35, 50};
// KEEP is derived from AGE, so a filter on KEEP alone hides records 2 and 4 (age 25) and leaves 1,
// 3, 5 and 6 visible.
const std::vector<expr::FieldInfo> kFields = {{"AGE", expr::FieldType::Numeric, 3, 0},
                                              {"KEEP", expr::FieldType::Logical, 1, 0}};

// Fills one column per entry of kFields, then one row per age: column 0 gets the age and column 1
// whether it exceeds 28; rows is set by hand once the columns are filled.
expr::Dataset ages() {
  expr::Dataset d;
  d.columns.resize(kFields.size());
  for (size_t c = 0; c < kFields.size(); ++c) d.columns[c].info = kFields[c];
  for (double a : kAges) {
    d.columns[0].append(a);
    d.columns[1].append(a > 28);
  }
  d.rows = kAges.size();
  return d;
}

std::vector<uint32_t> walk(RecordView& v) {
  std::vector<uint32_t> seen;
  // The size bound ends the loop after seven records, so a view that never reaches end-of-table
  // fails the comparison instead of hanging the test.
  for (v.goTop(); !v.eof() && seen.size() <= kAges.size(); v.skip()) seen.push_back(v.recno());
  return seen;
}

void filter(RecordView& v, const std::string& text) {
  std::string why;
  auto condition = expr::Compiled::compile(text, kFields, &why);
  // A fatal assertion here returns only from this helper, leaving the view unfiltered; the calling
  // test goes on and its expectations show the result.
  ASSERT_TRUE(condition) << why;
  v.setFilter(std::move(*condition), text);
}

TEST(RecordViewTest, WalksAnExplicitOrderWithPositions) {
  const expr::Dataset d = ages();
  RecordView v(d);
  const std::vector<uint32_t> order = {6, 3, 5, 1, 2, 4};
  v.setOrder(order);
  EXPECT_EQ(walk(v), order);
  EXPECT_EQ(v.keyCount(), order.size());
  for (uint32_t n = 1; n <= order.size(); ++n) {
    ASSERT_TRUE(v.goToKeyPosition(n));
    EXPECT_EQ(v.recno(), order[n - 1]);
    EXPECT_EQ(v.keyPosition(), n);
  }
  EXPECT_FALSE(v.goToKeyPosition(static_cast<uint32_t>(order.size()) + 1));
  EXPECT_EQ(v.keyPosition(), 0u);
}

TEST(RecordViewTest, ClearingTheOrderKeepsTheRecord) {
  const expr::Dataset d = ages();
  RecordView v(d);
  v.setOrder({6, 3, 5, 1, 2, 4});
  v.goTop();
  // goTop stood on record 6, first in the order; once back in record order, record 6 is sixth.
  v.clearOrder();
  EXPECT_EQ(v.recno(), 6u);
  EXPECT_EQ(v.keyPosition(), 6u);
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(RecordViewTest, SkipsFromAHiddenRecordUnderOrderAndFilter) {
  const expr::Dataset d = ages();
  RecordView v(d);
  v.setOrder({6, 2, 3, 5, 4, 1});
  filter(v, "KEEP");  // hides 2 and 4
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{6, 3, 5, 1}));
  struct Case {
    uint32_t from;
    int64_t by;
    uint32_t lands;  // 7: end-of-table
    bool bof;
  };
  // Visible order is 6, 3, 5, 1. A hidden record steps from its place in the order: 2 sits between
  // 6 and 3, so +1 lands on 3 and -1 on 6; 4 sits between 5 and 1. Stepping back from 6, the
  // first, stays on it with bof set; 1 by -3 passes 5 and 3 to 6.
  const Case cases[] = {
      {5, 1, 1, false}, {5, -1, 3, false}, {6, -1, 6, true},  {1, 1, 7, false}, {1, -3, 6, false},
      {3, 2, 1, false}, {2, 1, 3, false},  {2, -1, 6, false}, {4, 1, 1, false}, {4, -1, 5, false},
  };
  for (const Case& c : cases) {
    v.goTo(c.from);
    v.skip(c.by);
    EXPECT_EQ(v.recno(), c.lands) << c.from << " by " << c.by;
    EXPECT_EQ(v.bof(), c.bof) << c.from << " by " << c.by;
    EXPECT_EQ(v.eof(), c.lands == 7) << c.from << " by " << c.by;
  }
}

TEST(RecordViewTest, APartialOrderHidesTheRecordsNotInIt) {
  expr::Dataset d = ages();
  RecordView v(d);
  v.setOrder({5, 2, 6, 1});
  filter(v, "KEEP");  // hides 2
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{5, 6, 1}));
  EXPECT_EQ(v.keyCount(), 3u);
  v.goTo(2);  // hidden by the filter: the next listed visible record is 6
  EXPECT_EQ(v.keyPosition(), 2u);
  v.skip();
  EXPECT_EQ(v.recno(), 6u);
  v.goTo(3);  // not listed: no position, and nothing after it
  EXPECT_EQ(v.keyPosition(), 0u);
  v.skip();
  EXPECT_TRUE(v.eof());
  // Records lost by a reload are passed over.
  d.rows = 4;
  // Each column drops its last two values, records 5 and 6, to match the four rows; of the listed
  // records only 2 and 1 remain, and 2 is hidden by KEEP.
  for (auto& c : d.columns) {
    c.popBack();
    c.popBack();
  }
  v.reloaded();
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{1}));
}

TEST(RecordViewTest, HiddenRecordTakesThePositionOfTheNextVisibleOne) {
  const expr::Dataset d = ages();
  RecordView v(d);
  filter(v, "KEEP");  // visible in record order: 1, 3, 5, 6
  v.goTo(2);
  EXPECT_EQ(v.keyPosition(), 2u);
  v.goTo(4);
  EXPECT_EQ(v.keyPosition(), 3u);
}

TEST(RecordViewTest, ChangedRowIsFilteredAgain) {
  expr::Dataset d = ages();
  RecordView v(d);
  filter(v, "KEEP");
  EXPECT_EQ(v.keyCount(), 4u);
  // set and rowChanged take the 0-based row, so index 1 is record 2; rowChanged tests that row
  // against the filter again, raising the count from 4 to 5.
  d.columns[1].set(1, true);  // record 2
  v.rowChanged(1);
  EXPECT_EQ(v.keyCount(), 5u);
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{1, 2, 3, 5, 6}));
}

TEST(RecordViewTest, PredicateIsCalledStandingOnEachRecord) {
  const expr::Dataset d = ages();
  RecordView v(d);
  std::vector<uint32_t> asked;
  v.setFilter(
      [&] {
        asked.push_back(v.recno());
        return v.recno() % 2 == 0;
      },
      "even");
  // setFilter asks the predicate once per record, in record order, standing the view on each so
  // recno names the record being asked.
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(v.filterText(), "even");
  EXPECT_EQ(walk(v), (std::vector<uint32_t>{2, 4, 6}));
}

TEST(RecordViewTest, NothingVisibleGivesBothEnds) {
  const expr::Dataset d = ages();
  RecordView v(d);
  filter(v, "KEEP .AND. AGE = 99");
  EXPECT_EQ(v.keyCount(), 0u);
  v.goTop();
  EXPECT_TRUE(v.eof());
  v.skip(-1);
  EXPECT_TRUE(v.bof());
  EXPECT_TRUE(v.eof());
  EXPECT_EQ(v.recno(), 7u);
}

}  // namespace
}  // namespace quarvel::engine::test
