/*
 * Builds the kit's widgets on Qt: labels, pictures, beveled panels, bitmap and tool buttons,
 * links, an animated switch, a status bar, a band bar, tab folders and styled menus. Each
 * constructor places its widget through Place, with an alignment where one is given, and hooks
 * user actions to Fire, so the form's handlers run from Qt signals. Fonts pass through
 * substitutions registered once per process, and every menu shares one proxy style owned by the
 * application object.
 */
#include "kit/controls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOptionMenuItem>
#include <QUrl>

#include "kit/form.h"
#include "kit/images.h"

namespace quarvel::kit {

namespace {

// The forms were designed with the classic desktop faces, which are narrower than the usual
// free default. Where those faces are missing, prefer narrow faces of similar metrics before
// the desktop's default, so designed label widths still hold their texts.
void registerSubstitutes() {
  // The static's initializer runs once per process, so later calls of Font register nothing again.
  static const bool done = [] {
    const QStringList narrow = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Arial"), QStringLiteral("DejaVu Sans Condensed")};
    // Each of these families gets the same ordered list; Qt tries the substitutes in that order
    // when the family itself is absent.
    for (const char* family : {"MS Sans Serif", "Segoe UI", "Segoe UI Light"})
      QFont::insertSubstitutions(QString::fromLatin1(family), narrow);
    return true;
  }();
  (void)done;
}

}  // namespace

QFont Font(const QString& family, int pointSize, int weight, bool italic, bool underline) {
  registerSubstitutes();
  QFont f(family, pointSize, weight, italic);
  f.setUnderline(underline);
  // Families that name a fixed-pitch face fall back to a fixed-pitch substitute.
  if (family.startsWith(QLatin1String("Courier"))) f.setStyleHint(QFont::TypeWriter);
  return f;
}

QRect FitText(const QLabel* label, const QRect& bounds) {
  // Only widens: a label whose preferred width exceeds the bounds keeps their top-left and height
  // and grows to that width. For example, bounds 80 wide with a text needing 95 give a rect 95
  // wide; a narrower text keeps the bounds as given.
  const int needed = label->sizeHint().width();
  return needed > bounds.width() ? QRect(bounds.topLeft(), QSize(needed, bounds.height())) : bounds;
}

// ---------------------------------------------------------------------------------------

TLabel::TLabel(QWidget* parent, const QRect& bounds, const QString& text, const QFont& font,
               const QColor& color)
    : QLabel(text, parent) {
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
  // The label paints no background, so the parent's fill or panel shows through around the text.
  setAutoFillBackground(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Placed only after font and text are set, since FitText measures the label's size hint with
  // them.
  Place(this, FitText(this, bounds));
}

// ---------------------------------------------------------------------------------------

TImage::TImage(QWidget* parent, const QRect& bounds, const QPixmap& picture)
    : QWidget(parent), picture_(picture) {
  Place(this, bounds);
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Drawn at its natural size from the top-left; the picture is not scaled to the widget, and any
  // part beyond the widget is cut off.
  p.drawPixmap(0, 0, picture_);
}

// ---------------------------------------------------------------------------------------

TPanel::TPanel(QWidget* parent, const QRect& bounds, int align) : QWidget(parent) {
  Place(this, bounds, align);
}

void TPanel::SetBevels(Bevel outer, Bevel inner) {
  outer_ = outer;
  inner_ = inner;
  update();
}

void TPanel::SetColor(const QColor& fill) {
  fill_ = fill;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // An invalid fill, the state before SetColor is called, falls back to the palette's window
  // colour.
  p.fillRect(r, fill_.isValid() ? fill_ : palette().color(QPalette::Window));
  // Draws one bevel one pixel wide, then shrinks r by a pixel on each side so the next bevel lands
  // inside it. Raised has light top and left edges and dark bottom and right; lowered swaps the
  // two colours.
  auto frame = [&p](QRect& r, Bevel bevel, QColor light, QColor dark) {
    if (bevel == bvNone) return;
    if (bevel == bvLowered) std::swap(light, dark);
    p.setPen(light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  };
  // The outer bevel takes the outermost pixel ring and the inner one the next ring in softer
  // shades; with bvNone outside, the inner bevel is drawn at the edge.
  frame(r, outer_, QColor(255, 255, 255), QColor(105, 105, 105));
  frame(r, inner_, QColor(227, 227, 227), QColor(160, 160, 160));
}

// ---------------------------------------------------------------------------------------

TBtnBmp::TBtnBmp(QWidget* parent, const QRect& bounds, const QString& caption,
                 const QPixmap& picture)
    : QPushButton(caption, parent) {
  // A null picture leaves a caption-only button; otherwise the icon is shown at the picture's own
  // size.
  if (!picture.isNull()) {
    setIcon(QIcon(picture));
    setIconSize(picture.size());
  }
  // OnClick is read when the click happens, not when the button is built, so a handler set after
  // construction is still fired.
  connect(this, &QPushButton::clicked, this, [this] { Fire(this, OnClick); });
  Place(this, bounds);
}

// ---------------------------------------------------------------------------------------

THyperLink::THyperLink(QWidget* parent, const QRect& bounds, const QString& text,
                       const QString& target, const QFont& font)
    : QLabel(text, parent), target_(target) {
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A QLabel paints its text with the palette's WindowText role, so the colour is set there.
  setTextColor(NormalColor());
  Place(this, FitText(this, bounds));
}

void THyperLink::setTextColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}

// The hot colour is re-read on each entry and the normal colour on each leave, so both follow
// whatever those functions return at that moment.
void THyperLink::enterEvent(QEnterEvent*) {
  setTextColor(HotColor());
}

void THyperLink::leaveEvent(QEvent*) {
  setTextColor(NormalColor());
}

// Only the left button opens the target; any other button does nothing, and the press is not
// passed on to QLabel.
void THyperLink::mousePressEvent(QMouseEvent* event) {
  // A failure of the desktop's handler is not reported.
  if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(QUrl(target_));
}

// ---------------------------------------------------------------------------------------

TSwitch::TSwitch(QWidget* parent, const QRect& bounds) : QWidget(parent) {
  // Strong focus lets Tab and clicks focus the switch, so Space can toggle it and the dotted focus
  // outline appears.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // slide_ carries knob_ from 0 (off, knob at the left) to 1 (on, knob at the right) over 120 ms,
  // repainting at every step.
  slide_.setDuration(120);
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    knob_ = v.toDouble();
    update();
  });
  Place(this, bounds);
}

