#pragma once
// The application-wide printer object. Its current printer is the desktop's default
// printer; with no printer installed, reports are laid out on the built-in PDF printer
// (Letter paper), so printing always works. In preview mode the pages of a document are
// recorded (report/pages.h) instead of printed; every measurement is made for the printer.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <memory>
#include <optional>

#include "report/pages.h"
#include "report/surface.h"

class QPrinter;

namespace quarvel::report {

class Printer : public Surface {
 public:
  static Printer& instance();
  ~Printer() override;

  // The current printer. A printer chosen in the print dialog stays current.
  QPrinter& device() const;
  // True when the current printer writes PDF: each job asks for its file, so that no file is
  // written over without asking.
  bool needsFileName();

  bool preview() const { return preview_; }
  void setPreview(bool on) { preview_ = on; }
  // Takes over the pages recorded by the last document in preview mode.
  std::unique_ptr<PageDocument> takeDocument();

  // For tests: a fresh current printer (the desktop's default, or the PDF printer).
  void reset();

  // Surface.
  void startDoc(const QString& jobTitle) override;
  void endDoc() override;
  void startPage() override;
  void endPage() override;
  PageMetrics metrics() const override;
  int orientation() const override;
  void setOrientation(int orientation) override;
  void setPen(int nominalWidth) override;
  void setFont(const QString& family, int points, bool bold) override;
  QSizeF measure(const QString& text) override;
  void drawText(double x, double top, const QString& text, int alignment) override;
  void drawCell(const QRectF& cell, const QString& text, int alignment) override;
  void drawLine(QPointF from, QPointF to) override;
  void fillRect(const QRectF& rect, QColor color) override;

 private:
  Printer();
  uint8_t fontIndex();
  double advance(QChar c);
  double cellTextWidth(const QString& text);
  PageItem& add(PageItem::Kind kind);

  mutable std::unique_ptr<QPrinter> device_;
  bool preview_ = false;
  std::unique_ptr<PageDocument> doc_;
  bool pageOpen_ = false;
  PageItem scratch_;  // takes what is drawn outside a page
  QString jobTitle_;
  QFont font_;
  std::optional<QFontMetricsF> metrics_;
  int fontIndex_ = -1;  // of font_ in doc_->fonts; -1 until first used in the document
  QHash<char16_t, double> advances_;
  double penWidth_ = 1;
};

inline Printer& printer() {
  return Printer::instance();
}

}  // namespace quarvel::report
