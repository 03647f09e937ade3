#pragma once
// A one-line text box that reports its text a short, fixed delay after the last edit, so
// that typing a word acts once rather than at every keystroke. Enter reports at once; Esc
// empties a box holding text and reports at once. Text pasted or dropped in keeps one line:
// line breaks and tabs become blanks, as they would look.

#include <QLineEdit>
#include <QTimer>
#include <vector>

namespace quarvel::grid {

class ReportBox : public QLineEdit {
  Q_OBJECT

 public:
  // Delay between the last edit of the text and the change report.
  static constexpr int kReportDelayMs = 300;

  explicit ReportBox(QWidget* parent);
  ~ReportBox() override;
  // Forgets a change not yet reported.
  void cancelReport() { timer_.stop(); }
  bool reportPending() const { return timer_.isActive(); }
  // Reports the text now, and forgets a pending report.
  void reportNow();

  // Every box's change not yet reported is reported now, in the order the boxes were made.
  // Whatever reads what the boxes select (print, export, a change of page, a copy) calls this
  // first, so that it reads what the user typed rather than what was installed before.
  static void DeliverPending();

 Q_SIGNALS:
  void reported();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  static std::vector<ReportBox*>& all();
  QTimer timer_;
};

}  // namespace quarvel::grid
