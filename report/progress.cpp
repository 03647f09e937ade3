/*
 * Builds a fixed-size progress dialog with a job group, an optional page row and a stop button;
 * the button, Esc and the close box all call the onStop callback without closing the window. The
 * constructor disables the parent, and finish(), also run by the destructor, restores its saved
 * state once.
 */
#include "report/progress.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "kit/application.h"
#include "kit/images.h"
#include "report/resources.h"
#include "report/texts.h"

namespace quarvel::report {

ProgressDialog::ProgressDialog(QWidget* parent, const Options& options,
                               std::function<void()> onStop)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::CustomizeWindowHint),
      parent_(parent),
      onStop_(std::move(onStop)) {
  InitResources();
  setObjectName(QStringLiteral("reportProgress"));
  // The kit application's title, or the display name when that is empty.
  QString title = kit::App().cTitle;
  if (title.isEmpty()) title = QGuiApplication::applicationDisplayName();
  setWindowTitle(title);
  setFixedSize(354, 156);

  auto* group = new QGroupBox(text::printing(), this);
  group->setObjectName(QStringLiteral("job"));
  group->setGeometry(8, 8, 330, 66);
  auto* picture = new QLabel(group);
  picture->setGeometry(12, 20, 34, 38);
  picture->setPixmap(kit::Bitmap(options.bitmap, QSize(34, 38)));
  const int jobTop = options.pageRow ? 20 : 30;
  auto* jobLabel = new QLabel(text::jobName() + u':', group);
  jobLabel->setGeometry(60, jobTop, 88, 14);
  auto* job = new QLabel(options.jobName, group);
  job->setObjectName(QStringLiteral("jobName"));
  job->setGeometry(150, jobTop, 176, 14);
  job->setToolTip(options.jobName);
  if (options.pageRow) {
    pageLabel_ = new QLabel(text::actualPage() + u':', group);
    pageLabel_->setGeometry(60, 36, 88, 14);
    pages_ = new QLabel(group);
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->setGeometry(150, 36, 176, 14);
  }
  auto* stop = new QPushButton(text::stopPrinting(), this);
  stop->setObjectName(QStringLiteral("stop"));
  stop->setGeometry(128, 84, 98, 25);
  stop->setAutoDefault(false);
  // The button only reports the stop; hiding the window is left to finish().
  connect(stop, &QPushButton::clicked, this, [this] {
    if (onStop_) onStop_();
  });

  if (parent_) {
    // Saved so that finish() restores the parent as it was, even if it was already disabled.
    parentWasEnabled_ = parent_->isEnabled();
    parent_->setEnabled(false);
    // A window is not disabled with its owner.
    setEnabled(true);
    // Centred on the parent's top-level frame, or else on the primary screen's free area.
    move(parent_->window()->frameGeometry().center() - rect().center());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

ProgressDialog::~ProgressDialog() {
  // The parent is re-enabled even when finish() was never called.
  finish();
}

void ProgressDialog::setPages(int pages) {
  if (pages_) pages_->setText(groupedNumber(pages));
}

void ProgressDialog::setJobKind(const QString& title, const QString& stopText) {
  findChild<QGroupBox*>(QStringLiteral("job"))->setTitle(title);
  findChild<QPushButton*>(QStringLiteral("stop"))->setText(stopText);
}

void ProgressDialog::setStatus(const QString& text) {
  // Made on first use at the page row's position, hiding that row's labels.
  if (!status_) {
    // The line takes the page row's place.
    auto* group = findChild<QGroupBox*>(QStringLiteral("job"));
    status_ = new QLabel(group);
    status_->setObjectName(QStringLiteral("status"));
    status_->setGeometry(60, 36, 266, 14);
    if (pageLabel_) pageLabel_->hide();
    if (pages_) pages_->hide();
  }
  status_->setText(text);
}

void ProgressDialog::finish() {
  // finished_ makes a second call, such as the destructor's, do nothing.
  if (finished_) return;
  finished_ = true;
  hide();
  // parent_ is a QPointer, so a parent already destroyed is skipped.
  if (parent_) parent_->setEnabled(parentWasEnabled_);
}

void ProgressDialog::reject() {
  if (onStop_) onStop_();
}

QString ProgressDialog::groupedNumber(int n) {
  QString digits = QString::number(n < 0 ? -n : n);
  // Commas every three digits from the right: 1234567 gets one before index 4, then one before
  // index 1, giving 1,234,567.
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
  return n < 0 ? u'-' + digits : digits;
}

}  // namespace quarvel::report
