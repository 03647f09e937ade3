#include "report/pages.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>

#include "catalog/error.h"
#include "report/savefile.h"

namespace quarvel::report {

void RenderPage(QPainter& painter, const PageDocument& doc, const RecordedPage& page) {
  int font = -1;
  // One pen serves texts (its colour) and strokes (colour and width); set only on change.
  int penKind = -1;
  QRgb penColor = 0;
  double penWidth = 0;
  auto usePen = [&](int kind, QRgb color, double width) {
    if (kind == penKind && color == penColor && width == penWidth) return;
    penKind = kind;
    penColor = color;
    penWidth = width;
    painter.setPen(kind == PageItem::Line
                       ? QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap)
                       : QPen(QColor::fromRgba(color)));
  };
  for (const PageItem& item : page.items) {
    switch (item.kind) {
      case PageItem::Text:
        if (item.font != font && item.font < doc.fonts.size()) {
          font = item.font;
          painter.setFont(doc.fonts[font]);
        }
        usePen(PageItem::Text, item.color, 0);
        if (item.clip) {
          painter.save();
          painter.setClipRect(item.rect, Qt::IntersectClip);
          painter.drawText(item.a, item.text);
          painter.restore();
        } else {
          painter.drawText(item.a, item.text);
        }
        break;
      case PageItem::Line:
        usePen(PageItem::Line, item.color, item.pen);
        painter.drawLine(item.a, item.b);
        break;
      case PageItem::Fill:
        painter.fillRect(item.rect, QColor::fromRgba(item.color));
        break;
    }
  }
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

// Plays pages first..last on a painter begun on `target`, each page on a sheet of its own.
template <typename Device>
void playPages(const PageDocument& doc, int first, int last, QPainter& painter, Device& target) {
  for (int n = first; n <= last; ++n) {
    const RecordedPage& page = doc.pages[n - 1];
    if (n != first) {
      setOrientationFor(target, page);
      target.newPage();
    }
    const QRectF sheet = sheetOf(target);
    if (page.size.isEmpty()) continue;
    const double scale =
        std::min(sheet.width() / page.size.width(), sheet.height() / page.size.height());
    painter.save();
    painter.translate((sheet.width() - page.size.width() * scale) / 2,
                      (sheet.height() - page.size.height() * scale) / 2);
    painter.scale(scale, scale);
    RenderPage(painter, doc, page);
    painter.restore();
  }
}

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
  playPages(doc, first, last, painter, target);
  const bool ended = painter.end();
  target.setPageOrientation(before);
  if (!ended) {
    const QString name =
        target.outputFileName().isEmpty() ? target.printerName() : target.outputFileName();
    retryAfter(QStringLiteral("No se pudo terminar el trabajo de impresión"), name, "EndDoc");
  }
  return ended;
}

bool WritePdf(const PageDocument& doc, int first, int last, const QString& path,
              const QPrinter& paperLike, const QString& jobName) {
  first = std::max(first, 1);
  last = std::min<int>(last, static_cast<int>(doc.pages.size()));
  if (first > last) return false;
  for (;;) {
    // The whole document is made in memory and written in one piece, so that a disk that
    // fills up or a folder that cannot be written leaves no part of a file behind.
    QByteArray bytes;
    bool made = false;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter pdf(&buffer);
      pdf.setResolution(kPdfResolution);
      pdf.setPageSize(paperLike.pageLayout().pageSize());
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      pdf.setCreator(QStringLiteral("Quarvel"));
      pdf.setTitle(jobName);
      setOrientationFor(pdf, doc.pages[first - 1]);
      QPainter painter;
      if (painter.begin(&pdf)) {
        playPages(doc, first, last, painter, pdf);
        made = painter.end();
      }
    }
    const QString reason =
        made ? SaveWhole(path, bytes) : QStringLiteral("no se pudo componer el documento");
    if (reason.isEmpty()) return true;
    if (!retryAfter(QStringLiteral("No se pudo escribir el archivo PDF: ") + reason, path,
                    "EndDoc"))
      return false;
  }
}

}  // namespace quarvel::report
