/*
 * Finds images in the :/images/ resources by lower-cased name, trying SVG before PNG, and draws
 * them at a requested size. It builds icons at six sizes from one image, makes greyed copies for
 * disabled states, and maps classic system-colour numbers to the application palette or to fixed
 * colours.
 */
#include "kit/images.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace quarvel::kit {

namespace {

QString resourcePath(const QString& name) {
  // Names are lower-cased, so "Save" and "SAVE" find the same file.
  const QString base = QStringLiteral(":/images/") + name.toLower();
  for (const char* ext : {".svg", ".png"}) {
    const QString path = base + QLatin1String(ext);
    if (QFile::exists(path)) return path;
  }
  return {};
}

}  // namespace

QPixmap Bitmap(const QString& name, QSize size) {
  const QString path = resourcePath(name);
  if (path.isEmpty()) return {};
  if (path.endsWith(QLatin1String(".png"))) {
    QPixmap pm(path);
    // A PNG is rescaled only when a size is given and differs from its own; the aspect ratio is
    // not kept.
    return size.isValid() && pm.size() != size
               ? pm.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               : pm;
  }
  QSvgRenderer svg(path);
  // Without a requested size, the SVG's own default size is used.
  if (!size.isValid()) size = svg.defaultSize();
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p);
  p.end();
  return QPixmap::fromImage(img);
}

QIcon IconResource(const QString& name) {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Bitmap(name, QSize(side, side)));
  return icon;
}

QPixmap Greyed(const QPixmap& image) {
  QImage img = image.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      // Light grey by luminance, half as opaque: reads as unavailable on any background.
      const int g = 128 + qGray(c) / 2;
      line[x] = qRgba(g, g, g, qAlpha(c) / 2);
    }
  }
  return QPixmap::fromImage(img);
}

QColor SysColor(int index) {
  const QPalette pal = QApplication::palette();
  switch (index) {
    case 5:  // window
      return pal.color(QPalette::Base);
    case 8:  // window text
      return pal.color(QPalette::Text);
    case 10:  // active border
      return QColor(180, 180, 180);
    case 13:  // highlight
      return pal.color(QPalette::Highlight);
    case 14:  // highlighted text
      return pal.color(QPalette::HighlightedText);
    case 15:  // button face
      return pal.color(QPalette::Button);
    case 28:  // gradient of an inactive caption
      return QColor(215, 228, 242);
    default:
      // Any number not listed falls back to the palette's window colour.
      return pal.color(QPalette::Window);
  }
}

}  // namespace quarvel::kit
