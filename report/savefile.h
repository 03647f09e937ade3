#pragma once
// Output files (PDF, workbook) written whole or not at all: into a temporary file in the
// target's folder, synced, then renamed over the target. A failed write leaves the old file,
// or none, never a part of one, and its reason is told in plain words.

#include <QByteArray>
#include <QString>

namespace quarvel::report {

// Writes `bytes` as the whole content of `path`. "" when done, else the reason.
QString SaveWhole(const QString& path, const QByteArray& bytes);

// Makes the finished temporary file `temporary` the file `path`: syncs it and renames it
// over `path`; on failure removes it. "" when done, else the reason.
QString CommitTemporary(const QString& temporary, const QString& path);

// A name for a temporary file beside `path`, reserved (the file exists, empty).
QString TemporaryBeside(const QString& path, QString* reason);

// The reason an output file could not be written, in words, from the system's error number:
// "no queda espacio en el disco", "carpeta de solo lectura", "la carpeta no existe", ...; for
// an error without words of its own, `otherwise`, else the system's text.
QString WriteFailure(int osError, const QString& otherwise);

}  // namespace quarvel::report
