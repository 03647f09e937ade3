#include "forms/main/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>
#include <QTabBar>
#include <utility>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "forms/about/form2.h"
#include "forms/main/update.h"
#include "grid/reportbox.h"
#include "kit/images.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/export.h"

namespace quarvel::forms {

using namespace quarvel::kit;

namespace {

using catalog::db;
using grid::TDbfBrowse;

// A catalog grid filling its page, with the catalog's columns in order: record selector, dark
// grey column lines, whole-row highlight, alternate rows in the inactive-caption gradient
// colour, filter bar on. A title that selects an order is bound to the handler named after the
// grid and the column.
TDbfBrowse* catalogGrid(QWidget* page, const catalog::CatalogDef& def, const QString& name) {
  auto* grid = new TDbfBrowse(page);
  Place(grid, QRect(0, 0, 1409, 671), alClient);
  int number = 0;
  for (const catalog::GridColumn& c : def.columns) {
    ++number;
    grid::TDbfBrwColumn* col = grid->AddCol();
    col->cHeader = QString::fromUtf8(c.title);
    col->cFieldName = c.field;
    col->nWidth = c.width;
    col->cPicture = c.picture;
    if (c.titleOrder != 0)
      col->OnHeaderClick = name + QStringLiteral("Column%1HeaderClick").arg(number);
  }
  grid->nColDividerStyle = 2;
  grid->nMarqueeStyle = 5;
  grid->nHeaderHeight = 36;
  grid->nClrAltPane = SysColor(28);
  grid->SetFilterBar(true);
  grid->OnChange = name + QStringLiteral("Change");
  grid->OnContextMenu = name + QStringLiteral("ContextMenu");
  grid->OnCopy = name + QStringLiteral("Copy");
  grid->Create();
  return grid;
}

// Binds a grid to its catalog, which stands on its first record in its start order, and sets
// the filter templates of the columns that do not use their type's default.
void bindCatalog(TDbfBrowse* grid, const catalog::CatalogDef& def) {
  QUARVEL_ROUTINE();
  grid->SetDbf(def.alias);
  for (size_t i = 0; i < def.columns.size(); ++i)
    if (*def.columns[i].filterTemplate)
      grid->aCols[i]->FilterEval = std::string(def.columns[i].filterTemplate);
}

// The search box above a page's grid; created before the grid, so that it keeps the top strip.
grid::TSearchBox* pageSearchBox(QWidget* page, const QString& placeholder) {
  auto* box = new grid::TSearchBox(page);
  box->Edit()->setPlaceholderText(placeholder);
  Place(box, QRect(0, 0, 1409, box->sizeHint().height()), alTop);
  return box;
}

// The detail strip under a page's grid; created before the grid, so that it keeps the bottom.
grid::TDetailStrip* pageDetailStrip(QWidget* page) {
  auto* strip = new grid::TDetailStrip(page);
  Place(strip, QRect(0, 0, 1409, strip->height()), alBottom);
  return strip;
}

using grid::DetailItem;

std::vector<DetailItem> productDetails() {
  return {DetailItem::Wide(QStringLiteral("Descripción"), "descrip"),
          DetailItem::Wide(QStringLiteral("Palabras similares"), "similares"),
          {QStringLiteral("Traslado IVA"), "ivatras"},
          {QStringLiteral("Traslado IEPS"), "iepstras"},
          {QStringLiteral("Estímulo Franja Fronteriza"), "estimulo", DetailItem::YesNo},
          {QStringLiteral("Complemento"), "complemento"},
          {QStringLiteral("Vigencia"), "inivigencia", DetailItem::Period, "finvigencia"}};
}

std::vector<DetailItem> unitDetails() {
  return {DetailItem::Wide(QStringLiteral("Nombre"), "nombre"),
          DetailItem::Wide(QStringLiteral("Descripción"), "descripcion"),
          DetailItem::Wide(QStringLiteral("Nota"), "nota"),
          {QStringLiteral("Símbolo"), "simbolo"},
          {QStringLiteral("Vigencia"), "inivigencia", DetailItem::Period, "finvigencia"}};
}

std::vector<DetailItem> bankDetails() {
  return {DetailItem::Wide(QStringLiteral("Nombre corto"), "nombrecorto"),
          DetailItem::Wide(QStringLiteral("Razón social"), "nombanco"),
          {QStringLiteral("RFC"), "rfcbanco"},
          {QStringLiteral("Vigencia"), "inivigencia", DetailItem::Period, "finvigencia"}};
}

// The field a copy's confirmation names the record by.
const char* nameField(const catalog::CatalogDef& def) {
  if (&def == &catalog::products()) return "descrip";
  if (&def == &catalog::units()) return "nombre";
  return "nombrecorto";
}

QString withoutTrailingBlanks(const std::string& text) {
  const size_t end = text.find_last_not_of(" \t\r\n");
  const std::string kept = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  return QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  copyNoteTimer_.setSingleShot(true);
  copyNoteTimer_.setInterval(kCopyNoteMs);
  connect(&copyNoteTimer_, &QTimer::timeout, this, [this] {
    copyNote_.clear();
    writeNote();
  });
  CreateForm();
  Initialize();
}

void TForm1::CreateForm() {
  // 1. Window, created hidden.
  setWindowTitle(QStringLiteral("Quarvel Buscador rápido"));
  SetFormFont(Font(QStringLiteral("MS Sans Serif"), 8, 400));
  setWindowIcon(IconResource(QStringLiteral("index32")));
  SetBounds(318, 164, 1413, 813);
  OnInitialize = QStringLiteral("FormInitialize");
  QWidget* client = Client();

  // 2. Menu bar.
  oMenu1 = new TMenuBar(this);
  TMenu* file = oMenu1->AddMenu(QStringLiteral("Archivo"));
  file->AddItem(QStringLiteral("Imprimir catálogo"), QStringLiteral("printer24"),
                QStringLiteral("Menu1Item1_1Click"));
  file->AddItem(QStringLiteral("Exportar a Excel"), QStringLiteral("excel24"),
                QStringLiteral("Menu1Item1_2Click"));
  file->AddSeparator();
  file->AddItem(QStringLiteral("Quitar filtros"), QStringLiteral("filter_clear24"),
                QStringLiteral("Menu1Item1_4Click"));
  file->AddSeparator();
  file->AddItem(QStringLiteral("Actualizar catálogos…"), QStringLiteral("index"),
                QStringLiteral("Menu1Item1_5Click"));
  file->AddSeparator();
  file->AddItem(QStringLiteral("Salir"), QStringLiteral("door_exit24"),
                QStringLiteral("Menu1Item1_3Click"));
  TMenu* help = oMenu1->AddMenu(QStringLiteral("Ayuda"));
  help->AddItem(QStringLiteral("Acerca de ..."), QStringLiteral("question"),
                QStringLiteral("Menu1Item2_1Click"));

  // 3. Context menus. The second one uses the first one's print and export handlers.
  oPopupMenu1 = new TMenu(this);
  oPopupMenu1->AddItem(QStringLiteral("Imprimir catalogo"), QStringLiteral("printer24"),
                       QStringLiteral("PopupMenu1Item1Click"));
  oPopupMenu1->AddItem(QStringLiteral("Exportar a Excel"), QStringLiteral("excel24"),
                       QStringLiteral("PopupMenu1Item2Click"));
  oPopupMenu1->AddSeparator();
  oPopupMenu1->AddItem(QStringLiteral("Copiar clave al portapapeles"), QStringLiteral("copy24"),
                       QStringLiteral("PopupMenu1Item4Click"));
  oPopupMenu1->AddSeparator();
  oPopupMenu1->AddItem(QStringLiteral("Quitar filtros"), QStringLiteral("filter_clear24"),
                       QStringLiteral("PopupMenu1Item6Click"));
  oPopupMenu2 = new TMenu(this);
  oPopupMenu2->AddItem(QStringLiteral("Imprimir catalogo"), QStringLiteral("printer24"),
                       QStringLiteral("PopupMenu1Item1Click"));
  oPopupMenu2->AddItem(QStringLiteral("Exportar a Excel"), QStringLiteral("excel24"),
                       QStringLiteral("PopupMenu1Item2Click"));
  oPopupMenu2->AddSeparator();
  oPopupMenu2->AddItem(QStringLiteral("Copiar clave Banxico al portapapeles"),
                       QStringLiteral("copy_lock"), QStringLiteral("PopupMenu2Item4Click"));
  oPopupMenu2->AddItem(QStringLiteral("Copiar RFC del Banco al portapapeles"),
                       QStringLiteral("copy_certificate"), QStringLiteral("PopupMenu2Item5Click"));
  oPopupMenu2->AddSeparator();
  oPopupMenu2->AddItem(QStringLiteral("Quitar filtros"), QStringLiteral("filter_clear24"),
                       QStringLiteral("PopupMenu2Item7Click"));

  // 4. Status bar (bottom, created first, so it keeps the bottom strip).
  oStatusBar1 = new TStatusBar(client, 23);
  oStatusBar1->AddPanel(250, QStringLiteral("Morvenda, S.A de C.V."));
  oStatusBar1->AddPanel(300, QStringLiteral("Panel2"));
  oStatusBar1->AddPanel(250, QStringLiteral("Panel3"));
  oStatusBar1->AddPanel(0, QString());  // copy confirmations, filters out of view

  // 5. Band container with two empty bands.
  oReBar1 = new TReBar(client, QRect(0, 0, 1413, 58), 2);

  // 6. Toolbar into band 1.
  oToolBar1 = new TToolBar(oReBar1, QRect(11, 0, 240, 56), 48);
  oToolBar1->AddButton(QStringLiteral("door_exit"), QStringLiteral("Salir"),
                       QStringLiteral("ToolBar1Item1Click"));
  oToolBar1->AddSeparator();
  oToolBar1->AddButton(QStringLiteral("printer"), QStringLiteral("Imprimir catálogo"),
                       QStringLiteral("ToolBar1Item3Click"));
  oToolBar1->AddButton(QStringLiteral("excel-logo"), QStringLiteral("Exportar a Excel"),
                       QStringLiteral("ToolBar1Item4Click"));
  oToolBar1->AddSeparator();
  oToolBar1->AddButton(QStringLiteral("filter_clear"), QStringLiteral("Quitar filtros"),
                       QStringLiteral("ToolBar1Item6Click"));

  // 7. Filter switch with its labels into band 2; on before its handler is bound.
  oBevel1 = new TPanel(oReBar1, QRect(204, 3, 196, 50));
  oCheckbox1 = new TSwitch(oBevel1, QRect(68, 8, 50, 30));
  oCheckbox1->SetChecked(true);
  oCheckbox1->OnChange = QStringLiteral("Checkbox1Change");
  oLabel1 = new TLabel(oBevel1, QRect(16, 16, 46, 14), QStringLiteral("Sin Filtros"), font());
  oLabel2 = new TLabel(oBevel1, QRect(120, 16, 55, 14), QStringLiteral("Filtro activo"), font());

  // 8. Tab control: pages, page 3 selected, then the change handler bound.
  oFolder1 = new TFolder(client, QRect(0, 58, 1413, 712), alClient,
                         Font(QStringLiteral("MS Sans Serif"), 10, 400), 32);
  oFolderPage1 = oFolder1->AddPage(QString::fromUtf8(catalog::products().caption),
                                   QStringLiteral("shopping_basket_full"));
  oFolderPage2 = oFolder1->AddPage(QString::fromUtf8(catalog::units().caption),
                                   QStringLiteral("control_panel"));
  oFolderPage3 = oFolder1->AddPage(QString::fromUtf8(catalog::banks().caption),
                                   QStringLiteral("bank_building"));
  oFolder1->SetIndex(3);
  oFolder1->OnChange = QStringLiteral("Folder1Change");

  // 9. Each page: its search box at the top, the detail strip at the bottom, the grid between.
  oSearchBox1 =
      pageSearchBox(oFolderPage1, QStringLiteral("clave, descripción o palabras similares"));
  oDetailStrip1 = pageDetailStrip(oFolderPage1);
  oDbfBrowse2 = catalogGrid(oFolderPage1, catalog::products(), QStringLiteral("DbfBrowse2"));
  oSearchBox2 = pageSearchBox(oFolderPage2, QStringLiteral("clave, nombre o símbolo"));
  oDetailStrip2 = pageDetailStrip(oFolderPage2);
  oDbfBrowse3 = catalogGrid(oFolderPage2, catalog::units(), QStringLiteral("DbfBrowse3"));
  oSearchBox3 = pageSearchBox(oFolderPage3, QStringLiteral("clave, nombre o RFC"));
  oDetailStrip3 = pageDetailStrip(oFolderPage3);
  oDbfBrowse4 = catalogGrid(oFolderPage3, catalog::banks(), QStringLiteral("DbfBrowse4"));
  for (int page = 1; page <= 3; ++page) {
    TDbfBrowse* grid = PageGrid(page);
    grid->AttachSearch(PageSearchBox(page));
    connect(grid, &TDbfBrowse::filtersOutOfViewChanged, this, &TForm1::writeNote);
  }
  // Ctrl+F: to the search box of the page showing, from anywhere in the window.
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, &TForm1::FocusSearch);
}

void TForm1::FormInitialize(QObject*) {
  QUARVEL_ROUTINE();
  // Each catalog is opened (its index file built when missing), set on its start order and
  // first record, and bound to its grid before the next one is opened.
  const std::pair<TDbfBrowse*, const catalog::CatalogDef*> grids[] = {
      {oDbfBrowse2, &catalog::products()},
      {oDbfBrowse3, &catalog::units()},
      {oDbfBrowse4, &catalog::banks()}};
  for (const auto& [grid, def] : grids) {
    catalog::openCatalog(*def);
    bindCatalog(grid, *def);
  }
  oDetailStrip1->SetItems(productDetails());
  oDetailStrip2->SetItems(unitDetails());
  oDetailStrip3->SetItems(bankDetails());
  for (int page = 1; page <= 3; ++page)
    PageDetailStrip(page)->SetDbf(catalog::catalogOfPage(page)->alias);
  writeCounters(catalog::products());
  // Selecting the page from the program raises no page change, hence the counters above.
  oFolder1->SetIndex(1);
  // People come to type what they look for.
  FocusSearch();
}

TDbfBrowse* TForm1::PageGrid(int nIndex) const {
  switch (nIndex) {
    case 1:
      return oDbfBrowse2;
    case 2:
      return oDbfBrowse3;
    case 3:
      return oDbfBrowse4;
    default:
      return nullptr;
  }
}

grid::TSearchBox* TForm1::PageSearchBox(int nIndex) const {
  switch (nIndex) {
    case 1:
      return oSearchBox1;
    case 2:
      return oSearchBox2;
    case 3:
      return oSearchBox3;
    default:
      return nullptr;
  }
}

grid::TDetailStrip* TForm1::PageDetailStrip(int nIndex) const {
  switch (nIndex) {
    case 1:
      return oDetailStrip1;
    case 2:
      return oDetailStrip2;
    case 3:
      return oDetailStrip3;
    default:
      return nullptr;
  }
}

void TForm1::FocusSearch() {
  if (grid::TSearchBox* box = PageSearchBox(oFolder1->nIndex())) box->Focus();
}

void TForm1::writeCounters(const catalog::CatalogDef& def) {
  QUARVEL_ROUTINE();
  uint32_t count = 0, position = 0;
  db().aliased(def.alias, [&] {
    count = db().keyCount();
    position = db().keyPosition();
  });
  oStatusBar1->SetPanelText(
      2, QStringLiteral("Total de registros encontrados: ") + QString::number(count));
  oStatusBar1->SetPanelText(3, QStringLiteral("Registro: ") + QString::number(position) +
                                   QStringLiteral(" de ") + QString::number(count));
}

void TForm1::DbfBrowse2Change(QObject*, bool) {
  QUARVEL_ROUTINE();
  writeCounters(catalog::products());
  oDetailStrip1->Refresh();
}
void TForm1::DbfBrowse3Change(QObject*, bool) {
  QUARVEL_ROUTINE();
  writeCounters(catalog::units());
  oDetailStrip2->Refresh();
}
void TForm1::DbfBrowse4Change(QObject*, bool) {
  QUARVEL_ROUTINE();
  writeCounters(catalog::banks());
  oDetailStrip3->Refresh();
}

void TForm1::Folder1Change(QObject*, int nIndex, int) {
  QUARVEL_ROUTINE();
  // What was typed on the page left is installed now, before this page's counters are
  // written, rather than after the delay, over them.
  grid::ReportBox::DeliverPending();
  if (const catalog::CatalogDef* def = catalog::catalogOfPage(nIndex)) writeCounters(*def);
  writeNote();
  // Typing goes on in the new page's search box, unless the tabs are being walked with keys.
  if (!qobject_cast<QTabBar*>(QApplication::focusWidget())) FocusSearch();
}

// A title click selects that column's order; the record and the filter stay. The counters are
// left as they are until the grid's next change.
void TForm1::titleClick(TDbfBrowse* grid, const catalog::CatalogDef& def, int column) {
  QUARVEL_ROUTINE();
  const int order = def.columns[static_cast<size_t>(column - 1)].titleOrder;
  db().aliased(def.alias, [order] { db().setOrder(order); });
  grid->Refresh(def.titleClickShowsRecordOnTop);
}
void TForm1::DbfBrowse2Column1HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse2, catalog::products(), 1);
}
void TForm1::DbfBrowse2Column2HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse2, catalog::products(), 2);
}
void TForm1::DbfBrowse3Column1HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse3, catalog::units(), 1);
}
void TForm1::DbfBrowse3Column2HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse3, catalog::units(), 2);
}
void TForm1::DbfBrowse4Column1HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse4, catalog::banks(), 1);
}
void TForm1::DbfBrowse4Column2HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse4, catalog::banks(), 2);
}
void TForm1::DbfBrowse4Column3HeaderClick(QObject*, int, int, int) {
  QUARVEL_ROUTINE();
  titleClick(oDbfBrowse4, catalog::banks(), 3);
}

