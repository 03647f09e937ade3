// Movement, key count and key position, orders and filters.

#include <gtest/gtest.h>

#include "test_support.h"

namespace quarvel::engine::test {
namespace {

// Records 1..5. By name (Spanish collation): ana 2, Bruno 3, Carla 1, Diego 4, Elena 5.
// By age (ties by record number): 2, 4, 1, 5, 3.
const std::vector<std::pair<std::string, double>> kPeople = {
    {"Carla", 30}, {"ana", 25}, {"Bruno", 40}, {"Diego", 25}, {"Elena", 35}};

// Each test gets its own folder with the five-record people table, made and left open by SetUp;
// table is declared after dir, so it is destroyed first.
class MovementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table = makePeople(dir, kPeople);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null table.
    ASSERT_TRUE(table);
  }
  TempDir dir;
  std::unique_ptr<Table> table;
};

TEST_F(MovementTest, OpenStandsOnFirstRecordInRecordOrder) {
  auto t = openOk(dir.file("people.adt"));
  EXPECT_EQ(t->order(), 0);
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_FALSE(t->bof());
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->keyCount(), 5u);
  EXPECT_EQ(t->keyPosition(), 1u);
}

TEST_F(MovementTest, SkipForwardPastLastGivesEndOfTable) {
  Table& t = *table;
  t.goBottom();
  EXPECT_EQ(t.recno(), 5u);
  t.skip();
  EXPECT_TRUE(t.eof());
  EXPECT_FALSE(t.bof());
  // End-of-table is the record count plus one, 6 here, with no key position; reading there gives
  // blank values: the name as its full width of 10 spaces and the age as 0.
  EXPECT_EQ(t.recno(), 6u);
  EXPECT_EQ(t.keyPosition(), 0u);
  EXPECT_EQ(trimmed(t.read(0)), "");
  EXPECT_EQ(text(t.read(0)), std::string(10, ' '));
  EXPECT_EQ(std::get<double>(t.read(1)), 0.0);
  t.skip(3);  // a forward skip at end-of-table stays there
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 6u);
  t.goTop();
  t.skip(10);
  EXPECT_TRUE(t.eof());
}

TEST_F(MovementTest, SkipBackBeforeFirstStaysOnFirstWithBof) {
  Table& t = *table;
  t.goTo(3);
  // Going back past the first record stops on record 1 with bof set and eof clear.
  t.skip(-10);
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_TRUE(t.bof());
  EXPECT_FALSE(t.eof());
  t.skip(0);  // re-reads and keeps both flags
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recno(), 1u);
  t.skip(1);
  EXPECT_FALSE(t.bof());
  EXPECT_EQ(t.recno(), 2u);
}

TEST_F(MovementTest, BackwardSkipFromEndCountsLastRecordAsFirstStep) {
  Table& t = *table;
  struct Case {
    int64_t n;
    uint32_t recno;
    bool bof;
  };
  // From end-of-table the first backward step lands on the last record, so -5 reaches record 1
  // exactly and only -6, one step too many, sets bof.
  for (Case c : {Case{-1, 5, false}, Case{-2, 4, false}, Case{-5, 1, false}, Case{-6, 1, true}}) {
    // Record 99 is beyond the five records, which puts the table at end-of-table before each case.
    t.goTo(99);
    ASSERT_TRUE(t.eof());
    t.skip(c.n);
    EXPECT_EQ(t.recno(), c.recno) << c.n;
    EXPECT_EQ(t.bof(), c.bof) << c.n;
    EXPECT_FALSE(t.eof()) << c.n;
  }
}

TEST_F(MovementTest, GoToIsRawAndOutsideGivesEnd) {
  Table& t = *table;
  ASSERT_FALSE(t.setFilter("age = 25"));  // visible: 2, 4
  // goTo ignores the filter: it stands on hidden record 3 and reads its name.
  t.goTo(3);
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(trimmed(t.read(0)), "Bruno");
  t.skip();  // from a hidden record the next visible one is the first step
  EXPECT_EQ(t.recno(), 4u);
  t.goTo(3);
  t.skip(-1);
  EXPECT_EQ(t.recno(), 2u);
  for (uint32_t outside : {0u, 6u, 1000u}) {
    t.goTo(outside);
    EXPECT_TRUE(t.eof()) << outside;
    EXPECT_EQ(t.recno(), 6u);
  }
}

