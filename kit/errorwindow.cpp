/*
 * Builds and runs the modal error window: a read-only message box, one button per choice that ends
 * the dialog with its 1-based number, and a log box that stays hidden until the details button
 * opens it. ShowErrorWindow asks the hook first and builds the window only when no hook is set.
 * The window keeps a fixed size at one of two heights, or is maximised. ToggleDetails,
 * ToggleMaximized and changeEvent keep that size, the details box's geometry and the details
 * button in step, and the layout rules from Place rearrange the controls whenever the size
 * changes.
 */
#include "kit/errorwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <utility>

#include "kit/application.h"
#include "kit/controls.h"
#include "kit/form.h"
#include "kit/lang.h"
#include "kit/layout.h"

namespace quarvel::kit {

namespace {

// One hook for the whole program, kept in a function-local static so it exists on first use; an
// empty hook means the real window is shown.
ErrorWindowHook& hookSlot() {
  static ErrorWindowHook hook;
  return hook;
}

QString detailsText(bool open) {
  const QString details = tr2("&Detalles", "&Details");
  return open ? QStringLiteral("<<< ") + details : details + QStringLiteral(" >>>");
}

}  // namespace

// Returns the hook it replaces, so a test can put the earlier one back afterwards.
ErrorWindowHook SetErrorWindowHook(ErrorWindowHook hook) {
  return std::exchange(hookSlot(), std::move(hook));
}

int ShowErrorWindow(const ErrorWindowRequest& request) {
  if (hookSlot()) return hookSlot()(request);
  TErrorWindow window(request, App().oMainForm());
  // exec returns the code passed to done(): a choice's number, or 0 when the window is closed any
  // other way.
  return window.exec();
}

TErrorWindow::TErrorWindow(const ErrorWindowRequest& request, QWidget* owner)
    : QDialog(owner), log_(request.log) {
  setWindowTitle(QStringLiteral("Error"));
  setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  setFont(Font(QStringLiteral("MS Sans Serif"), 8));
  // A fixed dialog frame: the size changes only with the details and the title's double-click.
  setFixedSize(kWidth, kClosedHeight);

  message_ = new QPlainTextEdit(this);
  message_->setReadOnly(true);
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  message_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The message's lines end with CR LF; the box shows lines.
  message_->setPlainText(QString(request.message).remove(QLatin1Char('\r')));
  Place(message_, QRect(6, 8, 582, 60), alNone, akLeft | akTop | akRight);

  // Buttons sit 80 pixels apart from x=5, so the third choice (i=2) is at x=165; each closes the
  // dialog with i+1.
  for (int i = 0; i < request.choices.size(); ++i) {
    auto* button = new QPushButton(request.choices[i], this);
    Place(button, QRect(5 + 80 * i, 75, 75, 25));
    const int choice = i + 1;
    connect(button, &QPushButton::clicked, this, [this, choice] { done(choice); });
    choices_.append(button);
  }
  detailsButton_ = new QPushButton(this);
  // Not auto-default, so focusing the details button does not take Enter away from the first
  // choice.
  detailsButton_->setAutoDefault(false);
  Place(detailsButton_, QRect(512, 75, 75, 25), alNone, akTop | akRight);
  connect(detailsButton_, &QPushButton::clicked, this, &TErrorWindow::ToggleDetails);

  details_ = new QPlainTextEdit(this);
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::NoWrap);
  details_->setFont(Font(QStringLiteral("Courier New"), 9));
  details_->setPlainText(log_);
  details_->hide();
  Place(details_, QRect(6, 110, 582, 150), alNone, akLeft | akTop | akRight);

  // Only the first choice is default, so Enter picks choice 1 wherever the focus is.
  for (QPushButton* b : choices_) b->setAutoDefault(false);
  if (!choices_.isEmpty()) {
    choices_.first()->setDefault(true);
    choices_.first()->setFocus();
  }
  relabel();

  // Centred on the screen that shows the owner.
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  // The screen area's centre minus the window's own centre gives the top-left that centres the
  // window.
  if (screen) move(screen->availableGeometry().center() - rect().center());
}

void TErrorWindow::Choose(int n) {
  // Goes through the button's click, the same done(choice) path as the user's; a number out of
  // range does nothing.
  if (n >= 1 && n <= choices_.size()) choices_[n - 1]->click();
}

void TErrorWindow::relabel() {
  detailsButton_->setText(detailsText(details_->isVisible()));
}

void TErrorWindow::ToggleDetails() {
  if (details_->isHidden()) {
    // When not maximised, the fixed height grows from 107 to 265 to make room for the 150-pixel
    // details box at y=110.
    if (!isMaximized()) setFixedSize(kWidth, kOpenHeight);
    // Opening the details also copies the whole log to the clipboard.
    QGuiApplication::clipboard()->setText(log_);
    details_->show();
  } else {
    if (!isMaximized()) setFixedSize(kWidth, kClosedHeight);
    details_->hide();
  }
  // Uses isHidden rather than isVisible, so the label follows the box even while the dialog itself
  // is not shown.
  detailsButton_->setText(detailsText(!details_->isHidden()));
}

void TErrorWindow::ToggleMaximized() {
  if (isMaximized()) {
    showNormal();
    setFixedSize(kWidth, details_->isHidden() ? kClosedHeight : kOpenHeight);
  } else {
    // Maximising always opens the details first, so the added room goes to the log.
    if (details_->isHidden()) ToggleDetails();
    // Maximised is the one other size the window takes.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showMaximized();
  }
}

void TErrorWindow::fitMaximized() {
  // The box keeps its top at y=110 and fills the rest of the window. For example, a 1920×1040
  // window gives a 1907×924 box.
  details_->setGeometry(6, 110, width() - 13, height() - 6 - 110);
}

void TErrorWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    // The details button is disabled while maximised, because the details must stay open there.
    detailsButton_->setEnabled(!isMaximized());
    if (isMaximized()) {
      fitMaximized();
    } else {
      // Restored by the window manager as well as by ToggleMaximized().
      setFixedSize(kWidth, details_->isHidden() ? kClosedHeight : kOpenHeight);
      // Re-runs the layout rules against the restored size, replacing the geometry that
      // fitMaximized gave the details box.
      Arrange(this);
    }
  }
  QDialog::changeEvent(event);
}

void TErrorWindow::resizeEvent(QResizeEvent* event) {
  // The layout rules have run (they watch this window); maximised, the details fill it.
  if (isMaximized()) fitMaximized();
  QDialog::resizeEvent(event);
}

bool TErrorWindow::event(QEvent* event) {
  // Double-clicking the title bar, where the window manager reports it to the window.
  if (event->type() == QEvent::NonClientAreaMouseButtonDblClick) {
    ToggleMaximized();
    return true;
  }
  return QDialog::event(event);
}

}  // namespace quarvel::kit
