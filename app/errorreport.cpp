/*
 * Turns a catalog error record into three texts (the short message for the error window, the
 * labels of its buttons and the full log) and ties them together in ReportError, which lets
 * expected failures pass, writes the log, shows the window and turns the chosen button back into
 * an answer. Two flags are shared by these functions: one records that a report was made, which
 * sets the process's exit code, and one guards against an error raised while another is being
 * reported. Nothing reaches this code until InstallErrorReport has given the storage layer its
 * handler and its end hook.
 */
#include "app/errorreport.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QSysInfo>
#include <QTime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#if __has_include(<pwd.h>)
#include <pwd.h>
#endif

#include "catalog/storage.h"
#include "kit/errorwindow.h"
#include "kit/lang.h"
#include "kit/msgbox.h"
#include "report/savefile.h"
#include "resources/version.h"

namespace quarvel::app {

using catalog::Answer;
using catalog::ErrorRecord;

namespace {

// Set once a report has written its log and is about to show the window, and never cleared except
// by ClearErrorReported; RunMain turns it into exit code 1.
bool reported = false;
// True from the log writing until the window's answer. A nested call in that span gets a plain
// message box and Quit instead of a second window.
bool reporting = false;

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

QString severityWord(const ErrorRecord& r) {
  return r.severity == catalog::Severity::Warning ? QStringLiteral("Warning")
                                                  : QStringLiteral("Error");
}

// Each argument becomes " [ n] = Type: t Val: v", with n counted from 1 in a width of 2. For
// example, one argument of type 'C' and value "abc" gives " [ 1] = Type: C Val: abc". With no
// arguments the result is empty.
QString argumentList(const ErrorRecord& r, bool es) {
  QString out;
  for (size_t i = 0; i < r.args.size(); ++i) {
    const auto& a = r.args[i];
    out += (es ? QStringLiteral(" [%1] = Tipo: %2 Valor: %3")
               : QStringLiteral(" [%1] = Type: %2 Val: %3"))
               .arg(static_cast<int>(i + 1), 2)
               .arg(QLatin1Char(a.type))
               .arg(q(a.value));
  }
  return out;
}

// Available physical pages times page size, in whole MB by integer division: 100000 pages of 4096
// bytes give 409600000 / 1048576 = 390 MB. The result is "?" when sysconf is not available or
// reports zero or less.
QString freeMemory() {
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0)
    return QString::number(static_cast<long long>(pages) * size / (1024 * 1024)) +
           QStringLiteral(" MB");
#endif
  return QStringLiteral("?");
}

QString standardLibrary() {
#if defined(_LIBCPP_VERSION)
  return QStringLiteral("libc++ %1").arg(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
  return QStringLiteral("libstdc++ %1").arg(__GLIBCXX__);
#else
  return QStringLiteral("?");
#endif
}

QString compiler() {
#if defined(__clang__)
  return QStringLiteral("Clang ") + QStringLiteral(__clang_version__);
#elif defined(__GNUC__)
  return QStringLiteral("GCC ") + QStringLiteral(__VERSION__);
#elif defined(_MSC_VER)
  return QStringLiteral("MSVC %1").arg(_MSC_VER);
#else
  return QStringLiteral("?");
#endif
}

// The first of USER, LOGNAME and USERNAME that is not empty; otherwise the passwd entry of the
// effective user, and "" when none is found.
QString userName() {
  for (const char* v : {"USER", "LOGNAME", "USERNAME"}) {
    const QString name = qEnvironmentVariable(v);
    if (!name.isEmpty()) return name;
  }
  // Started without a login's environment (a service, a desktop launcher): the account's name.
#if __has_include(<pwd.h>)
  std::vector<char> buffer(16384);
  // getpwuid_r stores the entry's strings in the buffer and leaves found null when it has no
  // entry.
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name)
    return QString::fromLocal8Bit(found->pw_name);
#endif
  return {};
}

// Whether the description already names the file, as the table engine's texts do.
bool namesFile(const ErrorRecord& r) {
  const QString description = q(r.description);
  const QString file = q(r.fileName);
  // The part after the last '/'. lastIndexOf gives -1 when there is no slash, so mid(0) keeps the
  // whole name. For example, "/data/CatProdS.adt" gives "CatProdS.adt".
  const QString base = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
  // An empty base is excluded because every string contains the empty string.
  return description.contains(file) || (!base.isEmpty() && description.contains(base));
}

// The log is written to the working directory; what it holds afterwards (the new log, or
// whatever an earlier run left when it cannot be written) goes to the details box.
QString writeLog(const QString& text) {
  const QString name = QStringLiteral("Error.log");
  // Written whole beside the old log and renamed over it: a full disk keeps the old log
  // rather than leaving an empty one.
  report::SaveWhole(name, text.toUtf8());
  // The file is read back rather than using text, so the details box shows what is really on disk.
  // It shows nothing when Error.log cannot be opened.
  QFile in(name);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(in.readAll());
}

// Division by zero, and a sharing conflict on open or a failed append lock, pass without a
// report when a default result is permitted; the last two set the network flag.
bool passesQuietly(const ErrorRecord& r) {
  if (r.genCode == catalog::kEgZeroDiv && r.canDefault) return true;
  const bool sharing = r.genCode == catalog::kEgOpen && r.osCode == 32;
  const bool appendLock = r.genCode == catalog::kEgAppendLock;
  if ((sharing || appendLock) && r.canDefault) {
    // The network flag is set only when the error is also let pass, never for errors that go on to
    // be reported.
    catalog::setNetworkError(true);
    return true;
  }
  return false;
}

}  // namespace

