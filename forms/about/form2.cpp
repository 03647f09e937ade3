/*
 * Builds the about dialog in code. The constructor calls CreateForm, which sets the window's
 * title, font, icon and bounds, then places each label, image, link and the button at fixed
 * coordinates. The upper widgets are children of the client area. The notice, telephone lines,
 * contact links and the accept button sit on a panel aligned to the bottom. The button's click is
 * bound by the name of BtnBmp1Click, which closes the dialog.
 */
#include "forms/about/form2.h"

#include "kit/images.h"
#include "resources/version.h"

namespace quarvel::forms {

using namespace quarvel::kit;

namespace {

const QString kUi = QStringLiteral("Segoe UI");

QString versionLine() {
  // Six blanks between the version and the release date.
  return QStringLiteral("Versión: %1.%2      13 Junio 2018")
      .arg(version::kMajor)
      .arg(version::kMinor);
}

}  // namespace

TForm2::TForm2(QWidget* parent) : TForm(parent) {
  CreateForm();
}

void TForm2::CreateForm() {
  setWindowTitle(QStringLiteral("Acerca de Quarvel"));
  SetFormFont(Font(QStringLiteral("MS Sans Serif"), 8, 400));
  setWindowIcon(IconResource(QStringLiteral("index32")));
  // The width of 694 is repeated by the bottom panel, and the height of 234 equals the panel's top
  // of 160 plus its height of 74.
  SetBounds(518, 396, 694, 234);
  SetDialogFrame();
  QWidget* w = Client();

  oLabel1 =
      new TLabel(w, {164, 12, 177, 47}, QStringLiteral("Quarvel"),
                 Font(QStringLiteral("NanumGothicExtraBold"), 30, 700), QColor(128, 128, 128));
  oLabel2 = new TLabel(w, {160, 80, 379, 18},
                       QStringLiteral("Buscador rápido de claves dentro de catálogos del SAT "
                                      "para CFDI 3.3"),
                       Font(QStringLiteral("Segoe UI Light"), 10, 400), Qt::black);
  oLabel3 = new TLabel(w, {164, 60, 200, 17}, versionLine(),
                       Font(QStringLiteral("MS Sans Serif"), 10, 700));
  oLabel7 = new TLabel(w, {160, 116, 73, 18}, QStringLiteral("Powered by:"), Font(kUi, 10, 400));
  oImage1 = new TImage(w, {236, 108, 70, 38}, Bitmap(QStringLiteral("engine_logo"), {63, 32}));
  oLabel8 = new TLabel(w, {308, 108, 67, 18}, QStringLiteral("SQLite"), Font(kUi, 10, 700));
  oLabel9 =
      new TLabel(w, {308, 128, 101, 18}, QStringLiteral("Motor de datos"), Font(kUi, 10, 700));
  oImage2 = new TImage(w, {16, 12, 138, 138}, Bitmap(QStringLiteral("index"), {128, 128}));

  oPanel1 = new TPanel(w, {0, 160, 694, 74}, alBottom);
  oPanel1->SetBevels(bvRaised, bvRaised);
  oPanel1->SetColor(SysColor(10));
  // Rectangles from here on are relative to the panel, not the client area.
  QWidget* p = oPanel1;
  oLabel5 = new TLabel(p, {16, 12, 297, 18},
                       QStringLiteral("© 2018 Morvenda, S.A. de C.V. Hecho en México."),
                       Font(kUi, 10, 400));
  oBtnBmp1 = new TBtnBmp(p, {596, 40, 90, 25}, QStringLiteral("Aceptar"));
  // The handler is named as a string, so it must stay equal to the Q_INVOKABLE method's name;
  // renaming one without the other silently unbinds the button.
  oBtnBmp1->OnClick = QStringLiteral("BtnBmp1Click");
  oLabel10 =
      new TLabel(p, {16, 32, 110, 18}, QStringLiteral("Tel: 55 5021 4400"), Font(kUi, 10, 400));
  // The captions to the left of the links are placed so that each one ends at x 389: 348+41,
  // 343+46 and 360+29. This leaves 15 pixels before the links at x 404, so a changed caption width
  // needs its x moved to match.
  oLabel6 = new TLabel(p, {348, 8, 41, 18}, QStringLiteral("Ventas:"), Font(kUi, 10, 400, true));
  oHyperLink2 =
      new THyperLink(p, {404, 8, 129, 18}, QStringLiteral("ventas@mvda.mx"),
                     QStringLiteral("mailto:ventas@mvda.mx"), Font(kUi, 10, 400, false, true));
  oHyperLink1 =
      new THyperLink(p, {404, 44, 110, 18}, QStringLiteral("www.mvda.mx"),
                     QStringLiteral("https://www.mvda.mx"), Font(kUi, 10, 400, false, true));
  oLabel11 = new TLabel(p, {343, 26, 46, 18}, QStringLiteral("Soporte:"), Font(kUi, 10, 400, true));
  oHyperLink3 =
      new THyperLink(p, {404, 26, 138, 18}, QStringLiteral("soporte@mvda.mx"),
                     QStringLiteral("mailto:soporte@mvda.mx"), Font(kUi, 10, 400, false, true));
  oLabel12 = new TLabel(p, {360, 44, 29, 18}, QStringLiteral("Web:"), Font(kUi, 10, 400, true));
  oLabel13 =
      new TLabel(p, {16, 52, 110, 18}, QStringLiteral("Tel: 33 3615 2870"), Font(kUi, 10, 400));
}

// The sender is unused; closing is the button's only effect.
void TForm2::BtnBmp1Click(QObject*) {
  close();
}

}  // namespace quarvel::forms