TEST_F(MovementTest, KeyCountAndPositionUnderOrderAndFilter) {
  Table& t = *table;
  ASSERT_FALSE(t.createTag("name", "name"));
  ASSERT_FALSE(t.createTag("age", "age"));
  struct Case {
    int order;
    const char* filter;
    std::vector<uint32_t> recnos;  // visible records, top to bottom
  };
  // Order 0 is record order, 1 the name tag, 2 the age tag. 'a' occurs in ana, Carla and Elena,
  // giving 2, 1, 5 by name and by age alike; 'o' occurs in Diego (25) and Bruno (40), hence 4 then
  // 3 by age.
  const Case cases[] = {
      {0, "", {1, 2, 3, 4, 5}},
      {1, "", {2, 3, 1, 4, 5}},
      {2, "", {2, 4, 1, 5, 3}},
      {0, "age = 25", {2, 4}},
      {1, "age = 25", {2, 4}},
      {1, "'a' $ name", {2, 1, 5}},  // exact substring: "Diego" and "Bruno" fail
      {2, "'a' $ name", {2, 1, 5}},
      {2, "'o' $ name", {4, 3}},
      {2, "name = 'Nadie'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + " " + c.filter);
    t.setOrder(c.order);
    // An empty case clears the filter, because setFilter refuses an empty text.
    if (*c.filter) {
      ASSERT_FALSE(t.setFilter(c.filter));
    } else {
      t.clearFilter();
    }
    EXPECT_EQ(t.keyCount(), c.recnos.size());
    std::vector<uint32_t> seen;
    for (t.goTop(); !t.eof(); t.skip()) {
      seen.push_back(t.recno());
      EXPECT_EQ(t.keyPosition(), seen.size());
    }
    EXPECT_EQ(seen, c.recnos);
    EXPECT_EQ(t.keyPosition(), 0u);
    std::vector<uint32_t> back;
    // skip(-1) on the first visible record keeps it and sets bof, so that record is stored twice
    // before the break: order 0 with no filter builds 1, 1, 2, 3, 4, 5. With nothing visible
    // goBottom is already at end-of-table and the loop never runs.
    for (t.goBottom(); !t.eof(); t.skip(-1)) {
      back.insert(back.begin(), t.recno());
      if (t.bof()) break;
    }
    if (!c.recnos.empty()) back.erase(back.begin());  // the first record was read twice
    EXPECT_EQ(back, c.recnos);
    for (size_t i = 0; i < c.recnos.size(); ++i) {
      EXPECT_TRUE(t.goToKeyPosition(static_cast<uint32_t>(i + 1)));
      EXPECT_EQ(t.recno(), c.recnos[i]);
    }
    // A position one past the visible count is refused and leaves the table at end-of-table.
    EXPECT_FALSE(t.goToKeyPosition(static_cast<uint32_t>(c.recnos.size() + 1)));
    EXPECT_TRUE(t.eof());
  }
}

TEST_F(MovementTest, ComputedOrderUnderFilter) {
  Table& t = *table;
  ASSERT_FALSE(t.createTag("name", "name"));
  struct Case {
    std::vector<uint32_t> ranked;  // as installed
    const char* filter;
    std::vector<uint32_t> recnos;  // visible records, top to bottom
  };
  // The filter narrows the ranked list and keeps its order: none of 5, 1, 3 has age 25, so nothing
  // shows, while 4, 2, 5 leaves 4 then 2. An empty list shows nothing.
  const Case cases[] = {
      {{5, 1, 3}, "", {5, 1, 3}},
      {{5, 1, 3}, "age = 25", {}},
      {{4, 2, 5}, "age = 25", {4, 2}},
      {{3, 9, 0, 3, 2, 7}, "", {3, 2}},  // outside the table and repeats are dropped
      {{2, 4, 1, 5, 3}, "'a' $ name", {2, 1, 5}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ranked) + " " + c.filter);
    t.setComputedOrder(c.ranked);
    if (*c.filter) {
      ASSERT_FALSE(t.setFilter(c.filter));
    } else {
      t.clearFilter();
    }
    EXPECT_TRUE(t.hasComputedOrder());
    EXPECT_EQ(t.order(), 1);  // the tag order it returns to
    EXPECT_EQ(t.keyCount(), c.recnos.size());
    std::vector<uint32_t> seen;
    for (t.goTop(); !t.eof(); t.skip()) {
      seen.push_back(t.recno());
      EXPECT_EQ(t.keyPosition(), seen.size());
    }
    EXPECT_EQ(seen, c.recnos);
    std::vector<uint32_t> back;
    for (t.goBottom(); !t.eof(); t.skip(-1)) {
      back.insert(back.begin(), t.recno());
      if (t.bof()) break;
    }
    if (!c.recnos.empty()) back.erase(back.begin());  // the first record was read twice
    EXPECT_EQ(back, c.recnos);
    for (size_t i = 0; i < c.recnos.size(); ++i) {
      EXPECT_TRUE(t.goToKeyPosition(static_cast<uint32_t>(i + 1)));
      EXPECT_EQ(t.recno(), c.recnos[i]);
      // goTop followed by i single steps must reach the same record as key position i + 1, so
      // skipping and positioning agree on the ranked list.
      t.goTop();
      t.skip(static_cast<int64_t>(i));
      EXPECT_EQ(t.recno(), c.recnos[i]);
    }
    EXPECT_FALSE(t.goToKeyPosition(static_cast<uint32_t>(c.recnos.size() + 1)));
    EXPECT_TRUE(t.eof());
  }
}