// Sets the state silently: no OnChange and no animation. A running slide is stopped first so it
// cannot move the knob away afterwards.
void TSwitch::SetChecked(bool on) {
  slide_.stop();
  checked_ = on;
  knob_ = on ? 1.0 : 0.0;
  update();
}

void TSwitch::Toggle() {
  // OnChange fires before the state flips, so a handler still sees the old checked_. The handler
  // may destroy the switch; the QPointer then reads null and nothing more touches it.
  QPointer<TSwitch> self(this);
  Fire(this, OnChange);
  if (!self) return;
  checked_ = !checked_;
  slide_.stop();
  // The slide starts from where the knob is, so a toggle during an animation reverses it smoothly.
  // For example, a knob at 0.4 heading for 1, toggled again, goes from 0.4 back to 0.
  slide_.setStartValue(knob_);
  slide_.setEndValue(checked_ ? 1.0 : 0.0);
  slide_.start();
}

void TSwitch::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the widget toggles nothing, so dragging off cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Toggle();
}

void TSwitch::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space)
    Toggle();
  else
    QWidget::keyPressEvent(event);
}

void TSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor on(0, 120, 215), off(170, 170, 170);
  // Linear blend per channel: t = 0 gives a, t = 1 gives b, so the track turns from grey to blue
  // as the knob moves.
  auto mix = [](const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
  };
  // Track: a pill across the widget, knob: a circle sliding along it.
  const qreal trackH = height() * 0.6;
  // The track is 60% of the height, centred vertically and inset 2 px at each side. For example, a
  // 40 × 20 widget gets a 36 × 12 track at (2, 4).
  const QRectF track(2, (height() - trackH) / 2, width() - 4, trackH);
  // A disabled switch shows a flat light grey whatever its state.
  const QColor trackColor = isEnabled() ? mix(off, on, knob_) : QColor(210, 210, 210);
  p.setPen(Qt::NoPen);
  p.setBrush(trackColor);
  p.drawRoundedRect(track, trackH / 2, trackH / 2);
  // The knob leaves 2 px of track around it; x runs from track.left() + 2 at knob_ 0 to 2 px short
  // of the track's right end at knob_ 1. With the 36 × 12 track: d = 8 and x runs from 4 to 28.
  const qreal d = trackH - 4;
  const qreal x = track.left() + 2 + (track.width() - 4 - d) * knob_;
  p.setBrush(Qt::white);
  p.setPen(QPen(trackColor.darker(115), 1));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
  // The focus ring is a dotted outline 1.5 px outside the track, in the highlight colour.
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackH / 2 + 1.5, trackH / 2 + 1.5);
  }
}

