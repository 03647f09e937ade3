#include "forms/main/form1.h"

#include "catalog/catalogs.h"
#include "catalog/error.h"
#include "forms/about/form2.h"
#include "kit/images.h"
#include "kit/msgbox.h"

namespace quarvel::forms {

using namespace quarvel::kit;

namespace {

// Stands where a catalog grid goes until the grid control exists: fills its page and raises
// the grid's context-menu event on a right click.
QWidget* gridPlaceholder(QWidget* page, const QString& onContextMenu) {
  auto* grid = new QWidget(page);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(
      grid, &QWidget::customContextMenuRequested, grid,
      [grid, onContextMenu](const QPoint& point) { Fire(grid, onContextMenu, point); });
  Place(grid, QRect(0, 0, 1409, 671), alClient);
  return grid;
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
  oDbfBrowse2 = gridPlaceholder(oFolderPage1, QStringLiteral("DbfBrowse2ContextMenu"));
  oDbfBrowse3 = gridPlaceholder(oFolderPage2, QStringLiteral("DbfBrowse3ContextMenu"));
  oDbfBrowse4 = gridPlaceholder(oFolderPage3, QStringLiteral("DbfBrowse4ContextMenu"));
}

void TForm1::FormInitialize(QObject*) {
  QUARVEL_ROUTINE();
  // Table half: products, units and banks, missing index files built, start orders set.
  catalog::openCatalogs();
  // Grid half (binding the grids, filter templates, the products' counters) comes with the
  // grid control.
  oFolder1->SetIndex(1);
}

// Column-title clicks, grid changes, the page change and the filter switch act on the grids
// and the status counters; they are filled in with the grid control.
void TForm1::DbfBrowse2Column1HeaderClick(QObject*) {}
void TForm1::DbfBrowse2Column2HeaderClick(QObject*) {}
void TForm1::DbfBrowse2Change(QObject*, bool) {}
void TForm1::DbfBrowse3Change(QObject*, bool) {}
void TForm1::DbfBrowse3Column1HeaderClick(QObject*) {}
void TForm1::DbfBrowse3Column2HeaderClick(QObject*) {}
void TForm1::DbfBrowse4Column1HeaderClick(QObject*) {}
void TForm1::DbfBrowse4Column2HeaderClick(QObject*) {}
void TForm1::DbfBrowse4Column3HeaderClick(QObject*) {}
void TForm1::DbfBrowse4Change(QObject*, bool) {}
void TForm1::Folder1Change(QObject*, int, int) {}
void TForm1::Checkbox1Change(QObject*) {}

// STUB: printing the catalog showing is not written yet; this does nothing.
void TForm1::ToolBar1Item3Click(QObject*) {}

// STUB: exporting the catalog showing is not written yet; this does nothing.
void TForm1::ToolBar1Item4Click(QObject*) {}

// STUB: the copy commands are not written yet; these do nothing.
void TForm1::PopupMenu1Item4Click(QObject*, QObject*) {}
void TForm1::PopupMenu2Item4Click(QObject*, QObject*) {}
void TForm1::PopupMenu2Item5Click(QObject*, QObject*) {}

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

void TForm1::DbfBrowse2ContextMenu(QObject* sender, QPoint point) {
  popupAt(oPopupMenu1, sender, point);
}
void TForm1::DbfBrowse3ContextMenu(QObject* sender, QPoint point) {
  popupAt(oPopupMenu1, sender, point);
}
void TForm1::DbfBrowse4ContextMenu(QObject* sender, QPoint point) {
  popupAt(oPopupMenu2, sender, point);
}

void TForm1::popupAt(TMenu* menu, QObject* grid, QPoint point) {
  auto* widget = qobject_cast<QWidget*>(grid);
  menu->Popup(widget ? widget->mapToGlobal(point) : point);
}

}  // namespace quarvel::forms
