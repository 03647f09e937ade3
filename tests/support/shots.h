#pragma once
// Pictures of widgets for people to look at, under the build folder (QUARVEL_SHOTS_DIR, set
// by the test's build).

#include <QDir>
#include <QString>
#include <QWidget>

namespace quarvel::test {

inline void saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(QUARVEL_SHOTS_DIR));
  w->grab().save(QStringLiteral(QUARVEL_SHOTS_DIR "/") + name + QStringLiteral(".png"));
}

}  // namespace quarvel::test