// ---------------------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent, int height) : QWidget(parent) {
  // Spans the parent's full width at its bottom; without a parent the rect is (0, 0, 0, height).
  const int w = parent ? parent->width() : 0;
  const int h = parent ? parent->height() : height;
  Place(this, QRect(0, h - height, w, height), alBottom);
}

void TStatusBar::AddPanel(int width, const QString& text) {
  panels_.append({width, text});
  update();
}

// Panels are numbered from 1; an out-of-range number reads an empty text, and SetPanelText ignores
// it.
QString TStatusBar::PanelText(int n) const {
  return n >= 1 && n <= panels_.size() ? panels_[n - 1].text : QString();
}

void TStatusBar::SetPanelText(int n, const QString& text) {
  if (n < 1 || n > panels_.size()) return;
  panels_[n - 1].text = text;
  update();
}

QRect TStatusBar::PanelRect(int n) const {
  int x = 0;
  for (int i = 0; i < panels_.size(); ++i) {
    // Every panel but the last takes its own width; the last, and any with a width of 0 or less,
    // takes what remains from its x to the bar's right edge. For example, widths 100, 0 and 80 on
    // a 400-wide bar give 100, 300 and 0.
    const int w = panels_[i].width > 0 && i + 1 < panels_.size() ? panels_[i].width : width() - x;
    if (i + 1 == n) return QRect(x, 0, w, height());
    x += w;
  }
  // A number past the last panel yields an empty rect.
  return {};
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::Mid));
  // The top line separates the bar from the form above it.
  p.drawLine(0, 0, width(), 0);
  for (int n = 1; n <= panels_.size(); ++n) {
    const QRect r = PanelRect(n);
    // A divider follows every panel but the last, at its right edge.
    if (n < panels_.size()) {
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(r.right(), 3, r.right(), height() - 4);
    }
    p.setPen(palette().color(QPalette::WindowText));
    // Text is inset 4 px on each side and elided with an ellipsis when it does not fit.
    const QRect text = r.adjusted(4, 1, -4, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(panels_[n - 1].text, Qt::ElideRight, text.width()));
  }
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr int kGripper = 11;  // the band's gripper before its control
constexpr int kBandGap = 6;   // border between two bands
}  // namespace

TReBar::TReBar(QWidget* parent, const QRect& bounds, int bands) : QWidget(parent) {
  // bands_ starts with `bands` empty slots, which TakeChild fills in order.
  bands_.resize(bands);
  Place(this, bounds, alTop);
}

QWidget* TReBar::BandChild(int n) const {
  return n >= 1 && n <= bands_.size() ? bands_[n - 1].child : nullptr;
}

// The control goes to the first band without a child, and that band's minimum size is the
// control's size at this moment. When every band is taken the control is not recorded, yet the
// bands are rearranged anyway.
void TReBar::TakeChild(QWidget* control) {
  for (Band& band : bands_) {
    if (!band.child) {
      band.child = control;
      band.minSize = control->size();
      break;
    }
  }
  arrangeBands();
}

QRect TReBar::BandRect(int n) const {
  int x = 0;
  for (int i = 0; i < bands_.size(); ++i) {
    const bool last = i + 1 == bands_.size();
    // Every band but the last is its gripper plus its control's width; the last takes the rest,
    // clamped at 0. For example, 300 wide with two bands and a first control 100 wide: band 1 at 0
    // and 111 wide, band 2 at 117 and 183 wide.
    const int w = last ? width() - x : kGripper + bands_[i].minSize.width();
    if (i + 1 == n) return QRect(x, 0, qMax(0, w), height());
    x += w + kBandGap;
  }
  return {};
}

void TReBar::arrangeBands() {
  int tallest = 0;
  for (const Band& band : bands_) tallest = qMax(tallest, band.minSize.height());
  // The bar is the tallest control plus 2 px. The parent is rearranged only when this height
  // changes, so the resize event this resize raises calls back here without resizing again.
  const int h = tallest + 2;
  if (height() != h) {
    resize(width(), h);
    if (parentWidget()) Arrange(parentWidget());
  }
  for (int n = 1; n <= bands_.size(); ++n) {
    const Band& band = bands_[n - 1];
    if (!band.child) continue;
    const QRect r = BandRect(n);
    // Each control sits right of its gripper, fills the rest of its band's width and is centred
    // within the tallest height. For example, tallest 24 and a control 20 high: y = 2.
    band.child->setGeometry(r.left() + kGripper, (tallest - band.minSize.height()) / 2,
                            r.width() - kGripper, band.minSize.height());
  }
}

