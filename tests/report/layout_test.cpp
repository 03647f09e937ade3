// The report's layout and page assembly, drawn on a surface with round numbers: the letter
// B is 10 x 20 units, every letter 10 wide; the sheet is 1000 x 1400 units and 200 x 280 mm.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cmath>

#include <QRegularExpression>

#include "fixture.h"
#include "report/catalog_report.h"
#include "report/report.h"
#include "report/surface.h"

namespace quarvel::report {
namespace {

using test::db;

// One recorded drawing call. For lines, x and y are the start and w and h the end point; lines and
// fills carry no text.
struct Item {
  char kind;          // T text, C cell, L line, F fill
  double x, y, w, h;  // lines: from (x, y) to (w, h)
  QString text;
  int align;
};

// Records pages and drawing calls instead of painting. Its fixed round metrics let test positions
// be worked out by hand.
class FakeSurface : public Surface {
 public:
  // Items per page, in drawing order. startDoc clears them, so after a landscape relayout only the
  // second document remains.
  std::vector<std::vector<Item>> pages;
  // Document-level calls in order, so a test can see the document started twice around an
  // orientation change.
  std::vector<std::string> calls;
  // Items drawn while no page was open; the tests expect none.
  std::vector<Item> outsidePage;
  int orient = poPORTRAIT;
  // True between startPage and endPage; starting a page inside another fails the test.
  bool open = false;

  void startDoc(const QString& title) override {
    calls.push_back("startDoc " + title.toStdString());
    pages.clear();
  }
  void endDoc() override { calls.push_back("endDoc"); }
  void startPage() override {
    EXPECT_FALSE(open) << "a page started inside a page";
    pages.emplace_back();
    open = true;
  }
  void endPage() override {
    EXPECT_TRUE(open);
    open = false;
  }
  PageMetrics metrics() const override {
    // The sheet is 1000 x 1400 units and 2000 x 2800 tenths of a millimetre, so 5 units a
    // millimetre. Landscape swaps each width with its height.
    PageMetrics m{1000, 1400, 1000, 1400, 2000, 2800, 0, 0, 100, 100};
    if (orient == poLANDSCAPE) {
      std::swap(m.printableWidth, m.printableHeight);
      std::swap(m.physicalWidth, m.physicalHeight);
      std::swap(m.physicalWidthMm10, m.physicalHeightMm10);
    }
    return m;
  }
  int orientation() const override { return orient; }
  void setOrientation(int o) override {
    calls.push_back("setOrientation " + std::to_string(o));
    orient = o;
  }
  void setPen(int) override {}
  void setFont(const QString&, int, bool) override {}
  // Every letter is 10 units wide and 20 high, so a 30-letter column is 300 wide.
  QSizeF measure(const QString& text) override { return QSizeF(10.0 * text.size(), 20); }
  void drawText(double x, double top, const QString& text, int align) override {
    add({'T', x, top, 0, 0, text, align});
  }
  void drawCell(const QRectF& r, const QString& text, int align) override {
    add({'C', r.x(), r.y(), r.width(), r.height(), text, align});
  }
  void drawLine(QPointF a, QPointF b) override { add({'L', a.x(), a.y(), b.x(), b.y(), {}, 0}); }
  void fillRect(const QRectF& r, QColor) override {
    add({'F', r.x(), r.y(), r.width(), r.height(), {}, 0});
  }

  // at throws for a page that was never started, so a missing page becomes a test error.
  std::vector<Item> of(size_t page, char kind) const {
    std::vector<Item> out;
    for (const Item& i : pages.at(page))
      if (i.kind == kind) out.push_back(i);
    return out;
  }
  // The data cells of a page: those below the column titles.
  std::vector<Item> rows(size_t page, double firstRow) const {
    std::vector<Item> out;
    // Cells are told apart by height alone: column titles lie above firstRow, which is 190 in the
    // default layout.
    for (const Item& i : of(page, 'C'))
      if (i.y >= firstRow) out.push_back(i);
    return out;
  }

 private:
  void add(Item item) {
    if (!open)
      outsidePage.push_back(item);
    else
      pages.back().push_back(std::move(item));
  }
};

// The table is reset before and after each test, and each test gets its own folder, error log and
// surface.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { db().reset(); }
  void TearDown() override { db().reset(); }