// At most four CR LF lines: the innermost routine, then "Error SUB/code  description", then the
// arguments, then the OS code when it is not zero. The headline names the file only when the
// description lacks it, and names the operation only when there is no file.
QString ComposeMessage(const ErrorRecord& r, bool es) {
  QStringList lines;
  // Where the error arose: the innermost routine of the program, with its line.
  const std::vector<std::string> stack = r.callStack.empty() ? catalog::callStack() : r.callStack;
  if (!stack.empty()) lines << q(stack.front()) + QLatin1Char(' ');
  QString line = severityWord(r) + QLatin1Char(' ') +
                 (r.subSystem.empty() ? QStringLiteral("???") : q(r.subSystem)) + QLatin1Char('/') +
                 (r.subCode ? QString::number(r.subCode) : QStringLiteral("???")) +
                 QStringLiteral("  ") + q(r.description);
  if (!r.fileName.empty()) {
    if (!namesFile(r)) line += QStringLiteral(": ") + q(r.fileName);
  } else if (!r.operation.empty()) {
    line += QStringLiteral(": ") + q(r.operation);
  }
  if (r.genCode == catalog::kEgNoObject)
    line += es ? QStringLiteral("   *** El objeto es NIL o no existe ***")
               : QStringLiteral("   *** The object is NIL or doesn't exists ***");
  lines << line;
  lines << (es ? QStringLiteral("Argumentos: (%1)") : QStringLiteral("Arguments: (%1)"))
               .arg(argumentList(r, es));
  if (r.osCode != 0) lines << QStringLiteral("(DOS Error %1)").arg(r.osCode);
  // CR LF separates the lines here, while the nested-error path in ReportError strips the CRs
  // again.
  return lines.join(QStringLiteral("\r\n"));
}

// The labels must be added in the same order, under the same conditions, as the answers list in
// ReportError, because the window returns a 1-based index into this list.
QStringList Choices(const ErrorRecord& r, bool es) {
  QStringList out{es ? QStringLiteral("&Salir") : QStringLiteral("&Quit")};
  if (r.canRetry) out << (es ? QStringLiteral("&Reintentar") : QStringLiteral("&Retry"));
  if (r.canDefault) out << (es ? QStringLiteral("&Ignorar") : QStringLiteral("&Ignore"));
  return out;
}

