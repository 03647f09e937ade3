#include "kit/application.h"

#include <QApplication>

#include "catalog/messages.h"
#include "kit/form.h"
#include "kit/msgbox.h"

namespace quarvel::kit {

TApplication::TApplication() {
  // Library code shows no window itself; the program's boxes are the kit's, with the
  // application title as the caption of a box given none.
  catalog::setMessageBoxHook([](const std::string& text, const std::string& caption) {
    MsgInfo(QString::fromStdString(text), QString::fromStdString(caption));
  });
}

TApplication& TApplication::instance() {
  static TApplication app;
  return app;
}

void TApplication::SetIcon(const QIcon& icon) {
  icon_ = icon;
  QApplication::setWindowIcon(icon);
}

QList<TForm*> TApplication::Forms() const {
  return forms_;
}

void TApplication::Register(TForm* form) {
  forms_.append(form);
  if (!mainForm_) mainForm_ = form;
}

// The closing rule: when the main form goes, the first form still visible takes its place;
// when none is visible the rest go too and the loop ends.
void TApplication::Unregister(TForm* form) {
  forms_.removeAll(form);
  if (form != mainForm_) return;
  mainForm_ = nullptr;
  for (TForm* other : forms_) {
    if (other->isVisible()) {
      mainForm_ = other;
      return;
    }
  }
  const QList<TForm*> rest = forms_;
  for (TForm* other : rest) other->deleteLater();
  Terminate();
}

void TApplication::Run() {
  if (!mainForm_ && !forms_.isEmpty()) mainForm_ = forms_.first();
  if (!mainForm_ || terminated_) return;
  QApplication::setQuitOnLastWindowClosed(false);
  running_ = true;
  QApplication::exec();
  running_ = false;
}

void TApplication::Terminate() {
  terminated_ = true;
  // Only the loop of Run() ends; modal loops and test loops are left alone.
  if (running_) QApplication::exit(0);
}

void TApplication::Reset() {
  forms_.clear();
  mainForm_ = nullptr;
  terminated_ = false;
}

}  // namespace quarvel::kit