void TForm1::Checkbox1Change(QObject*) {
  // The switch raises its change before storing the new state: on here means turned off.
  QUARVEL_ROUTINE();
  const bool show = !oCheckbox1->lChecked();
  for (TDbfBrowse* grid : {oDbfBrowse2, oDbfBrowse3, oDbfBrowse4}) grid->SetFilterBar(show);
  if (const catalog::CatalogDef* def = catalog::catalogOfPage(oFolder1->nIndex()))
    writeCounters(*def);
  writeNote();
}

// Print and export act on the catalog of the page showing.
void TForm1::ToolBar1Item3Click(QObject*) {
  QUARVEL_ROUTINE();
  const int page = oFolder1->nIndex();
  report::PrintCatalog(page, this, reportFilterText(page));
}

void TForm1::ToolBar1Item4Click(QObject*) {
  QUARVEL_ROUTINE();
  const int page = oFolder1->nIndex();
  report::ExportCatalog(page, this, reportFilterText(page));
}

QString TForm1::reportFilterText(int nIndex) const {
  // The title names what the listing is made with: the one typed, installed first. That is
  // the filter box of the title's column and the search box, whichever hold text.
  grid::ReportBox::DeliverPending();
  TDbfBrowse* grids[] = {oDbfBrowse2, oDbfBrowse3, oDbfBrowse4};
  const catalog::CatalogDef* def = catalog::catalogOfPage(nIndex);
  if (!def) return {};
  TDbfBrowse* grid = grids[def->page - 1];
  const int column = def->report.filterColumn;
  QString filter;
  if (column >= 1 && column <= static_cast<int>(grid->aCols.size()))
    filter = QString::fromStdString(grid->aCols[static_cast<size_t>(column - 1)]->cFilter());
  // A catalog that is not open has no search; the walk that follows reports it.
  QString search;
  if (catalog::db().slotOf(def->alias) != 0)
    search = QString::fromStdString(catalog::db().aliased(def->alias, [] {
               return catalog::db().searchText();
             })).simplified();
  if (search.isEmpty()) return filter;
  if (filter.trimmed().isEmpty()) return search;
  // The report puts the text between quotes: "filter" y "search".
  return filter.trimmed() + QStringLiteral("\" y \"") + search;
}