TEST_F(MovementTest, ComputedOrderFromHiddenRecordAndBackToTagOrder) {
  Table& t = *table;
  ASSERT_FALSE(t.createTag("name", "name"));  // 2 3 1 4 5
  t.goTo(1);
  // The name tag made above is active, so it is the tag order kept while the computed order is
  // installed.
  t.setComputedOrder({5, 4, 3, 2});
  EXPECT_EQ(t.recno(), 1u);                // installing does not move
  ASSERT_FALSE(t.setFilter("age != 35"));  // hides 5
  EXPECT_EQ(t.keyCount(), 3u);
  t.goTo(5);  // hidden by the filter: the next visible in the ranked list is 4
  EXPECT_EQ(t.keyPosition(), 1u);
  t.skip();
  EXPECT_EQ(t.recno(), 4u);
  t.goTo(1);  // not ranked at all: no position
  EXPECT_EQ(t.keyPosition(), 0u);
  t.skip();
  EXPECT_TRUE(t.eof());

  t.clearComputedOrder();
  EXPECT_FALSE(t.hasComputedOrder());
  EXPECT_EQ(t.order(), 1);
  // Back on the name tag the filter still hides record 5, so four records count and the top is
  // ana, record 2.
  EXPECT_EQ(t.keyCount(), 4u);
  t.goTop();
  EXPECT_EQ(t.recno(), 2u);

  t.setComputedOrder({3, 1});
  t.setOrder(0);  // an order by tag ends the computed order
  EXPECT_FALSE(t.hasComputedOrder());
  // Record order under the same filter: the bottom is 4, since 5 is hidden.
  EXPECT_EQ(t.keyCount(), 4u);
  t.goBottom();
  EXPECT_EQ(t.recno(), 4u);
  // tagRecords gives a tag's full order regardless of the filter, record 5 included; with a single
  // tag, tag 2 gives an empty list.
  EXPECT_EQ(t.tagRecords(1), (std::vector<uint32_t>{2, 3, 1, 4, 5}));
  EXPECT_TRUE(t.tagRecords(2).empty());
}

TEST_F(MovementTest, DataVersionCountsChanges) {
  Table& t = *table;
  const uint64_t before = t.dataVersion();
  t.goTo(2);
  ASSERT_FALSE(t.write(0, std::string("Ana")));
  const uint64_t written = t.dataVersion();
  EXPECT_GT(written, before);
  ASSERT_FALSE(t.append());
  EXPECT_GT(t.dataVersion(), written);
  // The appended blank record 6 exists now, so a ranked list naming it counts it.
  t.setComputedOrder({6, 2});
  EXPECT_EQ(t.keyCount(), 2u);
}

