// The about box as laid out, its links, its closing and its modality.

#include <QDesktopServices>
#include <QFontInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "forms/about/form2.h"
#include "kit/application.h"
#include "kit/images.h"
#include "resources/resources.h"

using quarvel::forms::TForm2;
using namespace quarvel::kit;

// The test object is also the URL handler for mailto, http and https. Link clicks land in opened_
// instead of starting a browser or mail client.
class AboutTest : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  // QDesktopServices calls this slot by its name, "openUrl", so it must stay a public slot taking
  // a const QUrl&.
  void openUrl(const QUrl& url) { opened_.append(url); }

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void windowSettings();
  void controls_data();
  void controls();
  void missingFontKeepsSizeAndWeight();
  void images();
  void lowerPanel();
  void hyperlinkColoursAndCursor();
  void hyperlinkOpensTarget_data();
  void hyperlinkOpensTarget();
  void acceptCloses();
  void escCloses();
  void showModalBlocksOwnerAndReopensAtSamePlace();
  void screenshot();

 private:
  // Maps designer names to TForm2 members so data-driven rows can name widgets as strings. An
  // unknown name yields nullptr, which the callers' QVERIFY then reports.
  QWidget* find(TForm2* f, const char* name);
  // QPointer reads as null if the owner is destroyed elsewhere, so cleanup never deletes it twice.
  QPointer<TForm> owner_;
  QList<QUrl> opened_;
};