// The log is a banner, the program, machine and run-time facts, the record's fields, the call
// stack and one line per open table.
QString ComposeLog(const ErrorRecord& r, bool es) {
  auto t = [es](const char* spanish, const char* english) {
    return QString::fromUtf8(es ? spanish : english);
  };
  auto yesNo = [&](bool b) { return b ? t("sí", "yes") : t("no", "no"); };
  QStringList out;
  const QString title = t(" Registro de errores ", " Error log ");
  // The title is centred in 79 columns of '*'. " Error log " has 11 characters, which gives 34
  // stars left and 79-34-11 = 34 right; the Spanish title has 21 characters and gets 29 on each
  // side.
  const int left = (79 - static_cast<int>(title.size())) / 2;
  out << QString(left, QLatin1Char('*')) + title +
             QString(79 - left - title.size(), QLatin1Char('*'));
  out << QStringLiteral("Exe: ") + QCoreApplication::applicationFilePath();
  out << QStringLiteral("Version: ") + QLatin1String(version::kVersion);
  if (version::kBuild != 0) out << QStringLiteral("Build: %1").arg(version::kBuild);
  out << t("Producto: ", "Product: ") + QLatin1String(version::kProductName) +
             QStringLiteral(" - ") + QString::fromUtf8(version::kComments);
  out << t("Compañía: ", "Company: ") + QString::fromUtf8(version::kCompany);
  out << QStringLiteral("User name: ") + userName();
  out << QStringLiteral("Computer name: ") + QSysInfo::machineHostName();
  out << t("Fecha: ", "Date: ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
  out << t("Hora: ", "Time: ") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  out << t("Memoria libre: ", "Free memory: ") + freeMemory();
  out << t("Area actual: ", "Current area: ") + QString::number(catalog::db().currentSlot());
  out << QString();
  out << t("Versiones:", "Versions:");
  out << QStringLiteral("  Qt: ") + QLatin1String(qVersion());
  out << t("  Biblioteca del lenguaje: ", "  Language run-time: ") + standardLibrary() +
             QStringLiteral(" (C++ %1)").arg(__cplusplus);
  out << t("  Compilador: ", "  Compiler: ") + compiler();
  out << t("  Sistema operativo: ", "  Operating system: ") + QSysInfo::prettyProductName() +
             QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ') +
             QSysInfo::kernelVersion() + QLatin1Char(')');
  out << QString();
  out << t("Detalles del error:", "Error details:");
  out << t("  Subsistema: ", "  Subsystem: ") +
             (r.subSystem.empty() ? QStringLiteral("???") : q(r.subSystem)) + QLatin1Char('/') +
             QString::number(r.subCode);
  out << t("  Código de error: ", "  Error code: ") + QString::number(r.genCode);
  out << t("  Estado: ", "  Status: ") + severityWord(r) + t(" (reintentar: ", " (retry: ") +
             yesNo(r.canRetry) + t(", por defecto: ", ", default: ") + yesNo(r.canDefault) +
             QLatin1Char(')');
  out << t("  Descripción: ", "  Description: ") + q(r.description);
  out << t("  Operación: ", "  Operation: ") + q(r.operation);
  out << t("  Argumentos:", "  Arguments:") + argumentList(r, es);
  out << t("  Fichero: ", "  File: ") + q(r.fileName);
  out << t("  Código error SO: ", "  OS error code: ") + QString::number(r.osCode);
  out << QString();
  out << t("Pila de llamadas:", "Call stack:");
  const std::vector<std::string> stack = r.callStack.empty() ? catalog::callStack() : r.callStack;
  for (const std::string& routine : stack) out << QStringLiteral("  ") + q(routine);
  out << QString();
  out << t("Tablas abiertas:", "Open tables:");
  for (const catalog::SlotDetails& s : catalog::db().openSlots()) {
    // The slot is right-aligned in 3 columns and the alias padded to 10 on the left (a negative
    // field width); the Relation column is always empty.
    out << t("  %1 %2  Registro: %3  Filtro: %4  Relación: %5  Orden: %6",
             "  %1 %2  Record: %3  Filter: %4  Relation: %5  Order: %6")
               .arg(s.slot, 3)
               .arg(q(s.alias), -10)
               .arg(s.recno)
               .arg(q(s.filter))
               .arg(QString())
               .arg(s.order);
  }
  // Lines end in '\n', including the last, unlike the message's CR LF.
  return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Steps in order: the quiet cases, the nested-report guard, the log, the reported flag, the
// window, then the button mapped to an answer.
Answer ReportError(const ErrorRecord& r) {
  if (passesQuietly(r)) return Answer::Default;
  const bool es = kit::spanishDesktop();
  if (reporting) {
    // A second error while the first is being reported: say so plainly and end.
    kit::MsgStop(QString(ComposeMessage(r, es)).remove(QLatin1Char('\r')), QStringLiteral("Error"));
    return Answer::Quit;
  }
  reporting = true;
  // Done's destructor clears the guard on every return from here on.
  struct Done {
    ~Done() { reporting = false; }
  } done;
  const QString log = writeLog(ComposeLog(r, es));
  // The flag is set before the window opens, so a Quit answer also yields exit code 1.
  reported = true;
  kit::ErrorWindowRequest request{ComposeMessage(r, es), Choices(r, es), log};
  const int choice = kit::ShowErrorWindow(request);
  // The answers are built like Choices, so button n maps to the same label. For example, with
  // canRetry false and canDefault true the buttons are Quit and Ignore, and choice 2 gives
  // Default. A choice of 0 (the window closed without a choice) or any other out-of-range choice
  // gives Quit.
  std::vector<Answer> answers{Answer::Quit};
  if (r.canRetry) answers.push_back(Answer::Retry);
  if (r.canDefault) answers.push_back(Answer::Default);
  return choice >= 1 && choice <= static_cast<int>(answers.size()) ? answers[choice - 1]
                                                                   : Answer::Quit;
}

// fflush(nullptr) flushes every C output stream before exit, and exit then runs atexit handlers
// and static destructors but unwinds no stack.
void EndProgram() {
  catalog::db().closeAll();
  std::fflush(nullptr);
  std::exit(1);
}

// RunMain calls this first, so errors from the start-up settings on reach the window.
void InstallErrorReport() {
  catalog::setHandler(ReportError);
  catalog::setEndHook(EndProgram);
}

bool ErrorReported() {
  return reported;
}
void ClearErrorReported() {
  reported = false;
}

}  // namespace quarvel::app
