/*
 * Implements Place and Arrange. Each parent with placed controls gets one Arranger child, which
 * records every control with its designed bounds, alignment, anchors and the parent's size at
 * placement. The Arranger lays out all of them again whenever the parent is resized. Aligned
 * controls take strips off the remaining free rectangle in placement order, and the others are
 * moved or stretched by the change in the parent's size according to their anchors. A control
 * placed into a TReBar skips this and goes to the next band.
 */
#include "kit/layout.h"

#include <QEvent>
#include <QPointer>
#include <vector>

#include "kit/controls.h"

namespace quarvel::kit {

namespace {

// Lives as a child of the parent it arranges and watches its size.
class Arranger : public QObject {
 public:
  explicit Arranger(QWidget* parent) : QObject(parent), parent_(parent) {
    setObjectName(QStringLiteral("kitArranger"));
    // The filter sees the parent's Resize events, and each one runs arrange().
    parent->installEventFilter(this);
  }

  void add(QWidget* control, const QRect& bounds, int align, int anchors) {
    // Recording the parent's size now makes the anchors measure later changes from this moment.
    entries_.push_back({control, align, anchors, bounds, parent_->size()});
    arrange();
  }

  void arrange() {
    // Each aligned control shrinks free, so earlier entries claim the edges first.
    QRect free = parent_->rect();
    const QSize now = parent_->size();
    for (const Entry& e : entries_) {
      QWidget* w = e.control;
      // A deleted control leaves a null QPointer and is skipped, not removed.
      if (!w) continue;
      switch (e.align) {
        case alTop:
          w->setGeometry(free.left(), free.top(), free.width(), w->height());
          free.setTop(free.top() + w->height());
          break;
        case alBottom:
          // For example, with free ending at row 299 and a bar 23 high, the bar's top is 277 and
          // free then ends at 276.
          w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
          free.setBottom(free.bottom() - w->height());
          break;
        case alLeft:
          w->setGeometry(free.left(), free.top(), w->width(), free.height());
          free.setLeft(free.left() + w->width());
          break;
        case alRight:
          w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), free.height());
          free.setRight(free.right() - w->width());
          break;
        case alClient:
          // alClient takes all that is left without shrinking free, so later aligned controls
          // would overlap it.
          w->setGeometry(free);
          break;
        default:
          w->setGeometry(anchored(e, now));
          break;
      }
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent_ && event->type() == QEvent::Resize) arrange();
    return false;
  }

 private:
  struct Entry {
    QPointer<QWidget> control;
    int align;
    int anchors;
    QRect bounds;      // as designed
    QSize parentSize;  // of the parent when the control was placed
  };

  // One axis: both anchors stretch, the far one keeps its distance, neither shares the
  // change equally between the two margins.
  static void axis(bool nearSide, bool farSide, int delta, int& pos, int& size) {
    // For example, if the parent grew 100 wide: left and right anchors widen the control by 100,
    // right alone moves it 100, neither moves it 50, and left alone leaves it still.
    if (nearSide && farSide)
      size += delta;
    else if (farSide)
      pos += delta;
    else if (!nearSide)
      pos += delta / 2;
  }

  static QRect anchored(const Entry& e, QSize now) {
    int x = e.bounds.x(), y = e.bounds.y(), w = e.bounds.width(), h = e.bounds.height();
    axis(e.anchors & akLeft, e.anchors & akRight, now.width() - e.parentSize.width(), x, w);
    axis(e.anchors & akTop, e.anchors & akBottom, now.height() - e.parentSize.height(), y, h);
    // Sizes are clamped at zero, so a parent shrunk below the design never gives a negative size.
    return QRect(x, y, qMax(0, w), qMax(0, h));
  }

  QWidget* parent_;
  std::vector<Entry> entries_;
};

Arranger* arrangerOf(QWidget* parent, bool create) {
  // Only Arranger objects carry this name.
  auto* a = static_cast<Arranger*>(
      parent->findChild<QObject*>(QStringLiteral("kitArranger"), Qt::FindDirectChildrenOnly));
  // Created on the first Place into a parent; Arrange never creates one.
  if (!a && create) a = new Arranger(parent);
  return a;
}

}  // namespace

void Place(QWidget* control, const QRect& bounds, int align, int anchors) {
  // The geometry is set first, so a control has its designed bounds even when no arranger records
  // it.
  control->setGeometry(bounds);
  // Controls created into a band container are placed by its bands.
  if (auto* rebar = qobject_cast<TReBar*>(control->parentWidget())) {
    rebar->TakeChild(control);
    return;
  }
  // A control without a parent keeps just this geometry.
  if (QWidget* parent = control->parentWidget())
    arrangerOf(parent, true)->add(control, bounds, align, anchors);
}

void Arrange(QWidget* parent) {
  if (Arranger* a = arrangerOf(parent, false)) a->arrange();
}

}  // namespace quarvel::kit