// The copy commands. The products and units grids share one menu: the page showing decides.
void TForm1::PopupMenu1Item4Click(QObject*, QObject*) {
  const catalog::CatalogDef& def = oFolder1->nIndex() == 1 ? catalog::products() : catalog::units();
  QUARVEL_ROUTINE();
  copyField(def, def.copyFields[0]);
}
void TForm1::PopupMenu2Item4Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  copyField(catalog::banks(), catalog::banks().copyFields[0]);
}
void TForm1::PopupMenu2Item5Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  copyField(catalog::banks(), catalog::banks().copyFields[1]);
}

// The grids' copy gestures take what the context menu's first copy command takes; on the banks
// page Ctrl+Shift+C takes the RFC, elsewhere the key as well.
void TForm1::DbfBrowse2Copy(QObject*, bool) {
  QUARVEL_ROUTINE();
  copyField(catalog::products(), catalog::products().copyFields[0]);
}
void TForm1::DbfBrowse3Copy(QObject*, bool) {
  QUARVEL_ROUTINE();
  copyField(catalog::units(), catalog::units().copyFields[0]);
}
void TForm1::DbfBrowse4Copy(QObject*, bool lAlternate) {
  QUARVEL_ROUTINE();
  copyField(catalog::banks(), catalog::banks().copyFields[lAlternate ? 1 : 0]);
}

