#include "report/pages.h"

#include <QFile>
#include <QGlyphRun>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cerrno>
#include <optional>

#include "catalog/error.h"
#include "report/savefile.h"

namespace quarvel::report {

namespace {

// Texts are drawn as runs of the font's own glyphs at its own advances. A recorded text is
// laid out already (unkerned, one letter after the other), so shaping it again on every
// playback is wasted work, and over a thousand pages it was most of the work. Texts with
// combining marks, surrogate pairs or letters the font lacks go through the painter's
// layout, which finds them a font.
class TextPainter {
 public:
  explicit TextPainter(const PageDocument& doc) : doc_(doc), raw_(doc.fonts.size()) {}

  // Texts of one font and pen in a row are drawn as one run when flushed: a run costs the
  // PDF a text object of its own.
  void draw(QPainter& painter, uint8_t font, QPointF at, const QString& text) {
    if (font < raw_.size() && simple(text)) {
      if (!raw_[font]) raw_[font] = QRawFont::fromFont(doc_.fonts[font]);
      const QRawFont& raw = *raw_[font];
      if (raw.isValid()) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        if (!glyphs.contains(0u)) {
          if (font != runFont_) flush(painter);
          runFont_ = font;
          const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
          QPointF pen = at;
          for (qsizetype i = 0; i < advances.size(); ++i) {
            positions_.push_back(pen);
            pen += advances[i];
          }
          glyphs_.append(glyphs);
          return;
        }
      }
    }
    flush(painter);
    painter.drawText(at, text);
  }

  // Draws the texts gathered; before anything else is drawn or the pen changes.
  void flush(QPainter& painter) {
    if (glyphs_.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(*raw_[runFont_]);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter.drawGlyphRun(QPointF(0, 0), run);
    glyphs_.clear();
    positions_.clear();
  }

 private:
  static bool simple(const QString& text) {
    for (QChar c : text) {
      if (c.isSurrogate() || c.isMark() || c.unicode() < 0x20) return false;
    }
    return true;
  }

  const PageDocument& doc_;
  std::vector<std::optional<QRawFont>> raw_;
  size_t runFont_ = 0;
  QList<quint32> glyphs_;
  QList<QPointF> positions_;
};

void renderPage(QPainter& painter, const PageDocument& doc, const RecordedPage& page,
                TextPainter& texts) {
  int font = -1;
  // One pen serves texts (its colour) and strokes (colour and width); set only on change.
  int penKind = -1;
  QRgb penColor = 0;
  double penWidth = 0;
  auto usePen = [&](int kind, QRgb color, double width) {
    if (kind == penKind && color == penColor && width == penWidth) return;
    texts.flush(painter);
    penKind = kind;
    penColor = color;
    penWidth = width;
    painter.setPen(kind == PageItem::Line
                       ? QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap)
                       : QPen(QColor::fromRgba(color)));
  };
  auto useFont = [&](uint8_t index) {
    if (index != font && index < doc.fonts.size()) {
      font = index;
      painter.setFont(doc.fonts[font]);
    }
  };
  // Texts cut at their cells' edges are drawn last, under one clip per column: a clip of
  // its own for each of them costs a saved and restored painter state apiece, which on a
  // PDF is most of the page. Their rows do not overlap, and nothing is drawn over texts.
  std::vector<const PageItem*> clipped;
  for (const PageItem& item : page.items) {
    switch (item.kind) {
      case PageItem::Text:
        if (item.clip) {
          clipped.push_back(&item);
          break;
        }
        useFont(item.font);
        usePen(PageItem::Text, item.color, 0);
        texts.draw(painter, item.font, item.a, item.text);
        break;
      case PageItem::Line:
        usePen(PageItem::Line, item.color, item.pen);
        texts.flush(painter);
        painter.drawLine(item.a, item.b);
        break;
      case PageItem::Fill:
        texts.flush(painter);
        painter.fillRect(item.rect, QColor::fromRgba(item.color));
        break;
    }
  }
  texts.flush(painter);
  if (clipped.empty()) return;
  std::stable_sort(clipped.begin(), clipped.end(), [](const PageItem* a, const PageItem* b) {
    return std::pair(a->rect.left(), a->rect.right()) < std::pair(b->rect.left(), b->rect.right());
  });
  for (size_t begin = 0; begin < clipped.size();) {
    size_t end = begin;
    QRectF column = clipped[begin]->rect;
    while (end < clipped.size() && clipped[end]->rect.left() == column.left() &&
           clipped[end]->rect.right() == column.right()) {
      column = column.united(clipped[end]->rect);
      ++end;
    }
    painter.save();
    painter.setClipRect(column, Qt::IntersectClip);
    for (size_t i = begin; i < end; ++i) {
      const PageItem& item = *clipped[i];
      useFont(item.font);
      usePen(PageItem::Text, item.color, 0);
      texts.draw(painter, item.font, item.a, item.text);
    }
    texts.flush(painter);
    painter.restore();
    // The restored state has the font and pen of before the clip.
    font = -1;
    penKind = -1;
    begin = end;
  }
}

}  // namespace

