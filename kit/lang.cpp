#include "kit/lang.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

namespace quarvel::kit {

namespace {

// "es_MX.UTF-8", "es:en", "spanish" -> language of the first entry; "" when unset.
QString firstLanguage(const QString& value) {
  return value.split(u':', Qt::SkipEmptyParts).value(0).trimmed();
}

// Locale names look like "es", "es_MX", "es_MX.UTF-8" or "es-419"; "C" and "POSIX" are none.
bool isSpanishName(const QString& name) {
  const QString lang = name.section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0);
  return lang.compare(u"es", Qt::CaseInsensitive) == 0 ||
         lang.compare(u"spanish", Qt::CaseInsensitive) == 0;
}

}  // namespace

bool spanishDesktop() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString name = firstLanguage(qEnvironmentVariable(variable));
    if (name.isEmpty()) continue;
    return isSpanishName(name);
  }
  return QLocale::system().language() == QLocale::Spanish;
}

bool InstallQtTranslations() {
  static QTranslator* qt = nullptr;
  if (qt) {
    QCoreApplication::removeTranslator(qt);
    delete qt;
    qt = nullptr;
  }
  if (!spanishDesktop()) return true;
  auto* translator = new QTranslator;
  // qtbase holds the texts of the standard buttons and of the file, print and message dialogs.
  if (!translator->load(QStringLiteral("qtbase_es"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  qt = translator;
  return true;
}

QString tr2(const char* es, const char* en) {
  return QString::fromUtf8(spanishDesktop() ? es : en);
}

}  // namespace quarvel::kit