void TForm1::copyField(const catalog::CatalogDef& def, const char* field) {
  QUARVEL_ROUTINE();
  // The key copied is the one of the listing the user typed.
  grid::ReportBox::DeliverPending();
  bool found = false;
  std::string value, name;
  db().aliased(def.alias, [&] {
    if (db().eof()) return;
    found = true;
    value = db().readText(field);
    name = db().readText(nameField(def));
  });
  if (!found) return;  // an empty result copies nothing
  // The blanks that fill the field are not part of the value: "GK " is not the key GK.
  const QString text = withoutTrailingBlanks(value);
  if (text.isEmpty()) {
    if (QLatin1String(field) == QLatin1String("rfcbanco"))
      MsgInfo(QStringLiteral("Este banco no tiene RFC en el catálogo"));
    return;
  }
  // Setting the text replaces every format the clipboard held.
  QGuiApplication::clipboard()->setText(text);
  copyNote_ =
      QStringLiteral("Copiado: ") + text + QStringLiteral(" – ") + withoutTrailingBlanks(name);
  copyNoteTimer_.start();
  writeNote();
}

void TForm1::writeNote() {
  QString note = copyNote_;
  if (note.isEmpty()) {
    if (TDbfBrowse* grid = PageGrid(oFolder1->nIndex())) {
      const QStringList hidden = grid->FiltersOutOfView();
      if (!hidden.isEmpty()) note = QStringLiteral("Filtros: ") + hidden.join(QStringLiteral(", "));
    }
  }
  oStatusBar1->SetPanelText(4, note);
}