  void makeTable(int records) { test::makeProducts(dir.path(), test::numberedProducts(records)); }

  // Key position (12 letters), key (8), description (`descChars` letters).
  std::unique_ptr<TReport> makeReport(int descChars) {
    // The footer reads nPage through p each time it is drawn, so each page shows its own number.
    auto r = TReport::New();
    TReport* p = r.get();
    r->oHeader = TRptLine::Create({"Header", ""}, taCENTER, 'h');
    r->oTitle = TRptLine::Create({"Title", "Count"}, taLEFT, 't');
    r->oFooter =
        TRptLine::Create({[p] { return QStringLiteral("Pag %1").arg(p->nPage); }}, taRIGHT, 'f');
    r->cJobName = QStringLiteral("job");
    r->Create();
    // A width of 0 characters leaves the column to be measured on the first record.
    auto add = [&](const char* title, Expr data, int align, int chars) {
      TRptColumn* c = r->AddColumn();
      c->aTitle = {title};
      c->aData = {std::move(data)};
      c->nAlignment = align;
      c->nCharSize = chars;
      c->Create();
    };
    add("Coincidencia", Expr([] { return db().keyPosition(); }), taCENTER, 0);
    add("Clave", Expr([] { return db().read("clave"); }), taCENTER, 0);
    add("Descripción", Expr([] { return db().read("descrip"); }), taLEFT, descChars);
    return r;
  }

  QTemporaryDir dir;
  test::ErrorLog errors;
  FakeSurface surface;
};

// The block is 120 + 10 + 80 + 10 + 300 = 520 wide. It starts at (1000 - 520) / 2 = 240, and the
// columns at 240, 370 and 460.
TEST_F(LayoutTest, PlacesLinesColumnsRulesAndRowsOnTheSheet) {
  makeTable(3);
  auto r = makeReport(30);
  r->Produce(surface);
  ASSERT_EQ(surface.pages.size(), 1u);
  EXPECT_TRUE(surface.outsidePage.empty());

  // Columns 120 + 80 + 300 and two separators of one B: 520 wide, centred on 1000.
  EXPECT_EQ(r->nReportWidth, 520);
  EXPECT_EQ(r->nLeftEdge, 240);
  EXPECT_EQ(r->nRightEdge, 760);
  EXPECT_EQ(r->aColumns[0]->nX, 240);
  EXPECT_EQ(r->aColumns[1]->nX, 370);
  EXPECT_EQ(r->aColumns[2]->nX, 460);
  EXPECT_DOUBLE_EQ(r->nLineHeight, 24);
  // Top margin 10 mm = 50 units; header and title 2 rows each; then one line height.
  EXPECT_EQ(r->nDataTop, 50 + 40 + 40 + 24);
  // Footer one row, 10 mm above the bottom of the sheet.
  EXPECT_EQ(r->nBottomLimit, 1400 - 20 - 50);

  auto texts = surface.of(0, 'T');
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "Header");
  EXPECT_EQ(texts[0].x, 500);  // centred on X + W / 2
  EXPECT_EQ(texts[0].y, 50);
  EXPECT_EQ(texts[0].align, taCENTER);
  auto find = [&](const QString& t) {
    for (const Item& i : texts)
      if (i.text == t) return i;
    ADD_FAILURE() << "no text " << t.toStdString();
    return Item{};
  };
  // Title lines start at the left edge, below the two 20-unit header rows: 50 + 40 = 90, then 110.
  EXPECT_EQ(find("Title").x, 240);
  EXPECT_EQ(find("Title").y, 90);
  EXPECT_EQ(find("Count").y, 110);
  EXPECT_EQ(find("Pag 1").x, 760);  // right-aligned at X + W
  // The footer is drawn at nBottomLimit, 1400 - 20 - 50 = 1330.
  EXPECT_EQ(find("Pag 1").y, 1330);
  EXPECT_EQ(find("Pag 1").align, taRIGHT);

