#pragma once
// The print preview window: shows the recorded pages of a report, zooms and scrolls them and
// prints them (all, the page shown, a range, on a chosen printer, or into a PDF file).
// Each window holds its own pages, so a report started while a preview is open leaves it
// alone; closing the window discards the pages. It belongs to the main window (stays above
// it and goes with it), and each one opens a step below and to the right of the last.

#include <QAbstractScrollArea>
#include <QDialog>
#include <QMainWindow>
#include <memory>

#include "report/pages.h"

class QAction;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace quarvel::report {

// The page area: one page at a time, at a zoom percentage or fitted to the view.
class PageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum class Fit { None, Width, Height, Page };
  static constexpr int kZoomSteps[] = {10, 25, 50, 100, 150, 200, 500};

  explicit PageView(const PageDocument& doc, QWidget* parent = nullptr);

  void setPage(int index);  // 0-based
  int page() const { return page_; }
  void setZoom(int percent);
  void setFit(Fit fit);
  Fit fit() const { return fit_; }
  // The zoom in effect, as a percentage of the page's real size (also in a fit mode).
  double zoomPercent() const;
  // Next larger or smaller zoom step, keeping the page point under `at` at the centre.
  void zoomIn(QPoint at);
  void zoomOut(QPoint at);
  // The page's rectangle in viewport coordinates.
  QRectF pageRect() const;

 Q_SIGNALS:
  void zoomChanged();
  void pageStep(int delta);  // -1 previous, +1 next, INT_MIN first, INT_MAX last

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Scrolls; past the end of the page it turns to the next one (the previous one upwards).
  void wheelEvent(QWheelEvent* event) override;

 private:
  double scale() const;  // viewport pixels per device unit
  QSizeF pageSize() const;
  void updateScrollBars();
  void zoomTo(int percent, QPoint at);

  const PageDocument& doc_;
  int page_ = 0;
  int percent_ = 100;
  Fit fit_ = Fit::None;
  int wheelPastEnd_ = 0;  // wheel turns past the page's end, in eighths of a degree
};

// "&Selección": first and last page to print.
class PageRangeDialog : public QDialog {
  Q_OBJECT
 public:
  PageRangeDialog(int pageCount, QWidget* parent);
  int first() const;
  int last() const;
  QSpinBox* firstBox() const { return first_; }
  QSpinBox* lastBox() const { return last_; }

 private:
  QSpinBox* first_;
  QSpinBox* last_;
};

class PreviewWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `restorePortrait`: the layout turned the printer to landscape; closing turns it back.
  PreviewWindow(std::unique_ptr<PageDocument> doc, QWidget* owner, bool restorePortrait);
  ~PreviewWindow() override;

  const PageDocument& document() const { return *doc_; }
  int pageCount() const { return static_cast<int>(doc_->pages.size()); }
  int currentPage() const;  // 1-based
  void showPage(int page);  // 1-based; out-of-range numbers are brought into range
  PageView* view() const { return view_; }
  QString pageBandText() const;

  // Printing from the window. Each returns whether a job was written.
  bool printAll();
  bool printCurrent();
  bool printRange(int first, int last);  // a bad range beeps and prints nothing
  bool printSelection();                 // asks the range first
  bool selectPrinter();                  // the system print dialog, then its pages
  bool generatePdf();                    // asks where to save
  // Writes pages into a PDF file page by page under a progress window with a stop button,
  // the program answering all along. A failure is told in a message. False when stopped
  // or failed; either way no part of a file is left and an earlier file stays as it was.
  bool writePdf(const QString& path);  // all pages, without asking
  bool writePdf(const QString& path, int first, int last);
  bool writingPdf() const { return writing_; }

  QAction* firstAction() const { return first_; }
  QAction* previousAction() const { return previous_; }
  QAction* nextAction() const { return next_; }
  QAction* lastAction() const { return last_; }
  QAction* pdfAction() const { return pdf_; }
  QAction* exitAction() const { return exit_; }
  QToolButton* printButton() const { return printButton_; }
  QComboBox* zoomBox() const { return zoomBox_; }
  QSpinBox* pageBox() const { return pageBox_; }

  // The name a PDF is saved under: ".pdf" added when the name has no such ending.
  static QString withPdfSuffix(const QString& path);

 Q_SIGNALS:
  // While a PDF is written: after each page (1-based count of the pages written).
  void pdfPageWritten(int written, int total);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes

 private:
  void buildToolBar();
  void updatePageState();
  void syncZoomBox();
  void zoomChosen(int index);
  bool print(int first, int last);
  QString askPdfPath();
  void release();

  std::unique_ptr<PageDocument> doc_;
  bool restorePortrait_;
  bool released_ = false;
  bool writing_ = false;
  bool stopWriting_ = false;
  bool closeAfterWriting_ = false;
  PageView* view_ = nullptr;
  QAction* first_ = nullptr;
  QAction* previous_ = nullptr;
  QAction* next_ = nullptr;
  QAction* last_ = nullptr;
  QAction* pdf_ = nullptr;
  QAction* exit_ = nullptr;
  QToolButton* printButton_ = nullptr;
  QLabel* pageBand_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
};

// Opens a preview window on `doc`, owned by `owner`, on page 1 at zoom 100. Modeless unless
// `modal`, in which case it returns when the window has closed (and returns nullptr).
PreviewWindow* OpenPreview(std::unique_ptr<PageDocument> doc, QWidget* owner, bool restorePortrait,
                           bool modal = false);

// For tests: when set, every preview window writes all its pages into this PDF file as soon
// as it opens, and the print commands that would ask for a file name take it as the name
// typed in the file dialog.
void SetTestPdfPath(const QString& path);
QString TestPdfPath();

}  // namespace quarvel::report
