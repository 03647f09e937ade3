/*
 * Implements the form window: a QMainWindow with a central client widget into which controls are
 * placed, registered with the application while it lives and deleted when it closes. SetBounds and
 * AttachMenu store and reapply the designed inner size, so the client has its size before the form
 * is shown. ShowFitted and ShowModal display the form. Fire's handler lookup ends in
 * detail::invoke, which calls a form method by name through Qt's meta-object system.
 */
#include "kit/form.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "kit/application.h"

namespace quarvel::kit {

TForm::TForm(QWidget* parent)
    : QMainWindow(parent, parent ? Qt::Dialog : Qt::Window), client_(new QWidget(this)) {
  // Closing deletes the form, and that deletion is what ShowModal waits for.
  setAttribute(Qt::WA_DeleteOnClose);
  client_->setObjectName(QStringLiteral("client"));
  setCentralWidget(client_);
  App().Register(this);
}

TForm::~TForm() {
  App().Unregister(this);
}

void TForm::SetBounds(int left, int top, int clientWidth, int clientHeight) {
  move(left, top);
  inside_ = QSize(clientWidth, clientHeight);
  applySize();
}

void TForm::AttachMenu(QMenuBar* menu) {
  setMenuBar(menu);
  applySize();
}

void TForm::applySize() {
  // Until SetBounds has given a size, there is nothing to apply.
  if (!inside_.isValid()) return;
  resize(inside_);
  // The client gets its size now, so controls placed before the window is shown see it.
  const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
  // For example, 400×300 inside with a 22-pixel menu bar gives a 400×278 client.
  client_->resize(inside_.width(), inside_.height() - menuHeight);
}

void TForm::SetDialogFrame() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Freezes whatever size the form has at this call.
  setFixedSize(size());
  escCloses_ = true;
}

void TForm::SetFormFont(const QFont& font) {
  setFont(font);
}

void TForm::Initialize() {
  Fire(this, OnInitialize);
}

void TForm::ShowFitted() {
  const QRect designed(pos(), size());
  QScreen* screen = QGuiApplication::screenAt(designed.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) {
    show();
    return;
  }
  const QRect area = screen->availableGeometry();
  if (designed.width() <= area.width() && designed.height() <= area.height()) {
    // For example, an 800×600 form at x=1500 on an area 1920 wide fits but overflows, so it moves
    // to x=1120.
    if (!area.contains(designed))
      move(std::clamp(designed.left(), area.left(), area.right() + 1 - designed.width()),
           std::clamp(designed.top(), area.top(), area.bottom() + 1 - designed.height()));
    show();
    return;
  }
  // The area first: a desktop without a window manager does not maximise a window.
  setGeometry(area);
  showMaximized();
}

void TForm::ShowModal() {
  QPointer<TForm> self(this);
  QPointer<QWidget> owner(parentWidget());
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  // Because the form deletes itself on close, its destruction is what ends this nested loop.
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
  // The owner may have been deleted meanwhile; the QPointer is null then.
  if (owner) owner->activateWindow();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  if (escCloses_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

TForm* FormOf(const QObject* control) {
  for (QObject* o = const_cast<QObject*>(control); o; o = o->parent()) {
    if (auto* form = qobject_cast<TForm*>(o)) return form;
  }
  return nullptr;
}

namespace detail {

bool invoke(QObject* form, const QString& handler, QGenericArgument a0, QGenericArgument a1,
            QGenericArgument a2, QGenericArgument a3) {
  const QByteArray name = handler.toLatin1();
  const bool ran =
      QMetaObject::invokeMethod(form, name.constData(), Qt::DirectConnection, a0, a1, a2, a3);
  if (!ran) qWarning("No handler %s on %s", name.constData(), form->metaObject()->className());
  return ran;
}

}  // namespace detail

}  // namespace quarvel::kit