// "Quitar filtros": the page showing gets its whole catalog back, in the order it had before
// any search.
void TForm1::clearFilters() {
  QUARVEL_ROUTINE();
  if (TDbfBrowse* grid = PageGrid(oFolder1->nIndex())) grid->ClearFilters();
  writeNote();
}
void TForm1::Menu1Item1_4Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  clearFilters();
}
void TForm1::ToolBar1Item6Click(QObject*) {
  QUARVEL_ROUTINE();
  clearFilters();
}
void TForm1::PopupMenu1Item6Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  clearFilters();
}
void TForm1::PopupMenu2Item7Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  clearFilters();
}

void TForm1::Menu1Item1_1Click(QObject* item, QObject*) {
  QUARVEL_ROUTINE();
  ToolBar1Item3Click(item);
}
void TForm1::Menu1Item1_2Click(QObject* item, QObject*) {
  QUARVEL_ROUTINE();
  ToolBar1Item4Click(item);
}
void TForm1::PopupMenu1Item1Click(QObject* item, QObject*) {
  QUARVEL_ROUTINE();
  ToolBar1Item3Click(item);
}
void TForm1::PopupMenu1Item2Click(QObject* item, QObject*) {
  QUARVEL_ROUTINE();
  ToolBar1Item4Click(item);
}