  // Double rules above and below the titles, one stroke per column, the second 2 lower.
  auto lines = surface.of(0, 'L');
  ASSERT_EQ(lines.size(), 12u);
  // The upper pair of rules is at nDataTop 154 and 2 lower. The lower pair is at 160 + 20 + 4 =
  // 184 and 186, after the titles and a gap.
  const double ys[] = {154, 156, 184, 186};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 3; ++c) {
      const Item& l = lines[static_cast<size_t>(k * 3 + c)];
      EXPECT_EQ(l.y, ys[k]);
      EXPECT_EQ(l.h, ys[k]);
      EXPECT_EQ(l.x, r->aColumns[static_cast<size_t>(c)]->nX);
      EXPECT_EQ(l.w, r->aColumns[static_cast<size_t>(c)]->nX +
                         r->aColumns[static_cast<size_t>(c)]->nWidth);
    }
  }

  auto cells = surface.of(0, 'C');
  // Three title cells come first, then three cells for each record.
  ASSERT_EQ(cells.size(), 3u + 3 * 3);
  EXPECT_EQ(cells[0].text, "Coincidencia");
  EXPECT_EQ(cells[0].y, 160);  // rule 154, gap 4, second stroke 2
  EXPECT_EQ(cells[0].h, 20);
  EXPECT_EQ(cells[2].align, taLEFT);
  // Rows from 190 on, one line height apart; numbers as ten right-justified characters.
  for (int row = 0; row < 3; ++row) {
    const Item& pos = cells[static_cast<size_t>(3 + row * 3)];
    EXPECT_EQ(pos.y, 190 + 24 * row);
    EXPECT_EQ(pos.text, QString::number(row + 1).rightJustified(10));
    EXPECT_EQ(pos.align, taCENTER);
    // The key cell is compared untrimmed, so it holds exactly its eight digits.
    EXPECT_EQ(cells[static_cast<size_t>(4 + row * 3)].text, QString::number(10000001 + row));
    // Character fields keep their trailing blanks.
    EXPECT_EQ(cells[static_cast<size_t>(5 + row * 3)].text,
              QStringLiteral("Producto %1").arg(row + 1).leftJustified(160));
  }
}

// The key position column is 12 B wide and the key column as wide as its field (8), both
// measured on the first record when no width is given.
TEST_F(LayoutTest, MeasuresColumnsOnTheFirstRecord) {
  // With no width given, the position column takes 12 letters (120) and the key column its field
  // size of 8 (80).
  makeTable(1);
  auto r = makeReport(0);
  r->Produce(surface);
  EXPECT_EQ(r->aColumns[0]->nWidth, 120);
  EXPECT_EQ(r->aColumns[1]->nWidth, 80);
  EXPECT_EQ(r->aColumns[2]->nTitleAlignment, taLEFT);  // -1 takes the data alignment
}

struct PagingCase {
  int records;
  int pages;
};

class PagingTest : public LayoutTest, public ::testing::WithParamInterface<PagingCase> {};

// Rows at 190 + 24k while row + 24 stays above 1330: 47 rows a page.
TEST_P(PagingTest, FillsPagesAndNeverEndsWithAnEmptyOne) {
  // Zero records still give one page with header, titles and footer. 47 fill it with no empty page
  // after, 48 spill one row, 94 fill two and 95 open a third.
  const PagingCase c = GetParam();
  makeTable(c.records);
  auto r = makeReport(30);
  r->Produce(surface);
  ASSERT_EQ(static_cast<int>(surface.pages.size()), c.pages);
  EXPECT_EQ(r->nGenPage, c.pages);
  int printed = 0;
  for (size_t p = 0; p < surface.pages.size(); ++p) {
    auto rows = surface.rows(p, 190);
    const int n = static_cast<int>(rows.size() / 3);
    // Every page but the last is full; the last takes what remains.
    const int expected = std::min(47, c.records - printed);
    EXPECT_EQ(n, expected) << "page " << p + 1;
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(rows[static_cast<size_t>(k * 3)].text.trimmed().toInt(), printed + k + 1);
    printed += n;
    // Every page has its own header, column titles and footer with its number.
    auto texts = surface.of(p, 'T');
    EXPECT_EQ(texts.front().text, "Header");
    EXPECT_EQ(texts.back().text, QStringLiteral("Pag %1").arg(p + 1));
    EXPECT_EQ(surface.of(p, 'L').size(), 12u);
  }
  EXPECT_EQ(printed, c.records);
}

