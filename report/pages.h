#pragma once
// Recorded pages: each page a vector image in the device units of the printer it was laid
// out on (texts at their final positions, strokes, fills), played back on the screen, on any
// printer or into a PDF file.
//
// The page keeps each text with its position already aligned, so playing a page back lays
// nothing out again; that is what makes showing a page and writing a thousand of them fast.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QPageSize;
class QPainter;
class QPrinter;

namespace quarvel::report {

struct PageItem {
  enum Kind : uint8_t { Text, Line, Fill };
  Kind kind = Text;
  uint8_t font = 0;   // Text: index into the document's fonts
  bool clip = false;  // Text: clipped to `rect`
  QPointF a;          // Text: start of the baseline; Line: from
  QPointF b;          // Line: to
  QRectF rect;        // Text: clip rectangle; Fill: the area
  double pen = 0;     // Line: stroke width
  QRgb color = 0xFF000000;
  QString text;
};

struct RecordedPage {
  QSizeF size;  // the sheet, device units
  std::vector<PageItem> items;
  bool landscape() const { return size.width() > size.height(); }
};

struct PageDocument {
  QString jobName;
  double dpiX = 0;
  double dpiY = 0;
  std::vector<QFont> fonts;
  std::vector<RecordedPage> pages;
};

// Plays a page on a painter whose coordinates are the page's device units.
void RenderPage(QPainter& painter, const PageDocument& doc, const RecordedPage& page);

// Prints pages first..last (1-based) on `target` as one job: each page in its own
// orientation, scaled to the target's sheet with its proportions kept, centred. Failures to
// start the job go to the error handler; false when it ended without printing.
bool PrintPages(const PageDocument& doc, int first, int last, QPrinter& target,
                const QString& jobName);

// Writes pages first..last of a document into a PDF file one page at a time, so that the
// caller can show progress and keep its windows answering between pages. The pages go into
// a temporary file beside the target, which takes the target's name only when the last page
// is written: a stopped or failed write leaves no part of a file, and a file that was there
// stays as it was.
class PdfWriter {
 public:
  PdfWriter(const PageDocument& doc, int first, int last, const QString& path,
            const QPageSize& paper, const QString& jobName);
  ~PdfWriter();  // an unfinished file is removed
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  int pageCount() const;
  int pagesWritten() const;
  // True when every page is written or the write failed.
  bool atEnd() const;
  // Writes the next page; false when the write failed (see failure()).
  bool writeNext();
  // Ends the file and gives it the target's name. "" when done, else the reason in words.
  QString finish();
  // finish() in two steps: the end of the file (with the painter, on the thread that wrote
  // the pages), then its sync to the disk and its name (on any thread, without Qt's
  // windows, for a disk that takes its time).
  QString endFile();
  QString commitFile();
  // Why the write failed, in words; "" while it has not.
  QString failure() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Writes pages first..last into a PDF file on sheets of the given printer's paper size, in
// one go. False when it could not, with the reason in words in `reason`.
bool WritePdf(const PageDocument& doc, int first, int last, const QString& path,
              const QPrinter& paperLike, const QString& jobName, QString* reason = nullptr);

}  // namespace quarvel::report