void RenderPage(QPainter& painter, const PageDocument& doc, const RecordedPage& page) {
  TextPainter texts(doc);
  renderPage(painter, doc, page, texts);
}

namespace {

// Dots per inch of written PDF files, as the printer's high resolution.
constexpr int kPdfResolution = 1200;

void setOrientationFor(QPagedPaintDevice& target, const RecordedPage& page) {
  target.setPageOrientation(page.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool startJob(QPainter& painter, QPrinter& target) {
  for (;;) {
    if (painter.begin(&target)) return true;
    catalog::ErrorRecord r;
    r.genCode = catalog::kEgWrite;
    r.subSystem = "PRINTER";
    r.description = "Cannot start the print job";
    r.operation = "StartDoc";
    r.fileName = target.outputFileName().toStdString();
    if (r.fileName.empty()) r.fileName = target.printerName().toStdString();
    r.canRetry = true;
    r.canDefault = true;
    if (catalog::raise(r) != catalog::Answer::Retry) return false;
  }
}

}  // namespace

namespace {

QRectF sheetOf(QPrinter& target) {
  return target.paperRect(QPrinter::DevicePixel);
}
QRectF sheetOf(QPdfWriter& target) {
  return target.pageLayout().fullRectPixels(target.resolution());
}

// Plays page n on a painter begun on `target`; pages after the first of the job go on a
// sheet of their own.
template <typename Device>
void playPage(const PageDocument& doc, int n, bool firstOfJob, QPainter& painter, Device& target,
              TextPainter& texts) {
  const RecordedPage& page = doc.pages[n - 1];
  if (!firstOfJob) {
    setOrientationFor(target, page);
    target.newPage();
  }
  const QRectF sheet = sheetOf(target);
  if (page.size.isEmpty()) return;
  const double scale =
      std::min(sheet.width() / page.size.width(), sheet.height() / page.size.height());
  painter.save();
  painter.translate((sheet.width() - page.size.width() * scale) / 2,
                    (sheet.height() - page.size.height() * scale) / 2);
  painter.scale(scale, scale);
  renderPage(painter, doc, page, texts);
  painter.restore();
}

// A file that keeps the system's error number of its first failed write, so that the
// reason can be told in words.
class OutputFile : public QFile {
 public:
  using QFile::QFile;
  int osError = 0;

 protected:
  qint64 writeData(const char* data, qint64 len) override {
    errno = 0;
    const qint64 n = QFile::writeData(data, len);
    if (n != len && osError == 0) osError = errno ? errno : EIO;
    return n;
  }
};

// A failure to finish an output, told to the error handler; true when the answer is retry.
bool retryAfter(const QString& description, const QString& file, const char* operation) {
  catalog::ErrorRecord r;
  r.genCode = catalog::kEgWrite;
  r.subSystem = "PRINTER";
  r.description = description.toStdString();
  r.operation = operation;
  r.fileName = file.toStdString();
  r.canRetry = true;
  r.canDefault = true;
  return catalog::raise(r) == catalog::Answer::Retry;
}

}  // namespace

bool PrintPages(const PageDocument& doc, int first, int last, QPrinter& target,
                const QString& jobName) {
  first = std::max(first, 1);
  last = std::min<int>(last, static_cast<int>(doc.pages.size()));
  if (first > last) return false;
  const QPageLayout::Orientation before = target.pageLayout().orientation();
  target.setFullPage(true);
  target.setDocName(jobName);
  setOrientationFor(target, doc.pages[first - 1]);
  QPainter painter;
  if (!startJob(painter, target)) {
    target.setPageOrientation(before);
    return false;
  }
  TextPainter texts(doc);
  for (int n = first; n <= last; ++n) playPage(doc, n, n == first, painter, target, texts);
  const bool ended = painter.end();
  target.setPageOrientation(before);
  if (!ended) {
    const QString name =
        target.outputFileName().isEmpty() ? target.printerName() : target.outputFileName();
    retryAfter(QStringLiteral("No se pudo terminar el trabajo de impresión"), name, "EndDoc");
  }
  return ended;
}

namespace {

// The PDF engine takes and gives back a few hundred kilobytes for each page (its page buffer
// and the compressor's state). With the C library's starting thresholds each give-back went
// back to the system and each take faulted the memory in again, which between the event
// loop's own work doubled the time of a write. The thresholds are set once to where the
// library's own adjustment ends up anyway.
void keepFreedMemory() {
#ifdef __GLIBC__
  static const bool set = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)set;
#endif
}

}  // namespace

struct PdfWriter::State {
  State(const PageDocument& d, int f, int l, const QString& p)
      : doc(d), first(f), last(l), path(p), texts(d) {}
  const PageDocument& doc;
  int first;
  int last;
  QString path;
  TextPainter texts;
  QString temporary;
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<QPdfWriter> pdf;
  QPainter painter;
  int next = 0;  // the page to write next
  QString failure;

