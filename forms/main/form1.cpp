#include "forms/main/form1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <initializer_list>

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "catalog/storage.h"
#include "forms/about/form2.h"
#include "kit/images.h"
#include "kit/msgbox.h"
#include "report/catalog_report.h"
#include "report/export.h"

namespace quarvel::forms {

using namespace quarvel::kit;

namespace {

using catalog::db;
using grid::TDbfBrowse;

struct ColumnDef {
  const char* title;
  const char* field;
  int width;  // pixels at 100 % scale
  const char* onHeaderClick;
};

// A catalog grid filling its page: columns in order, record selector, dark grey column lines,
// whole-row highlight, alternate rows in the inactive-caption gradient colour, filter bar on.
TDbfBrowse* catalogGrid(QWidget* page, const QString& onChange, const QString& onContextMenu,
                        std::initializer_list<ColumnDef> columns) {
  auto* grid = new TDbfBrowse(page);
  Place(grid, QRect(0, 0, 1409, 671), alClient);
  for (const ColumnDef& c : columns) {
    grid::TDbfBrwColumn* col = grid->AddCol();
    col->cHeader = QString::fromUtf8(c.title);
    col->cFieldName = c.field;
    col->nWidth = c.width;
    col->OnHeaderClick = QString::fromLatin1(c.onHeaderClick);
  }
  grid->nColDividerStyle = 2;
  grid->nMarqueeStyle = 5;
  grid->nHeaderHeight = 36;
  grid->nClrAltPane = SysColor(28);
  grid->SetFilterBar(true);
  grid->OnChange = onChange;
  grid->OnContextMenu = onContextMenu;
  grid->Create();
  return grid;
}

struct TemplateDef {
  int column;  // 1-based
  const char* filterTemplate;
};

// Binds a grid to its catalog, which stands on its first record in its start order, and sets
// the filter templates of the columns that do not use their type's default.
void bindCatalog(TDbfBrowse* grid, const char* alias,
                 std::initializer_list<TemplateDef> templates) {
  grid->SetDbf(alias);
  for (const TemplateDef& t : templates)
    grid->aCols[static_cast<size_t>(t.column - 1)]->FilterEval = std::string(t.filterTemplate);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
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

  // 4. Status bar (bottom, created first, so it keeps the bottom strip).
  oStatusBar1 = new TStatusBar(client, 23);
  oStatusBar1->AddPanel(250, QStringLiteral("Morvenda, S.A de C.V."));
  oStatusBar1->AddPanel(300, QStringLiteral("Panel2"));
  oStatusBar1->AddPanel(0, QStringLiteral("Panel3"));

  // 5. Band container with two empty bands.
  oReBar1 = new TReBar(client, QRect(0, 0, 1413, 58), 2);

  // 6. Toolbar into band 1.
  oToolBar1 = new TToolBar(oReBar1, QRect(11, 0, 176, 56), 48);
  oToolBar1->AddButton(QStringLiteral("door_exit"), QStringLiteral("Salir"),
                       QStringLiteral("ToolBar1Item1Click"));
  oToolBar1->AddSeparator();
  oToolBar1->AddButton(QStringLiteral("printer"), QStringLiteral("Imprimir catálogo"),
                       QStringLiteral("ToolBar1Item3Click"));
  oToolBar1->AddButton(QStringLiteral("excel-logo"), QStringLiteral("Exportar a Excel"),
                       QStringLiteral("ToolBar1Item4Click"));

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
  oFolderPage1 = oFolder1->AddPage(QStringLiteral("Productos y Servicios"),
                                   QStringLiteral("shopping_basket_full"));
  oFolderPage2 =
      oFolder1->AddPage(QStringLiteral("Unidades de medida"), QStringLiteral("control_panel"));
  oFolderPage3 = oFolder1->AddPage(QStringLiteral("Bancos"), QStringLiteral("bank_building"));
  oFolder1->SetIndex(3);
  oFolder1->OnChange = QStringLiteral("Folder1Change");

  // 9. The grids, one per page.
  oDbfBrowse2 = catalogGrid(
      oFolderPage1, QStringLiteral("DbfBrowse2Change"), QStringLiteral("DbfBrowse2ContextMenu"),
      {{"Clave Producto Servicio", "clave", 161, "DbfBrowse2Column1HeaderClick"},
       {"Descripción", "descrip", 422, "DbfBrowse2Column2HeaderClick"},
       {"Traslado IVA", "ivatras", 99, ""},
       {"Traslado IEPS", "iepstras", 108, ""},
       {"Complemento", "complemento", 104, ""},
       {"Inicio de Vigencia", "inivigencia", 126, ""},
       {"Fin Vigencia", "finvigencia", 94, ""},
       {"Palabras similares", "similares", 295, ""}});
  oDbfBrowse2->aCols[0]->cPicture = "99999999";
  oDbfBrowse3 = catalogGrid(oFolderPage2, QStringLiteral("DbfBrowse3Change"),
                            QStringLiteral("DbfBrowse3ContextMenu"),
                            {{"Clave Unidad", "claveunidad", 97, "DbfBrowse3Column1HeaderClick"},
                             {"Nombre Unidad", "nombre", 587, "DbfBrowse3Column2HeaderClick"},
                             {"Descripción", "descripcion", 392, ""},
                             {"Simbolo", "simbolo", 173, ""}});
  oDbfBrowse4 = catalogGrid(oFolderPage3, QStringLiteral("DbfBrowse4Change"),
                            QStringLiteral("DbfBrowse4ContextMenu"),
                            {{"Clave Banxico", "cvebanxico", 106, "DbfBrowse4Column1HeaderClick"},
                             {"RFC Banco", "rfcbanco", 120, "DbfBrowse4Column2HeaderClick"},
                             {"Nombre Banco", "nombanco", 1115, "DbfBrowse4Column3HeaderClick"}});
}

void TForm1::FormInitialize(QObject*) {
  QUARVEL_ROUTINE();
  // Each catalog is opened (its index file built when missing), set on its start order and
  // first record, and bound to its grid before the next one is opened.
  catalog::openCatalog(catalog::products());
  bindCatalog(oDbfBrowse2, "CatProdS",
              {{1, "'%' $ clave"}, {2, "'%' $ Upper(descrip)"}, {8, "'%' $ similares"}});
  catalog::openCatalog(catalog::units());
  bindCatalog(oDbfBrowse3, "CatUnids",
              {{1, "'%' $ Upper(claveunidad)"}, {2, "'%' $ nombre"}, {3, "'%' $ descripcion"}});
  catalog::openCatalog(catalog::banks());
  bindCatalog(oDbfBrowse4, "CatBancos",
              {{1, "'%' $ cvebanxico"}, {2, "'%' $ rfcbanco"}, {3, "'%' $ nombanco"}});
  writeCounters("CatProdS");
  // Selecting the page from the program raises no page change, hence the counters above.
  oFolder1->SetIndex(1);
}

void TForm1::writeCounters(const char* alias) {
  uint32_t count = 0, position = 0;
  db().aliased(alias, [&] {
    count = db().keyCount();
    position = db().keyPosition();
  });
  oStatusBar1->SetPanelText(
      2, QStringLiteral("Total de registros encontrados: ") + QString::number(count));
  oStatusBar1->SetPanelText(3, QStringLiteral("Registro: ") + QString::number(position) +
                                   QStringLiteral(" de ") + QString::number(count));
}

const char* TForm1::pageAlias(int nIndex) {
  switch (nIndex) {
    case 1:
      return "CatProdS";
    case 2:
      return "CatUnids";
    case 3:
      return "CatBancos";
    default:
      return nullptr;
  }
}

void TForm1::DbfBrowse2Change(QObject*, bool) {
  writeCounters("CatProdS");
}
void TForm1::DbfBrowse3Change(QObject*, bool) {
  writeCounters("CatUnids");
}
void TForm1::DbfBrowse4Change(QObject*, bool) {
  writeCounters("CatBancos");
}

void TForm1::Folder1Change(QObject*, int nIndex, int) {
  if (const char* alias = pageAlias(nIndex)) writeCounters(alias);
}

// A title click selects that column's order; the record and the filter stay. The counters are
// left as they are until the grid's next change.
void TForm1::DbfBrowse2Column1HeaderClick(QObject*, int, int, int) {
  db().aliased("CatProdS", [] { db().setOrder(2); });
  oDbfBrowse2->Refresh();
}
void TForm1::DbfBrowse2Column2HeaderClick(QObject*, int, int, int) {
  db().aliased("CatProdS", [] { db().setOrder(3); });
  oDbfBrowse2->Refresh();
}
void TForm1::DbfBrowse3Column1HeaderClick(QObject*, int, int, int) {
  db().aliased("CatUnids", [] { db().setOrder(2); });
  oDbfBrowse3->Refresh(true);
}
void TForm1::DbfBrowse3Column2HeaderClick(QObject*, int, int, int) {
  db().aliased("CatUnids", [] { db().setOrder(3); });
  oDbfBrowse3->Refresh(true);
}
void TForm1::DbfBrowse4Column1HeaderClick(QObject*, int, int, int) {
  db().aliased("CatBancos", [] { db().setOrder(1); });
  oDbfBrowse4->Refresh();
}
void TForm1::DbfBrowse4Column2HeaderClick(QObject*, int, int, int) {
  db().aliased("CatBancos", [] { db().setOrder(2); });
  oDbfBrowse4->Refresh();
}
void TForm1::DbfBrowse4Column3HeaderClick(QObject*, int, int, int) {
  db().aliased("CatBancos", [] { db().setOrder(3); });
  oDbfBrowse4->Refresh();
}

void TForm1::Checkbox1Change(QObject*) {
  // The switch raises its change before storing the new state: on here means turned off.
  const bool show = !oCheckbox1->lChecked();
  for (TDbfBrowse* grid : {oDbfBrowse2, oDbfBrowse3, oDbfBrowse4}) grid->SetFilterBar(show);
  if (const char* alias = pageAlias(oFolder1->nIndex())) writeCounters(alias);
}

// Print and export act on the catalog of the page showing.
void TForm1::ToolBar1Item3Click(QObject*) {
  const int page = oFolder1->nIndex();
  report::PrintCatalog(page, this, reportFilterText(page));
}

void TForm1::ToolBar1Item4Click(QObject*) {
  const int page = oFolder1->nIndex();
  report::ExportCatalog(page, this, reportFilterText(page));
}

QString TForm1::reportFilterText(int nIndex) const {
  TDbfBrowse* grids[] = {oDbfBrowse2, oDbfBrowse3, oDbfBrowse4};
  const int column = report::TitleFilterColumn(nIndex);
  if (nIndex < 1 || nIndex > 3 || column < 1) return {};
  TDbfBrowse* grid = grids[nIndex - 1];
  if (column > static_cast<int>(grid->aCols.size())) return {};
  return QString::fromStdString(grid->aCols[column - 1]->cFilter());
}

// The copy commands. The products and units grids share one menu: the page showing decides.
void TForm1::PopupMenu1Item4Click(QObject*, QObject*) {
  if (oFolder1->nIndex() == 1) {
    copyField("CatProdS", "clave");
  } else {
    copyField("CatUnids", "claveunidad");
  }
}
void TForm1::PopupMenu2Item4Click(QObject*, QObject*) {
  copyField("CatBancos", "cvebanxico");
}
void TForm1::PopupMenu2Item5Click(QObject*, QObject*) {
  copyField("CatBancos", "rfcbanco");
}

void TForm1::copyField(const char* alias, const char* field) {
  // Trailing blanks included: the value goes out exactly as the table holds it. Setting the
  // text replaces every format the clipboard held; the platform reports no failure to take it,
  // and there is nothing to tell the user either way.
  const std::string value = db().aliased(alias, [field] { return db().readText(field); });
  QGuiApplication::clipboard()->setText(QString::fromStdString(value));
}

void TForm1::Menu1Item1_1Click(QObject* item, QObject*) {
  ToolBar1Item3Click(item);
}
void TForm1::Menu1Item1_2Click(QObject* item, QObject*) {
  ToolBar1Item4Click(item);
}
void TForm1::PopupMenu1Item1Click(QObject* item, QObject*) {
  ToolBar1Item3Click(item);
}
void TForm1::PopupMenu1Item2Click(QObject* item, QObject*) {
  ToolBar1Item4Click(item);
}

void TForm1::Menu1Item1_3Click(QObject*, QObject*) {
  confirmExit();
}
void TForm1::ToolBar1Item1Click(QObject*) {
  confirmExit();
}

void TForm1::confirmExit() {
  // No is the default; the box has nothing that cancels, so Esc does nothing.
  if (MsgNoYes(QStringLiteral("¿ Salir de Quarvel ?"), QStringLiteral("Salir"))) close();
}

void TForm1::Menu1Item2_1Click(QObject*, QObject*) {
  (new TForm2(this))->ShowModal();
}

void TForm1::DbfBrowse2ContextMenu(QObject* sender, int nPosX, int nPosY) {
  popupAt(oPopupMenu1, sender, QPoint(nPosX, nPosY));
}
void TForm1::DbfBrowse3ContextMenu(QObject* sender, int nPosX, int nPosY) {
  popupAt(oPopupMenu1, sender, QPoint(nPosX, nPosY));
}
void TForm1::DbfBrowse4ContextMenu(QObject* sender, int nPosX, int nPosY) {
  popupAt(oPopupMenu2, sender, QPoint(nPosX, nPosY));
}

void TForm1::popupAt(TMenu* menu, QObject* grid, QPoint point) {
  auto* widget = qobject_cast<QWidget*>(grid);
  menu->Popup(widget ? widget->mapToGlobal(point) : point);
}

}  // namespace quarvel::forms
