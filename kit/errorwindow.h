#pragma once
// The run-time error window: the composed message, one button per choice, and a details
// box with the error log. Tests answer it through a hook, as they do message boxes.

#include <QDialog>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace quarvel::kit {

struct ErrorWindowRequest {
  QString message;      // lines separated by CR LF
  QStringList choices;  // button captions, in order; the first has the focus
  QString log;          // the error log as just written, or what the folder already held
};

// Returns the 1-based number of the choice, or 0 when the window was closed without one.
using ErrorWindowHook = std::function<int(const ErrorWindowRequest&)>;
ErrorWindowHook SetErrorWindowHook(ErrorWindowHook hook);

// Shows the error window modal, owned by the main form when there is one, centred on its
// owner's screen; or asks the hook.
int ShowErrorWindow(const ErrorWindowRequest& request);

class TErrorWindow : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;
  static constexpr int kClosedHeight = 107;
  static constexpr int kOpenHeight = 265;

  TErrorWindow(const ErrorWindowRequest& request, QWidget* owner);

  void Choose(int n);  // as clicking choice button n (1-based)
  void ToggleDetails();
  // As double-clicking the title bar: maximise (details open, details button disabled) or
  // restore.
  void ToggleMaximized();

  QPlainTextEdit* MessageBox() const { return message_; }
  QPlainTextEdit* DetailsBox() const { return details_; }
  QPushButton* DetailsButton() const { return detailsButton_; }
  QList<QPushButton*> ChoiceButtons() const { return choices_; }

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void relabel();
  void fitMaximized();

  QString log_;
  QPlainTextEdit* message_;
  QPlainTextEdit* details_;
  QPushButton* detailsButton_;
  QList<QPushButton*> choices_;
};

}  // namespace quarvel::kit
