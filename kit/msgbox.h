#pragma once
// Message boxes, all shown through one function so that tests can answer them: a hook, when
// installed, is asked instead of showing a window.

#include <QMessageBox>
#include <QString>
#include <functional>

namespace quarvel::kit {

enum class MsgIcon { None, Information, Question, Warning, Stop };

struct MessageRequest {
  MsgIcon icon = MsgIcon::None;
  QString caption;  // the application title when empty
  QString text;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // Whether Esc and the close box close the box (not for a Yes/No question, which has
  // nothing that cancels).
  bool cancelable = true;
};

using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

// Installs a hook that answers every message box instead of the user; returns the previous
// one. An empty hook restores the real boxes.
MessageHook SetMessageHook(MessageHook hook);

// Shows a modal message box owned by the active window and returns the button chosen.
QMessageBox::StandardButton MessageBox(MessageRequest request);

// The usual boxes.
void MsgInfo(const QString& text, const QString& caption = QString());
void MsgStop(const QString& text, const QString& caption = QString());
// A question with Yes and No, No the default; Esc and the close box do nothing.
bool MsgNoYes(const QString& text, const QString& caption = QString());

}  // namespace quarvel::kit
