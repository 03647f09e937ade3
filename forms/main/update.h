#pragma once
// "Actualizar catálogos…": a new edition of the catalogs read from the SAT's workbooks, built
// into the folder the program works in and shown without restarting.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quarvel::forms {

class TForm1;

// Asks for the workbooks (the CFDI workbook, and the payroll workbook when the banks are to
// be updated too), builds the catalogs from them as quarvel-catalogs does, with a progress
// window, and reopens them in the window's pages. Any fault is shown with the builder's
// message; the catalogs then stay as they were, open.
void UpdateCatalogs(TForm1& form);

// Answers the file dialog instead of the user: the files chosen, none for Cancel. An empty
// chooser restores the dialog. Returns the previous one.
using WorkbookChooser = std::function<QStringList(QWidget* parent)>;
WorkbookChooser SetWorkbookChooser(WorkbookChooser chooser);

}  // namespace quarvel::forms
