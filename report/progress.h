#pragma once
// The progress window of a report or an export: job name, pages generated so far and a stop
// button. While it is up its parent window is disabled; closing it gives the parent back
// the enabled state it had.

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;

namespace quarvel::report {

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  struct Options {
    QString jobName;
    QString bitmap = QStringLiteral("XA_BMP_PRINTER");  // image resource of the picture
    bool pageRow = true;  // without it the job row sits between the two rows' places
  };
  ProgressDialog(QWidget* parent, const Options& options, std::function<void()> onStop);
  ~ProgressDialog() override;

  // Shows the number of pages generated, as "1,234".
  void setPages(int pages);
  // A window for another kind of job than printing: the frame's title, the stop button's
  // text, and a line of text in place of the page row (setStatus).
  void setJobKind(const QString& title, const QString& stopText);
  void setStatus(const QString& text);
  // Closes the window and gives the parent back its enabled state.
  void finish();

  static QString groupedNumber(int n);

 protected:
  void reject() override;  // Esc or the close box stop the job like the button does

 private:
  QPointer<QWidget> parent_;
  bool parentWasEnabled_ = true;
  bool finished_ = false;
  std::function<void()> onStop_;
  QLabel* pages_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace quarvel::report
