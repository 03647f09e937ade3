/*
 * Every message box goes through MessageBox. It fills an empty caption with the application title,
 * then either asks the installed hook or shows a modal Box owned by the active window, falling
 * back to the main form. Box swallows Esc and refuses closes with no button chosen when the
 * request is not cancelable.
 */
#include "kit/msgbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <utility>

#include "kit/application.h"
#include "kit/form.h"

namespace quarvel::kit {

namespace {

// A function-local static, so the hook exists on first use whatever order other statics are built
// in.
MessageHook& hookSlot() {
  static MessageHook hook;
  return hook;
}

// A standard box that can refuse Esc and its close box when it has nothing that cancels.
class Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool cancelable = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!cancelable && event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // A close is refused only while no button has been clicked, so the close box cannot dismiss
    // the box without an answer.
    if (!cancelable && !clickedButton()) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }
};

QMessageBox::Icon qtIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information:
      return QMessageBox::Information;
    case MsgIcon::Question:
      return QMessageBox::Question;
    case MsgIcon::Warning:
      return QMessageBox::Warning;
    case MsgIcon::Stop:
      return QMessageBox::Critical;
    case MsgIcon::None:
      break;
  }
  // None falls through to here, as would any value the switch does not name.
  return QMessageBox::NoIcon;
}

}  // namespace

MessageHook SetMessageHook(MessageHook hook) {
  return std::exchange(hookSlot(), std::move(hook));
}

QMessageBox::StandardButton MessageBox(MessageRequest request) {
  // Filled before the hook is asked, so a hook sees the same caption a real box would show.
  if (request.caption.isEmpty()) request.caption = App().cTitle;
  if (hookSlot()) return hookSlot()(request);
  QWidget* owner = QApplication::activeWindow();
  if (!owner) owner = App().oMainForm();
  Box box(qtIcon(request.icon), request.caption, request.text, request.buttons, owner);
  box.cancelable = request.cancelable;
  if (!request.cancelable)
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
  const int answer = box.exec();
  return static_cast<QMessageBox::StandardButton>(answer);
}

void MsgInfo(const QString& text, const QString& caption) {
  MessageBox({MsgIcon::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok, true});
}

void MsgStop(const QString& text, const QString& caption) {
  MessageBox({MsgIcon::Stop, caption, text, QMessageBox::Ok, QMessageBox::Ok, true});
}

bool MsgNoYes(const QString& text, const QString& caption) {
  // Any answer but Yes, including one from a hook, counts as false.
  return MessageBox({MsgIcon::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No, false}) == QMessageBox::Yes;
}

}  // namespace quarvel::kit
