#pragma once
// Qt warnings count as test failures in the Qt Test programs.

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

namespace quarvel::test {

// Makes every Qt warning fail the test function it comes in, initTestCase() and
// cleanupTestCase() included; a test that provokes one on purpose says so beforehand with
// QTest::ignoreMessage(), which Qt Test honours first. Call it first thing in initTestCase().
//
// QTest::failOnWarning() alone is forgotten after each test function, so a message handler in
// front of Qt Test's own renews it for each message. Messages from other threads are only
// logged: the list it renews is not meant to be touched from them. The offscreen platform's
// notes on what it does not support are no fault of the program and pass.
inline void failOnQtWarnings() {
  static QtMessageHandler qtTestHandler = nullptr;
  if (qtTestHandler) return;
  qtTestHandler = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QCoreApplication* app = QCoreApplication::instance();
        const bool mainThread = app && QThread::currentThread() == app->thread();
        if (type == QtWarningMsg && mainThread) {
          static const QRegularExpression anyButPlatformNotes(
              QStringLiteral("^(?!This plugin does not support )"));
          QTest::failOnWarning(anyButPlatformNotes);
        }
        qtTestHandler(type, context, message);
      });
}

}  // namespace quarvel::test
