#pragma once
// The controls the forms are built from. Each is placed in plain pixels by its constructor
// (kit/layout.h) and raises its events by handler name (kit/form.h). Setting a control's
// state from the program raises no event; only the user's actions do.

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include "kit/layout.h"

namespace quarvel::kit {

// A font by name, size in points, weight (400 normal, 700 bold) and style. A family the
// machine lacks is drawn in the desktop's substitute at the same size and weight.
QFont Font(const QString& family, int pointSize, int weight = 400, bool italic = false,
           bool underline = false);

// The bounds of a label showing `label`'s text: widened to the text when it is wider.
QRect FitText(const QLabel* label, const QRect& bounds);

// A transparent, left-aligned text with its own font and colour. A text wider than the
// designed bounds (a substitute face wider than the designed one) widens the label to the
// right rather than being cut.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  TLabel(QWidget* parent, const QRect& bounds, const QString& text, const QFont& font,
         const QColor& color = Qt::black);
};

// A picture drawn transparent at the top-left corner, without border.
class TImage : public QWidget {
  Q_OBJECT
 public:
  TImage(QWidget* parent, const QRect& bounds, const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

enum Bevel : int { bvNone = 0, bvLowered = 1, bvRaised = 2 };

// A plain container with an optional fill colour and outer and inner bevels.
class TPanel : public QWidget {
  Q_OBJECT
 public:
  TPanel(QWidget* parent, const QRect& bounds, int align = alNone);
  void SetBevels(Bevel outer, Bevel inner);
  void SetColor(const QColor& fill);
  QColor Color() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = bvNone;
  Bevel inner_ = bvNone;
  QColor fill_;
};

// A push button with an optional picture beside its caption.
class TBtnBmp : public QPushButton {
  Q_OBJECT
 public:
  TBtnBmp(QWidget* parent, const QRect& bounds, const QString& caption,
          const QPixmap& picture = QPixmap());
  QString OnClick;
};

// A text that opens its target (a web page, "mailto:" an address) with the desktop's
// handler when clicked: blue, red under the mouse, with the hand cursor. Widens to its text
// as a label does.
class THyperLink : public QLabel {
  Q_OBJECT
 public:
  THyperLink(QWidget* parent, const QRect& bounds, const QString& text, const QString& target,
             const QFont& font);
  QString Target() const { return target_; }
  static QColor NormalColor() { return QColor(0, 0, 255); }
  static QColor HotColor() { return QColor(255, 0, 0); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void setTextColor(const QColor& color);
  QString target_;
};

// An on/off sliding switch. The user's toggle raises OnChange before the new state is
// stored, so the handler still reads the state the switch had.
class TSwitch : public QWidget {
  Q_OBJECT
 public:
  TSwitch(QWidget* parent, const QRect& bounds);
  bool lChecked() const { return checked_; }
  void SetChecked(bool on);  // raises nothing
  QString OnChange;
  // The user's toggle, as by mouse or Space.
  void Toggle();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool checked_ = false;
  double knob_ = 0.0;  // 0 off, 1 on; animated between
  QVariantAnimation slide_;
};

// A status bar of fixed-width panels; the last one runs to the right edge.
class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* parent, int height = 23);
  void AddPanel(int width, const QString& text);  // width <= 0: the rest
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QString PanelText(int n) const;  // 1-based
  void SetPanelText(int n, const QString& text);
  QRect PanelRect(int n) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Panel {
    int width;
    QString text;
  };
  QList<Panel> panels_;
};

// A band container: bands in one row, each holding the control created into it (the first
// child into band 1, the next into band 2, ...), with the control's size as the band's
// minimum; the last band takes the remaining width. Its height follows its bands.
class TReBar : public QWidget {
  Q_OBJECT
 public:
  TReBar(QWidget* parent, const QRect& bounds, int bands);
  int BandCount() const { return static_cast<int>(bands_.size()); }
  QWidget* BandChild(int n) const;  // 1-based
  QRect BandRect(int n) const;
  // Called by Place for a control created into the rebar: it takes the next empty band.
  void TakeChild(QWidget* control);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrangeBands();
  struct Band {
    QWidget* child = nullptr;
    QSize minSize;
  };
  QList<Band> bands_;
};

// A flat toolbar of image-only buttons with tooltips. Each image is shown normal, hot
// (under the mouse) and greyed (disabled).
class TToolBar : public QWidget {
  Q_OBJECT
 public:
  TToolBar(QWidget* parent, const QRect& bounds, int imageSize);
  QToolButton* AddButton(const QString& image, const QString& toolTip, const QString& onClick);
  void AddSeparator();
  QList<QToolButton*> Buttons() const { return buttons_; }

 private:
  int imageSize_;
  int x_ = 0;
  QList<QToolButton*> buttons_;
};

// A tab control with one image per page. Pages are numbered from 1 (nIndex). The user's
// change of page raises OnChange(sender, nIndex, nFromTab); SetIndex raises nothing.
class TFolder : public QTabWidget {
  Q_OBJECT
 public:
  TFolder(QWidget* parent, const QRect& bounds, int align, const QFont& font, int imageSize);
  QWidget* AddPage(const QString& caption, const QString& image);
  int nIndex() const { return currentIndex() + 1; }
  void SetIndex(int n);
  QString OnChange;

 private:
  int last_ = 0;
};

// The property of a toolbar button or menu item that holds its handler's name, so that the
// names a form binds can be checked against the handlers it has.
inline constexpr char kHandlerProperty[] = "quarvelHandler";

class TMenu;

// A menu bar whose drop-down menus are drawn by the kit with an image beside each item.
class TMenuBar : public QMenuBar {
  Q_OBJECT
 public:
  explicit TMenuBar(QWidget* form);
  TMenu* AddMenu(const QString& caption);
};

// A drop-down or context menu with an image (24 × 24) beside each item. Choosing an item
// runs its handler with the item and the menu, once the menu has closed.
class TMenu : public QMenu {
  Q_OBJECT
 public:
  explicit TMenu(QWidget* parent, const QString& caption = QString());
  QAction* AddItem(const QString& caption, const QString& image, const QString& onClick);
  void AddSeparator();
  // Opens as a context menu at a global position; returns after it has closed and the
  // chosen item's handler (if any) has run.
  void Popup(const QPoint& globalPos);
};

}  // namespace quarvel::kit
