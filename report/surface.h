#pragma once
// What the report engine draws on: a printer device (report/printer.h) in device units.

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quarvel::report {

struct PageMetrics {
  double printableWidth = 0;  // device units
  double printableHeight = 0;
  double physicalWidth = 0;  // the whole sheet, device units
  double physicalHeight = 0;
  double physicalWidthMm10 = 0;  // the whole sheet, tenths of a millimetre
  double physicalHeightMm10 = 0;
  double offsetLeft = 0;  // unprintable strip at the left and top of the sheet
  double offsetTop = 0;
  double dpiX = 0;
  double dpiY = 0;
};

class Surface {
 public:
  virtual ~Surface() = default;

  virtual void startDoc(const QString& jobTitle) = 0;
  virtual void endDoc() = 0;
  virtual void startPage() = 0;
  virtual void endPage() = 0;

  virtual PageMetrics metrics() const = 0;
  virtual int orientation() const = 0;  // poPORTRAIT or poLANDSCAPE
  virtual void setOrientation(int orientation) = 0;

  // A solid black pen; a nominal width of 1 strokes one screen pixel scaled to the device.
  virtual void setPen(int nominalWidth) = 0;
  // Selects a font created for this device.
  virtual void setFont(const QString& family, int points, bool bold) = 0;
  // Width and height of a text in the selected font.
  virtual QSizeF measure(const QString& text) = 0;

  // A text whose top is `top`: starting at x (left), centred on x, or ending at x (right).
  virtual void drawText(double x, double top, const QString& text, int alignment) = 0;
  // A single-line text inside `cell`, aligned, vertically centred, clipped at the cell's
  // edges, "&" printed as itself, on a transparent background.
  virtual void drawCell(const QRectF& cell, const QString& text, int alignment) = 0;
  virtual void drawLine(QPointF from, QPointF to) = 0;
  virtual void fillRect(const QRectF& rect, QColor color) = 0;
};

}  // namespace quarvel::report