// Resources are registered before any form loads its pictures. One shown owner window is shared by
// all tests and is the parent of every box they create.
void AboutTest::initTestCase() {
  quarvel::resources::Init();
  owner_ = new TForm;
  owner_->SetBounds(0, 0, 800, 600);
  owner_->show();
  // Handlers are registered for exactly the schemes the three links use.
  for (const char* scheme : {"mailto", "http", "https"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

// The handlers are removed before the owner is deleted, so no handler is left pointing at this
// test object.
void AboutTest::cleanupTestCase() {
  for (const char* scheme : {"mailto", "http", "https"})
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  delete owner_;
}

QWidget* AboutTest::find(TForm2* f, const char* name) {
  const QHash<QString, QWidget*> members = {
      {"oLabel1", f->oLabel1},   {"oLabel2", f->oLabel2},         {"oLabel3", f->oLabel3},
      {"oLabel7", f->oLabel7},   {"oImage1", f->oImage1},         {"oLabel8", f->oLabel8},
      {"oLabel9", f->oLabel9},   {"oImage2", f->oImage2},         {"oPanel1", f->oPanel1},
      {"oLabel5", f->oLabel5},   {"oBtnBmp1", f->oBtnBmp1},       {"oLabel10", f->oLabel10},
      {"oLabel6", f->oLabel6},   {"oHyperLink2", f->oHyperLink2}, {"oHyperLink1", f->oHyperLink1},
      {"oLabel11", f->oLabel11}, {"oHyperLink3", f->oHyperLink3}, {"oLabel12", f->oLabel12},
      {"oLabel13", f->oLabel13}};
  // QHash::value returns nullptr for a missing name.
  return members.value(QString::fromLatin1(name));
}

void AboutTest::windowSettings() {
  auto* f = new TForm2(owner_);
  QCOMPARE(f->windowTitle(), QStringLiteral("Acerca de Quarvel"));
  // Client() is the area inside the frame, so its size is the designed 694x234.
  QCOMPARE(f->Client()->size(), QSize(694, 234));
  QCOMPARE(f->pos(), QPoint(518, 396));
  QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
  QVERIFY(!(f->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(!(f->windowFlags() & Qt::WindowMinimizeButtonHint));
  // Equal minimum and maximum sizes mean the user cannot resize the box.
  QCOMPARE(f->minimumSize(), f->maximumSize());  // a fixed dialog frame
  QCOMPARE(f->font().family(), QStringLiteral("MS Sans Serif"));
  QCOMPARE(f->font().pointSize(), 8);
  QVERIFY(!f->windowIcon().isNull());
  QCOMPARE(f->parentWidget(), owner_.data());
  delete f;
}

void AboutTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("bounds");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("weight");
  QTest::addColumn<bool>("italic");
  QTest::addColumn<bool>("underline");
  const QString ui = QStringLiteral("Segoe UI");
  // Adds one data row named after the widget. An empty text column means the label's text is
  // checked only for being non-empty, because those labels are filled at run time.
  auto row = [](const char* n, QRect r, QString t, QString fam, int s, int w, bool i, bool u) {
    QTest::newRow(n) << QString::fromLatin1(n) << r << t << fam << s << w << i << u;
  };
  row("oLabel1", {164, 12, 177, 47}, "Quarvel", "NanumGothicExtraBold", 30, 700, false, false);
  row("oLabel3", {164, 60, 200, 17}, QStringLiteral("Versión: 2.5      13 Junio 2018"),
      "MS Sans Serif", 10, 700, false, false);
  row("oLabel2", {160, 80, 379, 18},
      QStringLiteral("Buscador rápido de claves dentro de catálogos del SAT para CFDI 3.3"),
      "Segoe UI Light", 10, 400, false, false);
  row("oLabel7", {160, 116, 73, 18}, "Powered by:", ui, 10, 400, false, false);
  row("oLabel8", {308, 108, 67, 18}, "SQLite", ui, 10, 700, false, false);
  row("oLabel9", {308, 128, 101, 18}, "Motor de datos", ui, 10, 700, false, false);
  row("oLabel5", {16, 12, 297, 18}, QString(), ui, 10, 400, false, false);
  row("oLabel10", {16, 32, 110, 18}, QString(), ui, 10, 400, false, false);
  row("oLabel13", {16, 52, 110, 18}, QString(), ui, 10, 400, false, false);
  row("oLabel6", {348, 8, 41, 18}, "Ventas:", ui, 10, 400, true, false);
  row("oHyperLink2", {404, 8, 129, 18}, QString(), ui, 10, 400, false, true);
  row("oLabel11", {343, 26, 46, 18}, "Soporte:", ui, 10, 400, true, false);
  row("oHyperLink3", {404, 26, 138, 18}, QString(), ui, 10, 400, false, true);
  row("oLabel12", {360, 44, 29, 18}, "Web:", ui, 10, 400, true, false);
  row("oHyperLink1", {404, 44, 110, 18}, QString(), ui, 10, 400, false, true);
}

void AboutTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, bounds);
  QFETCH(QString, text);
  QFETCH(QString, family);
  QFETCH(int, size);
  QFETCH(int, weight);
  QFETCH(bool, italic);
  QFETCH(bool, underline);
  auto* f = new TForm2(owner_);
  auto* label = qobject_cast<QLabel*>(find(f, name.toLatin1().constData()));
  QVERIFY(label);
  // Designed place and height; wider only where the substitute face needs it for the text.
  QCOMPARE(label->pos(), bounds.topLeft());
  QCOMPARE(label->height(), bounds.height());
  QVERIFY(label->width() >= bounds.width());
  QVERIFY(label->width() == bounds.width() || label->width() == label->sizeHint().width());
  QVERIFY(label->sizeHint().width() <= label->width());
  if (!text.isEmpty()) QCOMPARE(label->text(), text);
  QVERIFY(!label->text().isEmpty());
  QCOMPARE(label->font().family(), family);
  QCOMPARE(label->font().pointSize(), size);
  QCOMPARE(label->font().weight(), weight);
  QCOMPARE(label->font().italic(), italic);
  QCOMPARE(label->font().underline(), underline);
  QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  QVERIFY(!label->autoFillBackground());
  delete f;
}

void AboutTest::missingFontKeepsSizeAndWeight() {
  auto* f = new TForm2(owner_);
  // Whatever face the desktop substitutes, it is drawn at 30 points and bold.
  const QFontInfo title(f->oLabel1->font());
  QCOMPARE(title.pointSize(), 30);
  // A weight of 600 or more also accepts a demi-bold substitute.
  QVERIFY(title.weight() >= 600);
  QCOMPARE(f->oLabel1->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  const QFontInfo version(f->oLabel3->font());
  QCOMPARE(version.pointSize(), 10);
  QVERIFY(version.weight() >= 600);
  delete f;
}

void AboutTest::images() {
  auto* f = new TForm2(owner_);
  QCOMPARE(f->oImage2->geometry(), QRect(16, 12, 138, 138));
  QCOMPARE(f->oImage2->Picture().size(), QSize(128, 128));
  QCOMPARE(f->oImage1->geometry(), QRect(236, 108, 70, 38));
  QCOMPARE(f->oImage1->Picture().size(), QSize(63, 32));
  // Drawn pictures, transparent around the drawing: a good part opaque, a corner clear.
  for (const QPixmap& pm : {f->oImage1->Picture(), f->oImage2->Picture()}) {
    const QImage img = pm.toImage();
    QCOMPARE(qAlpha(img.pixel(0, img.height() - 1)), 0);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
    QVERIFY(opaque > img.width() * img.height() / 5);
  }
  delete f;
}

void AboutTest::lowerPanel() {
  auto* f = new TForm2(owner_);
  QCOMPARE(f->oPanel1->geometry(), QRect(0, 160, 694, 74));
  QCOMPARE(f->oPanel1->Color(), SysColor(10));
  QCOMPARE(f->oBtnBmp1->geometry(), QRect(596, 40, 90, 25));
  QCOMPARE(f->oBtnBmp1->text(), QStringLiteral("Aceptar"));
  QCOMPARE(f->oBtnBmp1->font().family(), QStringLiteral("MS Sans Serif"));
  for (QWidget* w : std::initializer_list<QWidget*>{f->oLabel5, f->oLabel10, f->oLabel13,
                                                    f->oHyperLink1, f->oBtnBmp1})
    QCOMPARE(w->parentWidget(), static_cast<QWidget*>(f->oPanel1));
  // The panel keeps the bottom 74 pixels of the client area.
  f->Client()->resize(694, 300);
  Arrange(f->Client());
  QCOMPARE(f->oPanel1->geometry(), QRect(0, 226, 694, 74));
  delete f;
}

void AboutTest::hyperlinkColoursAndCursor() {
  auto* f = new TForm2(owner_);
  THyperLink* link = f->oHyperLink1;
  QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
  // A synthetic enter event stands in for the mouse hovering. The link turns red while hovered and
  // back to blue on leave.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(link, &enter);
  QCOMPARE(link->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(link, &leave);
  QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  delete f;
}

void AboutTest::hyperlinkOpensTarget_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("scheme");
  QTest::newRow("sales") << "oHyperLink2"
                         << "mailto";
  QTest::newRow("support") << "oHyperLink3"
                           << "mailto";
  QTest::newRow("web") << "oHyperLink1"
                       << "https";
}

void AboutTest::hyperlinkOpensTarget() {
  QFETCH(QString, name);
  QFETCH(QString, scheme);
  auto* f = new TForm2(owner_);
  auto* link = qobject_cast<THyperLink*>(find(f, name.toLatin1().constData()));
  QVERIFY(link);
  opened_.clear();
  // A right-click must open nothing. A left-click opens exactly one URL, whose text equals the
  // link's Target.
  QTest::mouseClick(link, Qt::RightButton);
  QVERIFY(opened_.isEmpty());
  QTest::mouseClick(link, Qt::LeftButton);
  QCOMPARE(opened_.size(), 1);
  QCOMPARE(opened_[0].scheme(), scheme);
  QCOMPARE(opened_[0].toString(), link->Target());
  // An e-mail link's target is "mailto:" and the address it shows.
  if (scheme == QLatin1String("mailto"))
    QCOMPARE(link->Target(), QStringLiteral("mailto:") + link->text());
  delete f;
}

void AboutTest::acceptCloses() {
  QPointer<TForm2> f = new TForm2(owner_);
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  QTest::mouseClick(f->oBtnBmp1, Qt::LeftButton);
  // QTRY_VERIFY keeps the event loop running until the box, closed by the button, has been deleted
  // and the QPointer is null.
  QTRY_VERIFY(f.isNull());
}

void AboutTest::escCloses() {
  QPointer<TForm2> f = new TForm2(owner_);
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  // An ordinary key leaves the box open. Only Escape closes it.
  QTest::keyClick(f, Qt::Key_A);
  QVERIFY(f->isVisible());
  QTest::keyClick(f, Qt::Key_Escape);
  QTRY_VERIFY(f.isNull());
}

void AboutTest::showModalBlocksOwnerAndReopensAtSamePlace() {
  QList<QPoint> positions;
  for (int round = 0; round < 2; ++round) {
    QPointer<TForm2> f = new TForm2(owner_);
    bool checked = false;
    // The zero-delay timer fires inside ShowModal's own event loop. From there it checks modality,
    // records the position and clicks Aceptar to end the loop. Using f as context cancels the
    // timer if the box is destroyed first.
    QTimer::singleShot(0, f, [&] {
      checked = QApplication::activeModalWidget() == f.data() &&
                f->windowModality() == Qt::ApplicationModal;
      positions.append(f->pos());
      f->oBtnBmp1->click();
    });
    f->ShowModal();  // returns once the box has closed
    QVERIFY(checked);
    QVERIFY(f.isNull());
    QVERIFY(!QApplication::activeModalWidget());
  }
  // Both rounds must open at the same point, so closing the box does not change where the next one
  // appears.
  QCOMPARE(positions, QList<QPoint>({QPoint(518, 396), QPoint(518, 396)}));
}

void AboutTest::screenshot() {
  // Screenshots are saved only when this environment variable names a directory; the checks run
  // either way.
  const QString dir = qEnvironmentVariable("QUARVEL_SCREENSHOT_DIR");
  auto* f = new TForm2(owner_);
  f->show();
  QVERIFY(QTest::qWaitForWindowExposed(f));
  const QImage shot = f->grab().toImage();
  QCOMPARE(shot.size(), QSize(694, 234));
  // The panel's fill shows in the lower part, away from its texts.
  QCOMPARE(QColor(shot.pixel(200, 222)), SysColor(10));
  if (!dir.isEmpty()) QVERIFY(shot.save(dir + QStringLiteral("/about.png")));
  delete f;
}

QTEST_MAIN(AboutTest)
#include "about_test.moc"
