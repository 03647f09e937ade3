#pragma once
// The export command of the catalog pages: the same listing the print command produces,
// written as a spreadsheet workbook (.xlsx) into the user's documents folder and handed to the
// desktop's spreadsheet application. The clipboard is not used.

#include <QString>
#include <functional>
#include <memory>

#include "catalog/error.h"
#include "report/report.h"

class QWidget;

namespace quarvel::report {

// The export definition of a page: the print command's (CatalogReport) with the export's
// own job name and preview flag. nullptr for any other page.
std::unique_ptr<TReport> ExportReport(int page, const QString& filterText);

// The export command (toolbar, menu and context menu): writes the matching records of the
// page's catalog into a workbook and opens it; the catalog table is left current, back on
// its record. Returns what ToExcel() returned; false for any other page.
bool ExportCatalog(int page, QWidget* owner, const QString& filterText, catalog::CallSite at = {});

// Where exported workbooks go and PDF files are offered: the user's documents folder, made
// when missing; the home folder when it cannot be made or written.
QString DocumentsFolder();

// Hands a finished workbook to the spreadsheet application; returns "" when it was handed
// over, otherwise a short reason why not. The program does not wait for the application.
using OpenWorkbookHook = std::function<QString(const QString& path)>;
// Replaces the desktop's application (tests); returns the previous hook. An empty hook
// restores the desktop.
OpenWorkbookHook SetOpenWorkbookHook(OpenWorkbookHook hook);

// Asks where to save a workbook that no application could open, suggesting `suggested` (the
// absolute path it has in its folder); returns the chosen path, "" when the user declined.
using SaveWorkbookHook = std::function<QString(QWidget* parent, const QString& suggested)>;
// Replaces the save dialog (tests); returns the previous hook. An empty hook restores it.
SaveWorkbookHook SetSaveWorkbookHook(SaveWorkbookHook hook);

}  // namespace quarvel::report
