// Run(): the report with its windows around it: the busy cursor, the progress dialog while
// the pages are assembled, and the preview window on the recorded pages.

#include <QApplication>
#include <QGuiApplication>

#include "catalog/error.h"
#include "kit/application.h"
#include "kit/form.h"
#include "report/preview.h"
#include "report/printer.h"
#include "report/progress.h"
#include "report/report.h"

namespace quarvel::report {

namespace {

// The progress dialog from the end of the layout to the end of the document.
class DialogProgress : public Progress {
 public:
  DialogProgress(TReport& report, bool& busy) : report_(report), busy_(busy) {}
  void LaidOut() override {
    dialog_ =
        std::make_unique<ProgressDialog>(report_.oParent, ProgressDialog::Options{report_.cJobName},
                                         [this] { report_.lCancel = true; });
    if (busy_) {
      QGuiApplication::restoreOverrideCursor();
      busy_ = false;
    }
    dialog_->show();
  }
  void PageStarted(int pages) override {
    if (dialog_) dialog_->setPages(pages);
  }
  void ProcessEvents() override { QCoreApplication::processEvents(); }
  void close() {
    if (dialog_) dialog_->finish();
    dialog_.reset();
  }

 private:
  TReport& report_;
  bool& busy_;
  std::unique_ptr<ProgressDialog> dialog_;
};

// The window the report belongs to when nobody said: the active one, else the main form.
QWidget* activeForm() {
  if (QWidget* w = QApplication::activeWindow()) return w;
  return kit::App().oMainForm();
}

}  // namespace

QString TReport::jobTitle() const {
  if (!cJobName.isEmpty()) return cJobName;
  QString title = kit::App().cTitle;
  return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

bool TReport::Run() {
  QUARVEL_ROUTINE();
  if (!oParent) oParent = activeForm();
  if (aColumns.empty()) return false;

  bool busy = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  struct CursorGuard {
    bool& busy;
    ~CursorGuard() {
      if (busy) QGuiApplication::restoreOverrideCursor();
    }
  } cursorGuard{busy};

  Printer& device = printer();
  device.setPreview(lPreview);
  DialogProgress progress(*this, busy);
  Produce(device, &progress);
  progress.close();
  QCoreApplication::processEvents();

  if (lPreview) {
    OpenPreview(device.takeDocument(), oParent, lLandscapeSwitched, lPreviewModal);
  } else if (lLandscapeSwitched) {
    device.setOrientation(poPORTRAIT);
  }
  return true;
}

}  // namespace quarvel::report
