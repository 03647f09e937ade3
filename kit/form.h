#pragma once
// The form: a top-level window whose controls are built by CreateForm and whose behaviour
// lives in handler methods, bound to events by the handler's name.

#include <QMainWindow>
#include <QMetaObject>
#include <QMetaType>
#include <QString>

namespace quarvel::kit {

class TForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // The area the controls live in (the window without frame and menu bar).
  QWidget* Client() const { return client_; }

  // Window settings, in plain pixels: position of the frame on the screen, size inside the
  // frame (menu bar included, as the forms were designed).
  void SetBounds(int left, int top, int clientWidth, int clientHeight);
  // Attaches the menu bar; the size inside the frame stays, the client gives up the room.
  void AttachMenu(QMenuBar* menu);
  // A fixed dialog frame: caption and close box, no minimize or maximize box; Esc closes.
  void SetDialogFrame();
  void SetFormFont(const QFont& font);

  // Name of the handler run once the controls exist, before the window is shown.
  QString OnInitialize;
  void Initialize();

  // Shows the form at its designed size and position when it fits in the available area of
  // its screen (moved into the area when only its position does not); on a smaller screen,
  // maximised to that area, so that nothing (a status bar at the bottom) is off-screen.
  void ShowFitted();

  // Shows the form modal and returns when it has closed (the form is gone by then).
  void ShowModal();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applySize();
  QWidget* client_;
  QSize inside_;
  bool escCloses_ = false;
};

// The form a control belongs to: the first TForm up its chain of parents.
TForm* FormOf(const QObject* control);

namespace detail {
bool invoke(QObject* form, const QString& handler, QGenericArgument a0, QGenericArgument a1,
            QGenericArgument a2, QGenericArgument a3);
template <class T>
QGenericArgument arg(const T& value) {
  return QArgument<T>(QMetaType::fromType<T>().name(), value);
}
}  // namespace detail

// Raises an event: runs the handler of that name on the sender's form with the sender
// first, then the event's own arguments. An empty name means the event is not bound.
// Returns false when nothing ran.
template <class... A>
bool Fire(QObject* sender, const QString& handler, const A&... args) {
  static_assert(sizeof...(A) <= 3, "events carry at most three arguments");
  if (handler.isEmpty()) return false;
  TForm* form = FormOf(sender);
  if (!form) return false;
  QGenericArgument rest[4] = {detail::arg(args)...};
  return detail::invoke(form, handler, detail::arg(sender), rest[0], rest[1], rest[2]);
}

}  // namespace quarvel::kit
