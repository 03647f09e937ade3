#pragma once
// The folder Quarvel works in. The program opens its tables (and writes its index files and
// Error.log) in the working directory. Started from a folder with no catalogs in it (from the
// desktop menu, or from the user's home), it works in the user's own catalog folder instead,
// created on first start and filled from the catalogs installed with the program.

#include <QString>
#include <QStringList>

namespace quarvel::app {

// The table files of the three catalogs, by name.
QStringList CatalogTableFiles();

// Whether `dir` holds any of the catalog table files (a folder someone works in).
bool HoldsCatalogs(const QString& dir);

// The user's catalog folder: $XDG_DATA_HOME/quarvel, by default ~/.local/share/quarvel.
QString UserCatalogFolder();

// The catalogs installed with the program: share/quarvel beside the program's bin folder,
// else the first quarvel folder of $XDG_DATA_DIRS holding all three tables; "" when none.
QString InstalledCatalogFolder();

// Creates `user` when missing and copies into it each table file of `installed` it lacks,
// writable by the user. A file the folder already has is never replaced. Returns "" on
// success, else the reason.
QString FillUserFolder(const QString& installed, const QString& user);

// The launcher step run before the program's own start-up: when the working directory holds
// no catalogs, the user's catalog folder (created and filled as needed) becomes the working
// directory. When that cannot be done, the working directory stays as it is and the reason
// goes to standard error; the program then reports the missing tables as usual.
void ChooseWorkingFolder();

}  // namespace quarvel::app
