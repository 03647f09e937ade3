#pragma once
// The search box of a catalog page: "Buscar:" and a one-line box whose text is reported
// with the filter row's delay (at once on Enter, emptied and reported at once on Esc). A
// grid attached to it (TDbfBrowse::AttachSearch) installs every reported text as its
// table's search; Down in the box goes to the grid's rows.

#include <QLabel>
#include <QString>
#include <QWidget>

#include "grid/reportbox.h"

namespace quarvel::grid {

class TSearchBox : public QWidget {
  Q_OBJECT

 public:
  explicit TSearchBox(QWidget* parent);

  ReportBox* Edit() const { return edit_; }
  QLabel* Label() const { return label_; }
  QString Text() const { return edit_->text(); }
  // Sets the text without reporting it.
  void SetText(const QString& text);
  // Takes the keyboard focus with the text selected, so that typing replaces it.
  void Focus();

 Q_SIGNALS:
  void searchReported(const QString& text);
  void downPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QLabel* label_;
  ReportBox* edit_;
};

}  // namespace quarvel::grid
