// Output files on a disk that is full and in a folder that cannot be written: the PDF and
// the workbook report the failure in plain words and leave no part of a file behind; a file
// that was there before stays as it was. The disk and the folder are a small tmpfs and a
// read-only bind mount in a temporary folder (mounting needs root; without it the tests
// are skipped).

#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QtTest>
#include <memory>

#include "fixture.h"
#include "report/pages.h"
#include "report/workbook.h"

namespace quarvel::report {

namespace {

// A file system mounted on a folder for the life of the object.
class Mount {
 public:
  // A tmpfs of `bytes` bytes on `where`.
  static std::unique_ptr<Mount> tmpfs(const QString& where, int bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes);
    return make(where, [&](const QByteArray& target) {
      return ::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData());
    });
  }
  // `from` seen read-only on `where`.
  static std::unique_ptr<Mount> readOnly(const QString& from, const QString& where) {
    const QByteArray source = QFile::encodeName(from);
    return make(where, [&](const QByteArray& target) {
      if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        return -1;
      return ::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr);
    });
  }
  ~Mount() { ::umount2(target_.constData(), MNT_DETACH); }

 private:
  template <typename F>
  static std::unique_ptr<Mount> make(const QString& where, F doMount) {
    QDir().mkpath(where);
    auto m = std::unique_ptr<Mount>(new Mount);
    m->target_ = QFile::encodeName(where);
    if (doMount(m->target_) != 0) {
      ::umount2(m->target_.constData(), MNT_DETACH);
      return nullptr;
    }
    return m;
  }
  QByteArray target_;
};

// Fills the file system of `dir` to the last byte.
void fill(const QString& dir) {
  QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
  if (!filler.open(QIODevice::WriteOnly)) return;
  const QByteArray block(4096, 'x');
  while (filler.write(block) == block.size() && filler.flush()) {
  }
  const QByteArray byte(1, 'x');
  while (filler.write(byte) == 1 && filler.flush()) {
  }
}

QByteArray slurp(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three pages of text, as the preview holds them.
PageDocument threePages() {
  PageDocument doc;
  doc.jobName = QStringLiteral("salida");
  doc.dpiX = doc.dpiY = 1200;
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(167);
  doc.fonts.push_back(font);
  for (int n = 1; n <= 3; ++n) {
    RecordedPage page;
    page.size = QSizeF(10200, 13200);
    for (int line = 0; line < 40; ++line) {
      PageItem text;
      text.a = QPointF(1000, 1000 + line * 250);
      text.text = QStringLiteral("Hoja %1, renglón %2: cebollas, ajos y árboles").arg(n).arg(line);
      page.items.push_back(text);
    }
    doc.pages.push_back(page);
  }
  return doc;
}

}  // namespace

class OutputTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* dir_ = nullptr;
  test::ErrorLog* errors_ = nullptr;

  QString path(const QString& name) const { return dir_->filePath(name); }

  // The folder's names, sorted.
  static QStringList names(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  // A full disk with an earlier "old.pdf" on it; null when mounting is not allowed.
  std::unique_ptr<Mount> fullDisk(const QString& where) {
    auto m = Mount::tmpfs(where, 256 * 1024);
    if (!m) return nullptr;
    QFile old(QDir(where).filePath(QStringLiteral("old.pdf")));
    if (old.open(QIODevice::WriteOnly)) old.write("an earlier file");
    old.close();
    fill(where);
    return m;
  }

 private Q_SLOTS:
  void init() {
    dir_ = new QTemporaryDir;
    errors_ = new test::ErrorLog;
  }
  void cleanup() {
    delete errors_;
    delete dir_;
  }

  void pdfWrittenWholeWhereItCan() {
    QPrinter letter;
    const QString target = path(QStringLiteral("ok.pdf"));
    QVERIFY(WritePdf(threePages(), 1, 3, target, letter, QStringLiteral("salida")));
    QCOMPARE(test::pdfPages(target).size(), 3);
    QVERIFY(test::pdfPages(target)[2].contains(QStringLiteral("Hoja 3")));
    QCOMPARE(names(dir_->path()), QStringList{QStringLiteral("ok.pdf")});
    QVERIFY2(errors_->records.empty(), errors_->text().c_str());
  }

  // A new file gets the permissions any new file gets (not a temporary file's private ones);
  // a file replaced keeps its own.
  void writtenFilesHaveTheUsualPermissions() {
    const mode_t oldMask = ::umask(022);
    QPrinter letter;
    const QString fresh = path(QStringLiteral("new.pdf"));
    const bool written = WritePdf(threePages(), 1, 3, fresh, letter, QStringLiteral("salida"));
    const QString replaced = path(QStringLiteral("old.pdf"));
    QFile old(replaced);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0640) == 0);
    const bool rewritten = WritePdf(threePages(), 1, 3, replaced, letter, QStringLiteral("salida"));
    ::umask(oldMask);
    QVERIFY(written && rewritten);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0644u);
    QCOMPARE(::stat(QFile::encodeName(replaced).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0640u);
    QCOMPARE(test::pdfPages(replaced).size(), 3);
  }

  void pdfOnAFullDiskSaysSoAndLeavesNoPart() {
    const QString disk = path(QStringLiteral("disk"));
    auto mount = fullDisk(disk);
    if (!mount) QSKIP("mounting a tmpfs is not allowed here (not root)");
    for (const QString& name : {QStringLiteral("new.pdf"), QStringLiteral("old.pdf")}) {
      errors_->records.clear();
      QString reason;
      QVERIFY(!WritePdf(threePages(), 1, 3, QDir(disk).filePath(name), QPrinter(),
                        QStringLiteral("salida"), &reason));
      QCOMPARE(reason, QStringLiteral("no queda espacio en el disco"));
      // A reason for a message, not the run-time error report.
      QVERIFY2(errors_->records.empty(), errors_->text().c_str());
      QCOMPARE(names(disk), (QStringList{QStringLiteral("filler"), QStringLiteral("old.pdf")}));
      QCOMPARE(slurp(QDir(disk).filePath(QStringLiteral("old.pdf"))),
               QByteArray("an earlier file"));
    }
    errors_->records.clear();
  }

  void pdfIntoAReadOnlyFolderSaysSo() {
    QDir().mkpath(path(QStringLiteral("source")));
    QFile old(path(QStringLiteral("source/old.pdf")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an earlier file");
    old.close();
    const QString folder = path(QStringLiteral("ro"));
    auto mount = Mount::readOnly(path(QStringLiteral("source")), folder);
    if (!mount) QSKIP("a read-only bind mount is not allowed here (not root)");
    for (const QString& name : {QStringLiteral("new.pdf"), QStringLiteral("old.pdf")}) {
      errors_->records.clear();
      QString reason;
      QVERIFY(!WritePdf(threePages(), 1, 3, QDir(folder).filePath(name), QPrinter(),
                        QStringLiteral("salida"), &reason));
      QCOMPARE(reason, QStringLiteral("carpeta de solo lectura"));
      QVERIFY2(errors_->records.empty(), errors_->text().c_str());
      QCOMPARE(names(folder), QStringList{QStringLiteral("old.pdf")});
      QCOMPARE(slurp(QDir(folder).filePath(QStringLiteral("old.pdf"))),
               QByteArray("an earlier file"));
    }
    errors_->records.clear();
  }

  void workbookOnAFullDiskSaysSoAndLeavesNoPart() {
    const QString disk = path(QStringLiteral("disk"));
    auto mount = fullDisk(disk);
    if (!mount) QSKIP("mounting a tmpfs is not allowed here (not root)");
    QDir().mkpath(path(QStringLiteral("scratch")));
    {
      Workbook book(QDir(disk).filePath(QStringLiteral("libro.xlsx")),
                    path(QStringLiteral("scratch")));
      for (uint32_t row = 1; row <= 2000; ++row)
        book.Text(row, 1, "Cebollas, ajos y árboles " + std::to_string(row));
      QCOMPARE(book.Close(), QStringLiteral("no queda espacio en el disco"));
    }
    QCOMPARE(names(disk), (QStringList{QStringLiteral("filler"), QStringLiteral("old.pdf")}));
  }

  void workbookIntoAReadOnlyFolderSaysSo() {
    QDir().mkpath(path(QStringLiteral("source")));
    QDir().mkpath(path(QStringLiteral("scratch")));
    const QString folder = path(QStringLiteral("ro"));
    auto mount = Mount::readOnly(path(QStringLiteral("source")), folder);
    if (!mount) QSKIP("a read-only bind mount is not allowed here (not root)");
    {
      Workbook book(QDir(folder).filePath(QStringLiteral("libro.xlsx")),
                    path(QStringLiteral("scratch")));
      book.Text(1, 1, "Cebollas");
      QCOMPARE(book.Close(), QStringLiteral("carpeta de solo lectura"));
    }
    QCOMPARE(names(folder), QStringList{});
  }
};

}  // namespace quarvel::report

QTEST_MAIN(quarvel::report::OutputTest)
#include "output_test.moc"
