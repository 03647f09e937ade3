#pragma once
// The program's bitmaps and icons, looked up by resource name without regard to case, and the
// few system colours the forms name.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quarvel::kit {

// The bitmap resource `name` drawn at `size` (its own size when not given); a null pixmap
// when there is no such resource.
QPixmap Bitmap(const QString& name, QSize size = QSize());
// An icon resource holding the named image at the usual window-icon sizes.
QIcon IconResource(const QString& name);
// A greyed copy of an image, as shown for disabled buttons.
QPixmap Greyed(const QPixmap& image);

// System colours by their classic numbers (10 active border, 15 button face, 28 gradient of
// an inactive caption, ...); the desktop palette where it has a counterpart.
QColor SysColor(int index);

}  // namespace quarvel::kit
