#pragma once
// The "items" table the grid tests browse: 100 records whose values follow simple rules, so
// that a test can count the expected matches without asking the grid.

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "expr/value.h"
#include "grid_fixture.h"

namespace quarvel::test {

struct Item {
  std::string code;  // K001 ... K100
  std::string name;
  double qty;
  expr::Date born;  // empty for every fifth record
  bool active;
};

constexpr int kItems = 100;

// Names holding the texts the filter must match literally.
inline const std::vector<std::string>& itemNames() {
  static const std::vector<std::string> names = {
      "Apple",          "banana split", "O'Brien",       "50% off",      "a||b",
      "Ωmega",          "curly ’quote", "emoji 😀 face",  "1/2' pipe",    "say \"hi\"",
      "both ' and \"",  "Cherry",       "  lead blanks", "trail  x",     "Árbol",
      "cebolla blanca", "CEBOLLA",      "dos  espacios", "percent%sign", "plain"};
  return names;
}

inline Item item(int i) {
  char code[8];
  std::snprintf(code, sizeof code, "K%03d", i);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/2019", i % 28 + 1, i % 12 + 1);
  Item it;
  it.code = code;
  it.name = itemNames()[static_cast<size_t>(i) % itemNames().size()];
  it.qty = i % 20 == 3 ? -3.5 : static_cast<double>(i % 20) - 5;
  it.born = i % 5 == 0 ? expr::Date{} : expr::dateFromText(date);
  it.active = i % 3 == 0;
  return it;
}

// Builds the table in `dir` with tags code (order 1) and name (order 2); returns its alias.
inline std::string makeItems(const QString& dir) {
  const std::vector<expr::FieldInfo> fields = {{"code", expr::FieldType::Character, 6, 0},
                                               {"name", expr::FieldType::Character, 24, 0},
                                               {"qty", expr::FieldType::Numeric, 8, 2},
                                               {"born", expr::FieldType::Date, 8, 0},
                                               {"active", expr::FieldType::Logical, 1, 0}};
  std::vector<std::vector<expr::Value>> rows;
  for (int i = 1; i <= kItems; ++i) {
    const Item it = item(i);
    rows.push_back({it.code, it.name, it.qty, it.born, it.active});
  }
  return makeTable(dir, "items", fields, rows, {"code", "name"});
}

// Puts the table back as each test starts: no filter, code order, first record.
inline void rewindItems(const std::string& alias) {
  db().aliased(alias, [] {
    db().setSearch({});
    db().clearFilter();
    db().setOrder(1);
    db().goTop();
  });
}

// How many items satisfy `keep`.
template <class F>
uint32_t countItems(F keep) {
  uint32_t n = 0;
  for (int i = 1; i <= kItems; ++i) n += keep(item(i)) ? 1 : 0;
  return n;
}

// The name as the table holds it: padded with blanks to the field's 24 characters.
inline QString paddedName(const Item& it) {
  QString s = QString::fromStdString(it.name);
  return s + QString(24 - static_cast<int>(s.toStdU32String().size()), QLatin1Char(' '));
}

// A form holding a grid on "items" with one column per field and one for a field the table
// lacks, bound to the table in its present state, shown and active.
struct ItemsGrid {
  RecordingForm* form = nullptr;
  grid::TDbfBrowse* grid = nullptr;

  explicit ItemsGrid(const std::string& alias, int width = 700, int height = 400) {
    form = new RecordingForm;
    form->alias = alias;
    form->SetBounds(10, 10, width, height);
    grid = new grid::TDbfBrowse(form->Client());
    grid->setObjectName(QStringLiteral("grid"));
    grid->setGeometry(0, 0, width, height);
    struct Col {
      const char* title;
      const char* field;
      int width;
      const char* filterTemplate;
    };
    const Col cols[] = {{"Código", "code", 80, "'%' $ code"}, {"Nombre", "name", 200, ""},
                        {"Cantidad", "qty", 80, ""},          {"Nacido", "born", 100, ""},
                        {"Activo", "active", 60, ""},         {"Otro", "nothere", 80, ""}};
    for (const Col& c : cols) {
      grid::TDbfBrwColumn* col = grid->AddCol();
      col->cHeader = QString::fromUtf8(c.title);
      col->cFieldName = c.field;
      col->nWidth = c.width;
      col->FilterEval = std::string(c.filterTemplate);
      col->OnHeaderClick = QStringLiteral("ColumnHeaderClick");
    }
    grid->OnChange = QStringLiteral("GridChange");
    grid->OnContextMenu = QStringLiteral("GridContextMenu");
    grid->OnFilterChange = QStringLiteral("GridFilterChange");
    grid->OnCopy = QStringLiteral("GridCopy");
    grid->SetFilterBar(true);
    grid->Create();
    grid->SetDbf(alias);
    form->show();
    form->activateWindow();
  }
  ~ItemsGrid() {
    delete form;
    kit::App().Reset();
  }
  ItemsGrid(const ItemsGrid&) = delete;
  ItemsGrid& operator=(const ItemsGrid&) = delete;
};

}  // namespace quarvel::test