// "Actualizar catálogos…": the work is in update.cpp.
void TForm1::Menu1Item1_5Click(QObject*, QObject*) {
  UpdateCatalogs(*this);
}

void TForm1::Menu1Item1_3Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  confirmExit();
}
void TForm1::ToolBar1Item1Click(QObject*) {
  QUARVEL_ROUTINE();
  confirmExit();
}

void TForm1::confirmExit() {
  // No is the default; the box has nothing that cancels, so Esc does nothing.
  QUARVEL_ROUTINE();
  if (MsgNoYes(QStringLiteral("¿ Salir de Quarvel ?"), QStringLiteral("Salir"))) close();
}

void TForm1::Menu1Item2_1Click(QObject*, QObject*) {
  QUARVEL_ROUTINE();
  (new TForm2(this))->ShowModal();
}

void TForm1::DbfBrowse2ContextMenu(QObject* sender, int nPosX, int nPosY) {
  QUARVEL_ROUTINE();
  popupAt(oPopupMenu1, sender, QPoint(nPosX, nPosY));
}
void TForm1::DbfBrowse3ContextMenu(QObject* sender, int nPosX, int nPosY) {
  QUARVEL_ROUTINE();
  popupAt(oPopupMenu1, sender, QPoint(nPosX, nPosY));
}
void TForm1::DbfBrowse4ContextMenu(QObject* sender, int nPosX, int nPosY) {
  QUARVEL_ROUTINE();
  popupAt(oPopupMenu2, sender, QPoint(nPosX, nPosY));
}

void TForm1::popupAt(TMenu* menu, QObject* grid, QPoint point) {
  auto* widget = qobject_cast<QWidget*>(grid);
  menu->Popup(widget ? widget->mapToGlobal(point) : point);
}

}  // namespace quarvel::forms