INSTANTIATE_TEST_SUITE_P(Records, PagingTest,
                         ::testing::Values(PagingCase{0, 1}, PagingCase{1, 1}, PagingCase{46, 1},
                                           PagingCase{47, 1}, PagingCase{48, 2}, PagingCase{94, 2},
                                           PagingCase{95, 3}));

TEST_F(LayoutTest, WideReportTurnsThePrinterToLandscape) {
  makeTable(40);
  auto r = makeReport(100);  // 120 + 80 + 1000 + 20 = 1220 > 1000
  r->Produce(surface);
  EXPECT_TRUE(r->lLandscapeSwitched);
  EXPECT_EQ(surface.orient, poLANDSCAPE);
  // The portrait pass ends its document once the block is found too wide. The surface is then
  // turned to landscape (2) and the report starts again.
  const std::vector<std::string> calls = {"startDoc job", "endDoc", "setOrientation 2",
                                          "startDoc job", "endDoc"};
  EXPECT_EQ(surface.calls, calls);
  EXPECT_EQ(r->nLeftEdge, 90);  // (1400 - 1220) / 2
  EXPECT_EQ(r->nReportWidth, 1220);
  // Landscape: the footer sits at 1000 - 20 - 50; 30 rows fit from 190.
  EXPECT_EQ(r->nBottomLimit, 930);
  // Rows at 190 + 24k fit while 190 + 24k + 24 < 930, so k goes up to 29. That gives 30 rows, and
  // 40 records split 30 + 10.
  ASSERT_EQ(surface.pages.size(), 2u);
  EXPECT_EQ(surface.rows(0, 190).size(), 30u * 3);
  EXPECT_EQ(surface.rows(1, 190).size(), 10u * 3);
}

TEST_F(LayoutTest, LandscapeOnlyWhenAllowedAndFromPortrait) {
  makeTable(1);
  auto r = makeReport(100);
  // With lAutoLand off the report stays portrait even though it is too wide.
  r->lAutoLand = false;
  r->Produce(surface);
  EXPECT_FALSE(r->lLandscapeSwitched);
  EXPECT_EQ(surface.orient, poPORTRAIT);

  FakeSurface already;
  already.orient = poLANDSCAPE;
  auto r2 = makeReport(100);
  // The table is rewound so the second report starts from the first record again.
  db().goTop();
  r2->Produce(already);
  EXPECT_FALSE(r2->lLandscapeSwitched);  // nothing to switch back afterwards
}

// The handler is a plain function pointer and cannot capture, so messages go to this global, which
// the test clears first.
QStringList messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& msg) {
  messages << msg;
}

// Even landscape is too narrow: the alert goes to the debug output and the block is kept
// inside the sheet; the last column gives way.
TEST_F(LayoutTest, TooWideForLandscapeAlertsAndKeepsTheLinesOnTheSheet) {
  makeTable(2);
  // Even landscape (1400) is narrower than 2220, so the block is cut to 1400 - 2 * 50 = 1300. The
  // description keeps 1300 - 120 - 80 - 20 = 1080, and the right edge is 1350.
  auto r = makeReport(200);  // 120 + 80 + 2000 + 20 = 2220 > 1400
  messages.clear();
  // The previous handler is put back right after Produce so later output is not collected.
  QtMessageHandler previous = qInstallMessageHandler(collect);
  r->Produce(surface);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(messages.contains("Alert: Report width greater than page width"))
      << messages.join('|').toStdString();
  EXPECT_TRUE(r->lLandscapeSwitched);
  // Side margins as wide as the top one (10 mm = 50 units).
  EXPECT_EQ(r->nLeftEdge, 50);
  EXPECT_EQ(r->nReportWidth, 1300);
  EXPECT_EQ(r->aColumns[0]->nWidth, 120);
  EXPECT_EQ(r->aColumns[1]->nWidth, 80);
  EXPECT_EQ(r->aColumns[2]->nWidth, 1300 - 120 - 80 - 20);
  EXPECT_EQ(r->nRightEdge, 1350);
  auto texts = surface.of(0, 'T');
  EXPECT_EQ(texts.front().x, 50 + 650);  // header centred on the block
  EXPECT_EQ(texts.back().text, "Pag 1");
  EXPECT_EQ(texts.back().x, 1350);
}