// A width change alters the last band's width, so the controls are placed again on every resize.
void TReBar::resizeEvent(QResizeEvent*) {
  arrangeBands();
}

void TReBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QColor light = palette().color(QPalette::Light);
  const QColor dark = palette().color(QPalette::Mid);
  for (int n = 1; n <= bands_.size(); ++n) {
    const QRect r = BandRect(n).adjusted(0, 0, -1, -1);
    // Band border: an etched frame; gripper: an etched bar at the band's start.
    p.setPen(dark);
    p.drawRect(r);
    p.setPen(light);
    p.drawRect(r.adjusted(1, 1, 1, 1));
    const int gx = r.left() + 4;
    p.setPen(light);
    p.drawLine(gx, r.top() + 4, gx, r.bottom() - 4);
    p.setPen(dark);
    p.drawLine(gx + 1, r.top() + 4, gx + 1, r.bottom() - 4);
    p.drawLine(gx + 2, r.top() + 4, gx + 2, r.bottom() - 4);
  }
}

// ---------------------------------------------------------------------------------------

TToolBar::TToolBar(QWidget* parent, const QRect& bounds, int imageSize)
    : QWidget(parent), imageSize_(imageSize) {
  Place(this, bounds);
}

QToolButton* TToolBar::AddButton(const QString& image, const QString& toolTip,
                                 const QString& onClick) {
  // Buttons are laid left to right from x_, each imageSize_ + 8 wide and as high as the bar; x_
  // only grows, and this code never moves a placed button.
  const QSize size(imageSize_, imageSize_);
  const QPixmap normal = Bitmap(image, size);
  QIcon icon;
  icon.addPixmap(normal, QIcon::Normal);
  icon.addPixmap(normal, QIcon::Active);  // hot: the same picture, framed by the button
  // The disabled state shows a greyed copy of the same bitmap.
  icon.addPixmap(Greyed(normal), QIcon::Disabled);
  auto* button = new QToolButton(this);
  button->setIcon(icon);
  button->setIconSize(size);
  button->setToolTip(toolTip);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // NoFocus keeps a click from taking the keyboard focus away from the form's current control.
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(x_, 0, imageSize_ + 8, height());
  x_ += imageSize_ + 8;
  // The handler name is also kept on the button under kHandlerProperty; the click itself fires the
  // copy captured by the lambda.
  button->setProperty(kHandlerProperty, onClick);
  connect(button, &QToolButton::clicked, this, [this, onClick] { Fire(this, onClick); });
  buttons_.append(button);
  return button;
}

void TToolBar::AddSeparator() {
  // A separator is only an 8 px gap before the next button; nothing is drawn.
  x_ += 8;
}

// ---------------------------------------------------------------------------------------

TFolder::TFolder(QWidget* parent, const QRect& bounds, int align, const QFont& font, int imageSize)
    : QTabWidget(parent) {
  setFont(font);
  setIconSize(QSize(imageSize, imageSize));
  setDocumentMode(false);
  // Pages are reported numbered from 1: OnChange gets the new page and the one left, which last_
  // remembers. For example, moving from the second tab to the first fires with 1 and 2.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    const int from = last_;
    last_ = index + 1;
    Fire(this, OnChange, index + 1, from);
  });
  Place(this, bounds, align);
}

QWidget* TFolder::AddPage(const QString& caption, const QString& image) {
  auto* page = new QWidget;
  {
    // Building the control raises no change event.
    const QSignalBlocker quiet(this);
    addTab(page, QIcon(Bitmap(image, iconSize())), caption);
  }
  // The blocked signal left last_ unchanged; it is taken from nIndex again so the next OnChange
  // reports the right page left.
  last_ = nIndex();
  return page;
}

void TFolder::SetIndex(int n) {
  // A page chosen through SetIndex fires no OnChange; n counts from 1, and last_ is resynced so
  // the next user change reports this page as the one left.
  const QSignalBlocker quiet(this);
  setCurrentIndex(n - 1);
  last_ = nIndex();
}

// ---------------------------------------------------------------------------------------

