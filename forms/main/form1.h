#pragma once
// The main window: menu bar, toolbar and filter switch in a band container, one tab page per
// catalog (search box, grid, detail strip), the status bar, and the routing of every command
// to its handler.

#include <QPoint>
#include <QTimer>

#include "catalog/catalogs.h"
#include "grid/dbfbrowse.h"
#include "grid/detailstrip.h"
#include "grid/searchbox.h"
#include "kit/controls.h"
#include "kit/form.h"

namespace quarvel::forms {

class TForm1 : public kit::TForm {
  Q_OBJECT

 public:
  // Builds the window hidden with all its controls, then initialises it (opens the
  // catalogs); the caller shows it.
  explicit TForm1(QWidget* parent = nullptr);

  kit::TMenuBar* oMenu1 = nullptr;
  kit::TMenu* oPopupMenu1 = nullptr;
  kit::TMenu* oPopupMenu2 = nullptr;
  kit::TStatusBar* oStatusBar1 = nullptr;
  kit::TReBar* oReBar1 = nullptr;
  kit::TToolBar* oToolBar1 = nullptr;
  kit::TPanel* oBevel1 = nullptr;
  kit::TSwitch* oCheckbox1 = nullptr;
  kit::TLabel* oLabel1 = nullptr;
  kit::TLabel* oLabel2 = nullptr;
  kit::TFolder* oFolder1 = nullptr;
  QWidget* oFolderPage1 = nullptr;
  QWidget* oFolderPage2 = nullptr;
  QWidget* oFolderPage3 = nullptr;
  // The catalog grids of pages 1, 2 and 3.
  grid::TDbfBrowse* oDbfBrowse2 = nullptr;
  grid::TDbfBrowse* oDbfBrowse3 = nullptr;
  grid::TDbfBrowse* oDbfBrowse4 = nullptr;
  // Above each grid its search box, below it the current record's details (pages 1, 2, 3).
  grid::TSearchBox* oSearchBox1 = nullptr;
  grid::TSearchBox* oSearchBox2 = nullptr;
  grid::TSearchBox* oSearchBox3 = nullptr;
  grid::TDetailStrip* oDetailStrip1 = nullptr;
  grid::TDetailStrip* oDetailStrip2 = nullptr;
  grid::TDetailStrip* oDetailStrip3 = nullptr;
  // How long a copy's confirmation stays in the status bar.
  static constexpr int kCopyNoteMs = 4000;

  void CreateForm();
  Q_INVOKABLE void FormInitialize(QObject* sender);
  Q_INVOKABLE void DbfBrowse2Column1HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse2Column2HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse2Change(QObject* sender, bool lBookMarkChanged);
  // Print and export of the catalog showing; every place that offers them calls these.
  Q_INVOKABLE virtual void ToolBar1Item3Click(QObject* sender);
  Q_INVOKABLE virtual void ToolBar1Item4Click(QObject* sender);
  Q_INVOKABLE void Menu1Item1_3Click(QObject* item, QObject* menu);
  Q_INVOKABLE void ToolBar1Item1Click(QObject* sender);
  Q_INVOKABLE void Menu1Item2_1Click(QObject* item, QObject* menu);
  Q_INVOKABLE void Checkbox1Change(QObject* sender);
  Q_INVOKABLE void Menu1Item1_1Click(QObject* item, QObject* menu);
  Q_INVOKABLE void Menu1Item1_2Click(QObject* item, QObject* menu);
  Q_INVOKABLE void DbfBrowse2ContextMenu(QObject* sender, int nPosX, int nPosY);
  Q_INVOKABLE void PopupMenu1Item1Click(QObject* item, QObject* menu);
  Q_INVOKABLE void PopupMenu1Item2Click(QObject* item, QObject* menu);
  Q_INVOKABLE void PopupMenu2Item4Click(QObject* item, QObject* menu);
  Q_INVOKABLE void PopupMenu1Item4Click(QObject* item, QObject* menu);
  Q_INVOKABLE void Folder1Change(QObject* sender, int nIndex, int nFromTab);
  Q_INVOKABLE void DbfBrowse3Change(QObject* sender, bool lBookMarkChanged);
  Q_INVOKABLE void DbfBrowse3Column1HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse3Column2HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse3ContextMenu(QObject* sender, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse4Column1HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse4Column2HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse4Column3HeaderClick(QObject* sender, int nFlags, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse4ContextMenu(QObject* sender, int nPosX, int nPosY);
  Q_INVOKABLE void DbfBrowse4Change(QObject* sender, bool lBookMarkChanged);
  Q_INVOKABLE void PopupMenu2Item5Click(QObject* item, QObject* menu);
  // Copy in one gesture (Ctrl+C, Enter, double click; Ctrl+Shift+C the bank's RFC).
  Q_INVOKABLE void DbfBrowse2Copy(QObject* sender, bool lAlternate);
  Q_INVOKABLE void DbfBrowse3Copy(QObject* sender, bool lAlternate);
  Q_INVOKABLE void DbfBrowse4Copy(QObject* sender, bool lAlternate);
  // "Quitar filtros" from the menu, the toolbar and the two context menus.
  Q_INVOKABLE void Menu1Item1_4Click(QObject* item, QObject* menu);
  Q_INVOKABLE void ToolBar1Item6Click(QObject* sender);
  Q_INVOKABLE void PopupMenu1Item6Click(QObject* item, QObject* menu);
  Q_INVOKABLE void PopupMenu2Item7Click(QObject* item, QObject* menu);
  // "Actualizar catálogos…" (forms/main/update.h).
  Q_INVOKABLE void Menu1Item1_5Click(QObject* item, QObject* menu);

  // The grid, search box and detail strip of a page (1, 2 or 3); nullptr for another.
  grid::TDbfBrowse* PageGrid(int nIndex) const;
  grid::TSearchBox* PageSearchBox(int nIndex) const;
  grid::TDetailStrip* PageDetailStrip(int nIndex) const;
  // Puts the keyboard focus in the search box of the page showing, its text selected.
  void FocusSearch();

 private:
  void confirmExit();
  void popupAt(kit::TMenu* menu, QObject* grid, QPoint point);
  // Status panels 2 and 3: key count and key position of a catalog's table now.
  void writeCounters(const catalog::CatalogDef& def);
  // Selects the order of a catalog grid's 1-based column title and repaints the grid.
  static void titleClick(grid::TDbfBrowse* grid, const catalog::CatalogDef& def, int column);
  // Puts one field of a catalog's current record on the clipboard without trailing blanks and
  // confirms it in the status bar. Nothing is copied without a record; a field with nothing
  // in it (a bank without RFC) is told in a message and leaves the clipboard as it was.
  void copyField(const catalog::CatalogDef& def, const char* field);
  // Empties the filter boxes and the search box of the page showing.
  void clearFilters();
  // Status panel 4: a copy's confirmation while it lasts, otherwise the filters in force whose
  // boxes are out of view on the page showing.
  void writeNote();
  QString copyNote_;
  QTimer copyNoteTimer_;
  // What is typed under the column a page's report title names ("" for other pages).
  QString reportFilterText(int nIndex) const;
};

}  // namespace quarvel::forms