// The empty header has height 0 and the title one row, so nDataTop is 50 + 0 + 20 + 24. Only the
// first "||" splits: the left part is drawn left-aligned at the left edge, and the rest
// right-aligned at the right edge.
TEST_F(LayoutTest, DoubleBarSplitsALineTextAndAnEmptyLineTakesNoRoom) {
  makeTable(1);
  auto r = makeReport(30);
  r->oHeader = TRptLine::Create({}, taCENTER, 'h');
  r->oTitle = TRptLine::Create({"Left part||Right part||more"}, taLEFT, 't');
  r->Produce(surface);
  EXPECT_EQ(r->oHeader->nHeight, 0);
  EXPECT_EQ(r->nDataTop, 50 + 0 + 20 + 24);
  auto texts = surface.of(0, 'T');
  ASSERT_EQ(texts.size(), 3u);  // two parts and the footer; the empty header draws nothing
  EXPECT_EQ(texts[0].text, "Left part");
  EXPECT_EQ(texts[0].x, r->nLeftEdge);
  EXPECT_EQ(texts[0].align, taLEFT);
  EXPECT_EQ(texts[1].text, "Right part||more");
  EXPECT_EQ(texts[1].x, r->nLeftEdge + r->nReportWidth);
  EXPECT_EQ(texts[1].align, taRIGHT);
}

TEST_F(LayoutTest, LineKindGivesTheAlignmentOnlyWhenNoneIsGiven) {
  // Alignment -1 picks by kind: 't' centres, and 'h' and 'F' go left. A given alignment applies to
  // every line, and no texts still yields one empty line.
  EXPECT_EQ(TRptLine::Create({"a"}, -1, 't').aAlignment[0], taCENTER);
  EXPECT_EQ(TRptLine::Create({"a"}, -1, 'h').aAlignment[0], taLEFT);
  EXPECT_EQ(TRptLine::Create({"a"}, -1, 'F').aAlignment[0], taLEFT);
  EXPECT_EQ(TRptLine::Create({"a", "b"}, taRIGHT, 't').aAlignment, std::vector<int>({2, 2}));
  TRptLine empty = TRptLine::Create({});
  ASSERT_EQ(empty.aLine.size(), 1u);
  EXPECT_EQ(empty.aLine[0].Text(), "");
}

// Numbers are right-justified in ten characters: whole ones without decimals, others with two.
// Strings keep their trailing blanks, 20190107 prints as day/month/year, and true prints T.
TEST_F(LayoutTest, PlainTextForms) {
  EXPECT_EQ(PlainText(expr::Value()), "");
  EXPECT_EQ(PlainText(expr::Value(7.0)), "         7");
  EXPECT_EQ(PlainText(expr::Value(52508.0)), "     52508");
  EXPECT_EQ(PlainText(expr::Value(1.5)), "      1.50");
  EXPECT_EQ(PlainText(expr::Value(std::string("Pan & vino  "))), "Pan & vino  ");
  EXPECT_EQ(PlainText(expr::Value(expr::Date{20190107})), "07/01/2019");
  EXPECT_EQ(PlainText(expr::Value(true)), "T");
}

TEST_F(LayoutTest, SingleRuleAcrossTheBlockUnderAGridStyle) {
  makeTable(1);
  auto r = makeReport(30);
  r->nTitleUpLine = rlSINGLE;
  r->nTitleDnLine = rlNONE;
  r->nGridStyle = rgBOTH;
  r->Produce(surface);
  // rows(0, 0) takes every cell, so index 3 is the first data cell after the three titles.
  auto lines = surface.of(0, 'L');
  ASSERT_EQ(lines.size(), 1u);
  // The single rule under a grid style spans the block plus 5 on each side: 235 to 765.
  EXPECT_EQ(lines[0].x, 240 - 5);
  EXPECT_EQ(lines[0].w, 760 + 5);
  EXPECT_EQ(lines[0].y, 154);
  // Single rule: gap 4 after; titles 20; no rule but its gaps: 4 before, 4 after.
  EXPECT_EQ(surface.rows(0, 0).at(3).y, 154 + 4 + 20 + 4 + 4);
}

