/*
 * Lays out "Buscar:" beside a ReportBox and turns each report of the box into searchReported
 * carrying its current text. An event filter on the box catches Down: it first delivers every
 * box's pending report, then emits downPressed and swallows the key.
 */
#include "grid/searchbox.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace quarvel::grid {

TSearchBox::TSearchBox(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(QStringLiteral("Buscar:"), this)),
      edit_(new ReportBox(this)) {
  setObjectName(QStringLiteral("searchBox"));
  edit_->setObjectName(QStringLiteral("searchEdit"));
  edit_->setClearButtonEnabled(true);
  label_->setBuddy(edit_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 4, 6, 4);
  row->addWidget(label_);
  row->addWidget(edit_, 1);
  connect(edit_, &ReportBox::reported, this, [this] { Q_EMIT searchReported(edit_->text()); });
  edit_->installEventFilter(this);
}

void TSearchBox::SetText(const QString& text) {
  // A pending edit would otherwise report later and replace this text; setText raises no
  // textEdited, so it starts no new report.
  edit_->cancelReport();
  edit_->setText(text);
}

void TSearchBox::Focus() {
  edit_->setFocus(Qt::ShortcutFocusReason);
  edit_->selectAll();
}

bool TSearchBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edit_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down) {
    // The rows gone to are those of what was typed, not the listing before it.
    ReportBox::DeliverPending();
    Q_EMIT downPressed();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace quarvel::grid
