#pragma once
// A disk that fills up: a Qt Test function runs itself again in a process of its own, in a
// mount namespace where a tiny tmpfs is mounted, and there finds the disk's folder in
// smallDisk(). Where a namespace or a mount is refused, the case cannot be made: skipped.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace quarvel::test {

// In the process run on the small disk: its folder; elsewhere empty.
inline QString smallDisk() {
  return qEnvironmentVariable("QUARVEL_TEST_SMALL_DISK");
}

struct SmallDiskRun {
  bool made = false;  // the namespace and the disk could be made
  bool passed = false;
  QString output;
};

// Runs test function `function` of this program again with a `size` tmpfs mounted at the
// existing folder `mountPoint`, in `env` (the system environment when empty).
inline SmallDiskRun runOnSmallDisk(const QString& function, const QString& mountPoint,
                                   QProcessEnvironment env = {}, const QString& size = "16k") {
  SmallDiskRun run;
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  if (unshare.isEmpty()) return run;
  if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUARVEL_TEST_SMALL_DISK"), mountPoint);
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(unshare, {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral(R"(mount -t tmpfs -o size="$1" tmpfs "$2" || exit 77;
                                          exec "$3" "$4")"),
                        QStringLiteral("sh"), size, mountPoint,
                        QCoreApplication::applicationFilePath(), function});
  if (!child.waitForFinished(300000)) child.kill();
  child.waitForFinished();
  run.output = QString::fromLocal8Bit(child.readAll());
  run.made = child.exitCode() != 77 && !run.output.contains(QStringLiteral("unshare: "));
  run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
  return run;
}

}  // namespace quarvel::test