TEST_F(LayoutTest, AlternateRowsAreFilledWhenAColourIsSet) {
  makeTable(4);
  auto r = makeReport(30);
  // Only the second and fourth rows get a fill, at 190 + 24 and 190 + 72, across the block from
  // 240, 520 wide.
  r->nClrLined = 0xE0E0E0;
  r->Produce(surface);
  auto fills = surface.of(0, 'F');
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].y, 190 + 24);
  EXPECT_EQ(fills[1].y, 190 + 3 * 24);
  EXPECT_EQ(fills[0].x, 240);
  EXPECT_EQ(fills[0].w, 520);
}

// The stop button is pressed while messages are processed at the start of record 50's
// turn: that record is still printed, then the open page ends with its footer.
TEST_F(LayoutTest, StopEndsThePageOfTheLastPrintedRecord) {
  makeTable(120);
  auto r = makeReport(30);
  // ProcessEvents runs once per record turn, so turn 50 cancels with record 50 still to print.
  // Page 1 held 47, so page 2 has 48, 49 and 50, and rows[6] is the third row's position cell.
  struct StopAt : Progress {
    TReport* report;
    int turns = 0;
    std::vector<int> pages;
    void PageStarted(int n) override { pages.push_back(n); }
    void ProcessEvents() override {
      if (++turns == 50) report->lCancel = true;
    }
  } stop;
  stop.report = r.get();
  r->Produce(surface, &stop);
  ASSERT_EQ(surface.pages.size(), 2u);
  EXPECT_EQ(stop.pages, std::vector<int>({1, 2}));
  auto rows = surface.rows(1, 190);
  ASSERT_EQ(rows.size(), 3u * 3);
  EXPECT_EQ(rows[6].text.trimmed(), "50");
  EXPECT_EQ(surface.of(1, 'T').back().text, "Pag 2");
  // Cancelling must not leave a page open.
  EXPECT_FALSE(surface.open);
}

// The expected definition of one catalog report, by page number.
struct Definition {
  int page;
  const char* alias;
  const char* header;
  const char* jobName;
  int filterColumn;
  std::vector<std::pair<const char*, int>> columns;  // title, alignment
  const char* firstValue;                            // second column on the first record
  int count;
};

