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
#include <vector>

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

// Writes pages first..last into a PDF file on sheets of the given printer's paper size.
bool WritePdf(const PageDocument& doc, int first, int last, const QString& path,
              const QPrinter& paperLike, const QString& jobName);

}  // namespace quarvel::report
