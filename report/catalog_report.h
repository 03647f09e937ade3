#pragma once
// The print command of the catalog pages: one report definition per page (1 products,
// 2 units, 3 banks), run on the page's catalog table.

#include <QString>
#include <functional>
#include <memory>

#include "catalog/error.h"
#include "report/report.h"

class QWidget;

namespace quarvel::report {

// The alias of a page's catalog table; "" for any other page.
QString CatalogAlias(int page);

// The grid column (1-based) whose filter text the title line of a page's report names:
// products and units 2, banks 3; 0 for any other page.
int TitleFilterColumn(int page);

// The report definition of a page: header, title and footer lines, job name, preview on,
// and its columns. `filterText` is what is typed in the filter box of the column the title
// names (TitleFilterColumn). nullptr for any other page.
std::unique_ptr<TReport> CatalogReport(int page, const QString& filterText);

// What the print and export commands do around their report: install the filters and
// searches still waiting for their typing delay, go to the first record of the page's catalog
// table, make it the current table (it stays so), run `produce` as a walk of it
// (grid::CatalogWalk: the grids keep their rows, nothing refilters the table), put the table
// back on its record and have the windows repaint. Any other page does nothing and returns
// false.
bool RunOnCatalog(int page, const std::function<void()>& produce, catalog::CallSite at = {});

// The print command (toolbar, menu and context menu): prints the matching records of the
// page's catalog through the preview window, owned by `owner`.
void PrintCatalog(int page, QWidget* owner, const QString& filterText, catalog::CallSite at = {});

}  // namespace quarvel::report
