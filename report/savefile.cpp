/*
 * Writes output files so that the target is only ever replaced by a complete, synced file.
 * SaveWhole does it in one call through QSaveFile: open, write, flush, fsync, then commit,
 * cancelling on any failure. TemporaryBeside and CommitTemporary split the same route for writers
 * that need a file name: first reserve a hidden name in the target's folder, let the writer fill
 * it, then sync it, copy the old file's permission bits, rename it over the target and sync the
 * folder. Every failure returns a reason built by WriteFailure, and an empty string means success.
 */
#include "report/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quarvel::report {

namespace {

// strerror gives the text in the locale's 8-bit encoding, so it is decoded from that encoding.
QString osText(int osError) {
  return QString::fromLocal8Bit(std::strerror(osError));
}

}  // namespace

// Several error numbers share one wording: for example, ENOSPC and EDQUOT both give the full-disk
// text. For an unlisted number, a non-empty `otherwise` wins over the system's text.
QString WriteFailure(int osError, const QString& otherwise) {
  switch (osError) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("no queda espacio en el disco");
    case EROFS:
    case EACCES:
    case EPERM:
      return QStringLiteral("carpeta de solo lectura");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("la carpeta no existe");
    case EISDIR:
      return QStringLiteral("ya hay una carpeta con ese nombre");
    case EFBIG:
      return QStringLiteral("el archivo es más grande de lo que admite el disco");
    case ENAMETOOLONG:
      return QStringLiteral("el nombre del archivo es demasiado largo");
    case EIO:
      return QStringLiteral("error de lectura o escritura en el disco");
    case ENOMEM:
      return QStringLiteral("no queda memoria");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("hay demasiados archivos abiertos");
    default:
      return otherwise.isEmpty() ? osText(osError) : otherwise;
  }
}

QString SaveWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // errno is cleared before each step so that a value read after a failure belongs to that step.
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) return WriteFailure(errno, file.errorString());
  errno = 0;
  // QSaveFile does not report a failed sync: a disk that fills up late shows only there.
  if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
    const int error = errno;
    const QString text = file.errorString();
    file.cancelWriting();
    // A failed write that left errno at 0 is reported as a full disk.
    return WriteFailure(error ? error : ENOSPC, text);
  }
  errno = 0;
  if (!file.commit()) return WriteFailure(errno, file.errorString());
  return {};
}

QString TemporaryBeside(const QString& path, QString* reason) {
  const QFileInfo info(path);
  // Made as any new file is (0666 less the umask), not private as a temporary file: it
  // becomes the user's file under its own name.
  int error = EEXIST;
  // Tries up to 100 random names. The loop stops at the first error other than EEXIST, and that
  // error becomes the reason.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    // For /tmp/out.xlsx this gives a name such as /tmp/.out.xlsx.0a1b2c3d. The leading dot hides
    // it, and the same folder keeps the later rename within one file system.
    const QString name = info.dir().filePath(
        QStringLiteral(".%1.%2")
            .arg(info.fileName())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // O_EXCL makes the call fail with EEXIST when the name is taken, so an existing file is never
    // reused.
    const int fd =
        ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    error = errno;
  }
  *reason = WriteFailure(error, QString());
  return {};
}

QString CommitTemporary(const QString& temporary, const QString& path) {
  const QByteArray from = QFile::encodeName(temporary);
  // Removes the temporary before reporting, so nothing partial is left beside the target.
  auto fail = [&](int error, const QString& otherwise) {
    QFile::remove(temporary);
    return WriteFailure(error, otherwise);
  };
  QFile file(temporary);
  // Reopened only to get a descriptor for fsync.
  if (!file.open(QIODevice::ReadWrite)) return fail(errno, file.errorString());
  if (::fsync(file.handle()) != 0) return fail(errno, QString());
  file.close();
  // A file replaced keeps its permissions.
  struct stat replaced;
  // When the target does not exist yet, the temporary keeps its 0666-less-umask mode. The chmod
  // result is not checked.
  if (::stat(QFile::encodeName(path).constData(), &replaced) == 0)
    ::chmod(from.constData(), replaced.st_mode & 07777);
  std::error_code ec;
  // The rename replaces an existing target in one step, so readers see either the old file or the
  // new one.
  std::filesystem::rename(from.constData(), QFile::encodeName(path).constData(), ec);
  if (ec) return fail(ec.value(), QString::fromStdString(ec.message()));
  // The folder's list of names, so that the rename survives a crash as well.
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  // The folder sync is best effort: its failure is ignored, because the rename has already
  // happened.
  const int fd = ::open(folder.constData(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return {};
}

}  // namespace quarvel::report
