#pragma once
// The main window: menu bar, toolbar and filter switch in a band container, one tab page per
// catalog, the status bar, and the routing of every command to its handler.

#include <QPoint>

#include "catalog/catalogs.h"
#include "grid/dbfbrowse.h"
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

 private:
  void confirmExit();
  void popupAt(kit::TMenu* menu, QObject* grid, QPoint point);
  // Status panels 2 and 3: key count and key position of a catalog's table now.
  void writeCounters(const catalog::CatalogDef& def);
  // Selects the order of a catalog grid's 1-based column title and repaints the grid.
  static void titleClick(grid::TDbfBrowse* grid, const catalog::CatalogDef& def, int column);
  // Puts one field of a catalog's current record on the clipboard, as the table holds it.
  static void copyField(const char* alias, const char* field);
  // What is typed under the column a page's report title names ("" for other pages).
  QString reportFilterText(int nIndex) const;
};

}  // namespace quarvel::forms