TEST_F(MovementTest, FilterMatchingNothingAndClearing) {
  Table& t = *table;
  ASSERT_FALSE(t.createTag("name", "name"));
  ASSERT_FALSE(t.setFilter("'zzz' $ name"));
  EXPECT_EQ(t.filterText(), "'zzz' $ name");
  t.goTop();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.keyCount(), 0u);
  EXPECT_EQ(t.keyPosition(), 0u);
  t.goBottom();
  EXPECT_TRUE(t.eof());
  // With nothing visible a backward step sets bof while eof stays set.
  t.skip(-1);
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  t.clearFilter();
  EXPECT_EQ(t.filterText(), "");
  EXPECT_EQ(t.keyCount(), 5u);
  t.goTop();
  EXPECT_EQ(t.recno(), 2u);  // ana, first by name
}

TEST(EmptyTableTest, NothingVisible) {
  TempDir dir;
  auto t = makePeople(dir, {});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->eof());
  // With no records, end-of-table is record 1, the count plus one.
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_EQ(t->keyCount(), 0u);
  EXPECT_EQ(t->keyPosition(), 0u);
  t->goTop();
  EXPECT_TRUE(t->eof());
  t->goBottom();
  EXPECT_TRUE(t->eof());
  t->skip(1);
  EXPECT_TRUE(t->eof());
  t->skip(-1);
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  EXPECT_FALSE(t->createTag("name", "name"));
  EXPECT_EQ(t->keyCount(), 0u);
  EXPECT_FALSE(t->goToKeyPosition(1));
}

TEST_F(MovementTest, ChangingOrderKeepsRecord) {
  Table& t = *table;
  ASSERT_FALSE(t.createTag("name", "name"));
  ASSERT_FALSE(t.createTag("age", "age"));
  t.setOrder(0);
  t.goTo(3);  // Bruno
  // Bruno, record 3, is third in record order, second by name (ana, Bruno, Carla, Diego, Elena)
  // and fifth by age, being the oldest at 40.
  EXPECT_EQ(t.keyPosition(), 3u);
  t.setOrder(1);
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_EQ(t.keyPosition(), 2u);
  t.setOrder(2);
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_EQ(t.keyPosition(), 5u);
  t.setOrder(7);  // no such tag: no order
  EXPECT_EQ(t.order(), 0);
  EXPECT_EQ(t.recno(), 3u);
  EXPECT_EQ(t.keyPosition(), 3u);
}

TEST(TagTest, SpanishCollationPutsAccentsWithTheirLetter) {
  TempDir dir;
  auto t = makePeople(dir, {{"Zorro", 1},
                            {"Árbol", 2},
                            {"oso", 3},
                            {"ñandú", 4},
                            {"nube", 5},
                            {"arbol", 6},
                            {"Ábaco", 7},
                            {"Ñu", 8}});
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->createTag("name", "name"));
  // Accented capitals sit with their base letter, and ñ words follow every n word and precede o.
  // arbol, record 6, comes before Árbol, record 2, so this pair is not ordered by record number.
  const std::vector<std::string> expected = {"Ábaco", "arbol", "Árbol", "nube",
                                             "ñandú", "Ñu",    "oso",   "Zorro"};
  EXPECT_EQ(walk(*t), expected);
  // Capitalised keys collate the same way.
  ASSERT_FALSE(t->createTag("uname", "Upper(name)"));
  std::vector<std::string> upper = walk(*t);
  ASSERT_EQ(upper.size(), expected.size());
  EXPECT_EQ(upper[0], "Ábaco");
  EXPECT_EQ(upper[7], "Zorro");
  EXPECT_LT(std::find(upper.begin(), upper.end(), "nube"),
            std::find(upper.begin(), upper.end(), "ñandú"));

  t.reset();  // the order is kept in the index file
  auto again = openOk(dir.file("people.adt"));
  ASSERT_EQ(again->tags().size(), 2u);
  // tagOrder finds the tag named name from the text NAME, so the lookup ignores case; the reopened
  // tags keep their creation order, name first.
  again->setOrder(again->tagOrder("NAME"));
  EXPECT_EQ(again->order(), 1);
  EXPECT_EQ(walk(*again), expected);
}

