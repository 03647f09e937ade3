#pragma once
// The application object: title, icon, the list of open forms, the main form and the event
// loop. Exactly one per process; it lives on top of the QApplication the program creates.

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

namespace quarvel::kit {

class TForm;

class TApplication {
 public:
  // Made once, on first use; from then on the boxes that library code raises (information
  // boxes of the catalog routines) are shown through the kit's message boxes.
  static TApplication& instance();

  // Title: caption of every message box given none, and of progress windows.
  QString cTitle;
  // Icon of every window that has none of its own.
  void SetIcon(const QIcon& icon);
  const QIcon& oIcon() const { return icon_; }

  // Every form created and not yet destroyed, in creation order.
  QList<TForm*> Forms() const;
  // The form whose life is the program's life: the first one created.
  TForm* oMainForm() const { return mainForm_; }

  // Runs the event loop while there is a main form and no termination was requested.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Forgets all forms and the terminate flag (tests run several programs in one process).
  void Reset();

 private:
  TApplication();
  friend class TForm;
  void Register(TForm* form);
  void Unregister(TForm* form);

  QIcon icon_;
  QList<TForm*> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool running_ = false;
};

inline TApplication& App() {
  return TApplication::instance();
}

}  // namespace quarvel::kit
