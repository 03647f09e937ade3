#pragma once
// A one-line text box that reports its text a short, fixed delay after the last edit, so
// that typing a word acts once rather than at every keystroke. Enter reports at once; Esc
// empties a box holding text and reports at once. Text pasted or dropped in keeps one line:
// line breaks and tabs become blanks, as they would look.

#include <QLineEdit>
#include <QTimer>

namespace quarvel::grid {

class ReportBox : public QLineEdit {
  Q_OBJECT

 public:
  // Delay between the last edit of the text and the change report.
  static constexpr int kReportDelayMs = 300;

  explicit ReportBox(QWidget* parent);
  // Forgets a change not yet reported.
  void cancelReport() { timer_.stop(); }
  bool reportPending() const { return timer_.isActive(); }
  // Reports the text now, and forgets a pending report.
  void reportNow();

 Q_SIGNALS:
  void reported();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QTimer timer_;
};

}  // namespace quarvel::grid