TEST(TagTest, NumericKeysAndTies) {
  TempDir dir;
  auto t = makePeople(dir, {{"a", 10}, {"b", -5}, {"c", 3.5}, {"d", 100}, {"e", -5}, {"f", 0}});
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->createTag("age", "age"));
  // b and e share -5 and keep record order, 2 before 5; negatives precede 0, and 3.5 falls between
  // 0 and 10, so keys compare as numbers.
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"b", "e", "f", "c", "a", "d"}));
}

TEST(TagTest, CreateTagAppendsActivatesAndGoesTop) {
  TempDir dir;
  auto t = makePeople(dir, kPeople);
  ASSERT_TRUE(t);
  t->goTo(5);
  ASSERT_FALSE(t->createTag("age", "age"));
  EXPECT_EQ(t->order(), 1);
  // The new tag becomes the order and the table goes to its top: ana and Diego share the lowest
  // age, 25, and ana, record 2, comes first, not record 5 where the table stood.
  EXPECT_EQ(t->recno(), 2u);
  ASSERT_FALSE(t->createTag("name", "name"));
  // The second tag is appended as order 2 and is active in turn; tagOrder gives 0 for a name with
  // no tag.
  EXPECT_EQ(t->order(), 2);
  EXPECT_EQ(t->tagOrder("name"), 2);
  EXPECT_EQ(t->tagOrder("age"), 1);
  EXPECT_EQ(t->tagOrder("other"), 0);
  ASSERT_EQ(t->tags().size(), 2u);
  EXPECT_EQ(t->tags()[1].name, "name");
  EXPECT_EQ(t->tags()[1].keyExpression, "name");
}

TEST(TagTest, CreateTagErrors) {
  TempDir dir;
  auto t = makePeople(dir, kPeople);
  ASSERT_TRUE(t);
  struct Case {
    const char* name;
    const char* expression;
    int error;
  };
  // An empty name or an empty expression is reported as a missing tag name; an unknown field, a
  // trailing operator and an unclosed quote as a bad key expression.
  for (Case c :
       {Case{"", "name", kNoTagName}, Case{"x", "", kNoTagName},
        Case{"x", "nosuchfield", kBadKeyExpression}, Case{"x", "name +", kBadKeyExpression},
        Case{"x", "'unclosed", kBadKeyExpression}}) {
    Error e = t->createTag(c.name, c.expression);
    EXPECT_EQ(e.number, c.error) << c.name << " / " << c.expression;
    EXPECT_FALSE(e.text.empty());
  }
  EXPECT_TRUE(t->tags().empty());
  EXPECT_EQ(t->order(), 0);
}

TEST(FilterTest, InvalidFilterInstallsNothing) {
  TempDir dir;
  auto t = makePeople(dir, kPeople);
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->setFilter("age = 25"));
  // A character field alone is refused as a condition. Each refusal also drops the filter set just
  // before: filterText is empty and all five records count again, and isValidCondition refuses the
  // same texts.
  for (const char* bad : {"nosuchfield = 1", "name", "'a' $", "age = 25 .AND.", ""}) {
    Error e = t->setFilter(bad);
    EXPECT_EQ(e.number, kBadExpression) << bad;
    EXPECT_FALSE(t->isValidCondition(bad)) << bad;
    EXPECT_EQ(t->filterText(), "");
    EXPECT_EQ(t->keyCount(), 5u);
  }
}