namespace {

// Draws the drop-down and context menus: an image gutter, the item's 24 × 24 image, its
// caption, and a soft highlight for the item under the mouse.
class MenuStyle : public QProxyStyle {
 public:
  static constexpr int kImage = 24;
  static constexpr int kGutter = kImage + 10;

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    // Menus ask this metric for their icon size; 24 makes Qt fetch 24 × 24 item images.
    if (metric == PM_SmallIconSize && qobject_cast<const QMenu*>(widget)) return kImage;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuItem) {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      // Separators are 7 px high. Other items are the gutter, 10 px, the caption's width and 32 px
      // wide, by the image height plus 8: a caption 60 px wide gives 136 × 32.
      if (item && item->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), 7};
      const int text = item ? item->fontMetrics.horizontalAdvance(item->text) : size.width();
      return {kGutter + 10 + text + 32, kImage + 8};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override {
    // Panel and frame are painted alike: an off-white fill with a one-pixel grey border.
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
      p->fillRect(option->rect, QColor(252, 252, 252));
      p->setPen(QColor(160, 160, 160));
      p->drawRect(option->rect.adjusted(0, 0, -1, -1));
      return;
    }
    QProxyStyle::drawPrimitive(element, option, p, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // Anything other than a menu item is left to the base style.
    if (element != CE_MenuItem || !item) {
      QProxyStyle::drawControl(element, option, p, widget);
      return;
    }
    const QRect r = item->rect;
    // Painter state is saved because pen, brush, font and antialiasing change below; each return
    // path restores it.
    p->save();
    p->fillRect(r, QColor(252, 252, 252));
    p->fillRect(QRect(r.left(), r.top(), kGutter, r.height()), QColor(240, 240, 240));
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
      p->setPen(QColor(215, 215, 215));
      const int y = r.center().y();
      p->drawLine(r.left() + kGutter + 4, y, r.right() - 4, y);
      p->restore();
      return;
    }
    const bool enabled = item->state & State_Enabled;
    // Only an enabled item under the mouse is highlighted; the half-pixel insets keep the
    // antialiased one-pixel outline sharp.
    if ((item->state & State_Selected) && enabled) {
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QColor(153, 201, 239));
      p->setBrush(QColor(205, 232, 255));
      p->drawRoundedRect(QRectF(r).adjusted(2.5, 0.5, -2.5, -0.5), 3, 3);
    }
    if (!item->icon.isNull()) {
      const QPixmap pm =
          item->icon.pixmap(QSize(kImage, kImage), enabled ? QIcon::Normal : QIcon::Disabled);
      // The image sits 5 px into the gutter, centred vertically.
      p->drawPixmap(r.left() + 5, r.top() + (r.height() - kImage) / 2, pm);
    }
    p->setPen(enabled ? item->palette.color(QPalette::Text) : QColor(150, 150, 150));
    p->setFont(item->font);
    const QRect textRect = r.adjusted(kGutter + 8, 0, -8, 0);
    // TextShowMnemonic draws an '&' marker as an underline of the next character instead of
    // showing it.
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, item->text);
    p->restore();
  }
};

// One style shared by every TMenu, made on first use and parented to the application so it is
// deleted with it; the QPointer then reads null, and a later call builds a new one.
QStyle* menuStyle() {
  static QPointer<MenuStyle> style;
  if (!style) {
    style = new MenuStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

TMenuBar::TMenuBar(QWidget* form) : QMenuBar(form) {
  // A bar made on a TForm attaches itself to that form at once.
  if (auto* window = qobject_cast<TForm*>(form)) window->AttachMenu(this);
}

TMenu* TMenuBar::AddMenu(const QString& caption) {
  auto* menu = new TMenu(this, caption);
  addMenu(menu);
  // The bar's height may have changed with its first menu.
  if (auto* window = qobject_cast<TForm*>(parentWidget())) window->AttachMenu(this);
  return menu;
}

TMenu::TMenu(QWidget* parent, const QString& caption) : QMenu(caption, parent) {
  setStyle(menuStyle());
}

QAction* TMenu::AddItem(const QString& caption, const QString& image, const QString& onClick) {
  // Each item loads its image at 24 × 24, the size the menu style asks for.
  QAction* item = addAction(QIcon(Bitmap(image, QSize(24, 24))), caption);
  // The handler name is kept on the action too; Fire gets the action as sender and this menu as
  // its extra argument.
  item->setProperty(kHandlerProperty, onClick);
  // The handler runs once the menu has closed.
  connect(
      item, &QAction::triggered, this,
      [this, item, onClick] { Fire(item, onClick, static_cast<QObject*>(this)); },
      Qt::QueuedConnection);
  return item;
}

void TMenu::AddSeparator() {
  addSeparator();
}

void TMenu::Popup(const QPoint& globalPos) {
  // exec blocks until the menu closes; the queued handler of a chosen item is still waiting at
  // that point.
  exec(globalPos);
  // Let the chosen item's handler, queued while the menu was open, run before returning.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

}  // namespace quarvel::kit