TEST_F(LayoutTest, CatalogReportDefinitions) {
  // The tables hold 2, 3 and 1 records, the counts each title must show. Products are written out
  // of key order so the first in key order is the one checked.
  test::makeProducts(dir.path(), {{"50131700", "Cebollas"}, {"10101501", "Gatos"}});
  test::makeCatalog(dir.path(), catalog::units(), {"claveunidad", "nombre"},
                    {{"KGM", "Kilogramo"}, {"H87", "Pieza"}, {"E48", "Servicio"}});
  test::makeBanks(dir.path(), {{"002", "BNM840515VB1", "Banco Nacional"}});
  const Definition defs[] = {
      {1,
       "CatProdS",
       "Reporte del catálogo de productos y servicios para CFDI 3.3",
       "Quarvel informe de resultados Productos y Servicios",
       2,
       {{"Coincidencia", taCENTER}, {"Clave", taCENTER}, {"Descripción", taLEFT}},
       "10101501",
       2},
      {2,
       "CatUnids",
       "Reporte del catálogo de unidades de media para CFDI 3.3",
       "Quarvel informe de resultados Unidades de Medida",
       2,
       {{"Coincidencia", taCENTER}, {"Clave", taCENTER}, {"Descripción", taLEFT}},
       "E48",
       3},
      {3,
       "CatBancos",
       "Reporte del catálogo de bancos",
       "Quarvel informe de resultados catálogo bancos",
       3,
       {{"Coincidencia", taCENTER},
        {"Clave Banxico", taCENTER},
        {"RFC Banco", taLEFT},
        {"Nombre", taLEFT}},
       "002",
       1},
  };
  for (const Definition& d : defs) {
    SCOPED_TRACE(d.alias);
    EXPECT_EQ(CatalogAlias(d.page), d.alias);
    EXPECT_EQ(TitleFilterColumn(d.page), d.filterColumn);
    // The filter text is passed with "||" in it, and the title line keeps it verbatim inside the
    // quotes.
    auto r = CatalogReport(d.page, QStringLiteral("a||b"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cJobName, QString::fromUtf8(d.jobName));
    EXPECT_TRUE(r->lPreview);
    EXPECT_FALSE(r->lPreviewModal);
    ASSERT_EQ(r->oHeader->aLine.size(), 2u);
    EXPECT_EQ(r->oHeader->aLine[0].Text(), QString::fromUtf8(d.header));
    EXPECT_EQ(r->oHeader->aLine[1].Text(), "");
    EXPECT_EQ(r->oHeader->aAlignment, std::vector<int>({taCENTER, taCENTER}));
    ASSERT_EQ(r->oTitle->aLine.size(), 2u);
    EXPECT_EQ(r->oTitle->aLine[0].Text(), "Filtrado por la palabra: \"a||b\"");
    EXPECT_EQ(r->oTitle->aLine[1].Text(),
              QStringLiteral("Se encontraron: %1 coincidencias").arg(d.count));
    EXPECT_EQ(r->oTitle->aAlignment, std::vector<int>({taLEFT, taLEFT}));
    ASSERT_EQ(r->oFooter->aLine.size(), 1u);
    // nPage is set by hand to check that the footer reads it when evaluated, next to fixed-width
    // time and date.
    r->nPage = 12;
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(R"(^Emitido a las \d\d:\d\d:\d\d del día: \d\d/\d\d/\d{4} Pág: 12$)"))
            .match(r->oFooter->aLine[0].Text())
            .hasMatch())
        << r->oFooter->aLine[0].Text().toStdString();
    EXPECT_EQ(r->oFooter->aAlignment, std::vector<int>({taRIGHT}));
    ASSERT_EQ(r->aColumns.size(), d.columns.size());
    for (size_t i = 0; i < d.columns.size(); ++i) {
      EXPECT_EQ(r->aColumns[i]->aTitle.at(0).Text(), QString::fromUtf8(d.columns[i].first));
      EXPECT_EQ(r->aColumns[i]->nAlignment, d.columns[i].second);
      EXPECT_EQ(r->aColumns[i]->nTitleAlignment, d.columns[i].second);
      EXPECT_EQ(r->aColumns[i]->aPicture.size(), 1u);
    }
    // Values come from the catalog by alias, whichever table is current.
    db().select("CatProdS");
    EXPECT_EQ(r->aColumns[0]->DataText(0), "         1");
    EXPECT_EQ(r->aColumns[1]->DataText(0).trimmed(), d.firstValue);
  }
  // Pages outside 1 to 3 give no report, filter column 0 and an empty alias.
  EXPECT_FALSE(CatalogReport(0, {}));
  EXPECT_FALSE(CatalogReport(4, {}));
  EXPECT_EQ(TitleFilterColumn(4), 0);
  EXPECT_EQ(CatalogAlias(4), "");
}

// The command puts the table back on its record and leaves it the current table.
TEST_F(LayoutTest, RunOnCatalogRestoresTheRecordAndKeepsTheTableCurrent) {
  test::makeProducts(dir.path(), test::numberedProducts(5));
  test::makeBanks(dir.path(), {{"002", "BNM840515VB1", "Banco Nacional"}});
  // The products table is left on record 4 so its restoration can be checked.
  db().aliased("CatProdS", [] { db().goTo(4); });
  uint32_t seenRecno = 0;
  std::string seenAlias;
  // The body runs with the catalog current, at its first record in key order, and walks to the
  // end. Afterwards record 4 is back and the catalog stays current.
  EXPECT_TRUE(RunOnCatalog(1, [&] {
    seenAlias = db().alias();
    seenRecno = db().recno();
    while (!db().eof()) db().skip(1);
  }));
  EXPECT_EQ(seenAlias, "CatProdS");
  EXPECT_EQ(seenRecno, 1u);  // the first record in key order
  EXPECT_EQ(db().alias(), "CatProdS");
  EXPECT_EQ(db().recno(), 4u);
  db().select("CatBancos");
  // An unknown page returns false without running the body or changing the current table.
  EXPECT_FALSE(RunOnCatalog(5, [] { ADD_FAILURE() << "ran for page 5"; }));
  EXPECT_EQ(db().alias(), "CatBancos");
}

}  // namespace
}  // namespace quarvel::report