TEST(FilterTest, HostileTextsAreEvaluatedOrRejectedNeverRun) {
  TempDir dir;
  auto t = makePeople(dir, {{"O'Brien", 1}, {"x; DROP", 2}, {"plain", 3}});
  ASSERT_TRUE(t);
  struct Case {
    std::string filter;
    int expectedCount;  // -1: rejected
  };
  // Quoted texts, in single or double quotes, are literals even when they hold quotes or
  // semicolons; a bare OR, text after a complete condition and 255 open parentheses are refused,
  // while a 250-character literal is accepted and matches nothing.
  const Case cases[] = {
      {"'x'; DROP TABLE records; --", -1},
      {"\"x'); DROP TABLE records; --\" $ name", 0},
      {"'DROP TABLE records' $ name", 0},
      {"\"O'Brien\" $ name", 1},
      {"\"'\" $ name", 1},
      {"';' $ name", 1},
      {"'x; DROP' $ name .AND. 'x' $ name", 1},
      {"name = 'a' OR 1=1", -1},
      {"'" + std::string(250, 'A') + "' $ name", 0},
      {std::string(255, '('), -1},
  };
  for (const Case& c : cases) {
    Error e = t->setFilter(c.filter);
    if (c.expectedCount < 0) {
      EXPECT_EQ(e.number, kBadExpression) << c.filter;
    } else {
      EXPECT_FALSE(e) << c.filter << ": " << e.text;
      EXPECT_EQ(t->keyCount(), static_cast<uint32_t>(c.expectedCount)) << c.filter;
    }
  }
  // Reopening the file shows all three records after every text above.
  t.reset();
  auto again = openOk(dir.file("people.adt"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->recordCount(), 3u);
}

TEST(FilterTest, PredicateFilterStandsOnEachRecordAndRestoresPosition) {
  TempDir dir;
  auto t = makePeople(dir, kPeople);
  ASSERT_TRUE(t);
  t->goTo(4);
  Table* raw = t.get();
  int calls = 0;
  // The predicate reads field 1, the age, of whatever record the table stands on while setFilter
  // visits each record.
  t->setFilter(
      [raw, &calls] {
        ++calls;
        return std::get<double>(raw->read(1)) > 30;
      },
      "age > 30");
  // setFilter calls the predicate once for each of the five records and then returns to record 4,
  // where the table stood.
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(t->recno(), 4u);
  EXPECT_EQ(t->filterText(), "age > 30");
  EXPECT_EQ(t->keyCount(), 2u);
  // Only Bruno, 40, and Elena, 35, pass, in record order, 3 then 5.
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"Bruno", "Elena"}));
  t->clearFilter();
  EXPECT_EQ(t->keyCount(), 5u);
}

TEST(FilterTest, WritesKeepOrderAndFilterCorrect) {
  TempDir dir;
  auto t = makePeople(dir, kPeople);
  ASSERT_TRUE(t);
  ASSERT_FALSE(t->createTag("name", "name"));
  t->goTop();
  t->skip();
  ASSERT_EQ(trimmed(t->read(0)), "Bruno");
  ASSERT_FALSE(t->write(0, std::string("Zeta")));
  EXPECT_EQ(t->keyPosition(), 5u);  // moved to its new place
  t->skip(-1);
  // One step back from Zeta, now last by name, is Elena.
  EXPECT_EQ(trimmed(t->read(0)), "Elena");
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"ana", "Carla", "Diego", "Elena", "Zeta"}));

  ASSERT_FALSE(t->setFilter("age = 25"));
  EXPECT_EQ(t->keyCount(), 2u);
  t->goTo(1);  // Carla, 30
  // Carla now has age 25 and passes: by name the visible records become ana, Carla, Diego, so
  // Carla is second; writing 31 hides her again.
  ASSERT_FALSE(t->write(1, 25.0));
  EXPECT_EQ(t->keyCount(), 3u);
  EXPECT_EQ(t->keyPosition(), 2u);
  ASSERT_FALSE(t->write(1, 31.0));
  EXPECT_EQ(t->keyCount(), 2u);

  // An appended blank record sorts first by name but fails the filter.
  ASSERT_FALSE(t->append());
  EXPECT_EQ(t->recno(), 6u);
  EXPECT_EQ(t->keyCount(), 2u);
  t->clearFilter();
  EXPECT_EQ(t->keyCount(), 6u);
  // With the filter cleared the blank record counts and, its name being blank, sorts first by
  // name.
  EXPECT_EQ(t->keyPosition(), 1u);
  ASSERT_FALSE(t->write(0, std::string("Beto")));
  // Writing Beto to the blank record moves it into its place between ana and Carla.
  EXPECT_EQ(walk(*t), (std::vector<std::string>{"ana", "Beto", "Carla", "Diego", "Elena", "Zeta"}));
}

}  // namespace
}  // namespace quarvel::engine::test