  QString fileFailure() {
    const int error = file->osError ? file->osError : errno;
    return WriteFailure(error ? error : EIO, file->errorString());
  }
  void discard() {
    if (painter.isActive()) painter.end();
    pdf.reset();
    file.reset();
    if (!temporary.isEmpty()) QFile::remove(temporary);
    temporary.clear();
  }
};

PdfWriter::PdfWriter(const PageDocument& doc, int first, int last, const QString& path,
                     const QPageSize& paper, const QString& jobName)
    : s_(std::make_unique<State>(doc, std::max(first, 1),
                                 std::min<int>(last, static_cast<int>(doc.pages.size())), path)) {
  keepFreedMemory();
  State& s = *s_;
  s.next = s.first;
  if (s.first > s.last) {
    s.failure = QStringLiteral("no hay páginas que escribir");
    return;
  }
  // Reserving the temporary file tells at once whether the folder can be written.
  s.temporary = TemporaryBeside(path, &s.failure);
  if (s.temporary.isEmpty()) return;
  s.file = std::make_unique<OutputFile>(s.temporary);
  errno = 0;
  if (!s.file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    s.failure = WriteFailure(errno, s.file->errorString());
    s.discard();
    return;
  }
  s.pdf = std::make_unique<QPdfWriter>(s.file.get());
  s.pdf->setResolution(kPdfResolution);
  s.pdf->setPageSize(paper);
  s.pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
  s.pdf->setCreator(QStringLiteral("Quarvel"));
  s.pdf->setTitle(jobName);
  setOrientationFor(*s.pdf, doc.pages[s.first - 1]);
  if (!s.painter.begin(s.pdf.get())) {
    s.failure = QStringLiteral("no se pudo componer el documento");
    s.discard();
  }
}

PdfWriter::~PdfWriter() {
  s_->discard();
}

int PdfWriter::pageCount() const {
  return std::max(0, s_->last - s_->first + 1);
}

int PdfWriter::pagesWritten() const {
  return s_->next - s_->first;
}

bool PdfWriter::atEnd() const {
  return !s_->failure.isEmpty() || s_->next > s_->last;
}

QString PdfWriter::failure() const {
  return s_->failure;
}

bool PdfWriter::writeNext() {
  State& s = *s_;
  if (!s.failure.isEmpty()) return false;
  if (s.next > s.last) return true;
  playPage(s.doc, s.next, s.next == s.first, s.painter, *s.pdf, s.texts);
  ++s.next;
  if (s.file->osError != 0 || s.file->error() != QFileDevice::NoError) {
    s.failure = s.fileFailure();
    s.discard();
    return false;
  }
  return true;
}

QString PdfWriter::finish() {
  const QString failure = endFile();
  return failure.isEmpty() ? commitFile() : failure;
}

QString PdfWriter::endFile() {
  State& s = *s_;
  while (s.failure.isEmpty() && s.next <= s.last) writeNext();
  if (!s.failure.isEmpty()) return s.failure;
  const bool made = s.painter.end();
  s.pdf.reset();
  errno = 0;
  if (!made || s.file->osError != 0 || !s.file->flush()) {
    s.failure = made ? s.fileFailure() : QStringLiteral("no se pudo componer el documento");
    s.discard();
    return s.failure;
  }
  s.file->close();
  s.file.reset();
  return {};
}

QString PdfWriter::commitFile() {
  State& s = *s_;
  if (!s.failure.isEmpty() || s.temporary.isEmpty()) return s.failure;
  // Syncs and renames; on failure the temporary file is gone.
  s.failure = CommitTemporary(s.temporary, s.path);
  s.temporary.clear();
  return s.failure;
}

bool WritePdf(const PageDocument& doc, int first, int last, const QString& path,
              const QPrinter& paperLike, const QString& jobName, QString* reason) {
  PdfWriter writer(doc, first, last, path, paperLike.pageLayout().pageSize(), jobName);
  const QString failure = writer.finish();
  if (reason) *reason = failure;
  return failure.isEmpty();
}

}  // namespace quarvel::report
