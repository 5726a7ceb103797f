// The Qt build's process entry, seen from outside: the probe program runs on it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct Ended {
  QProcess::ExitStatus status;
  int code;
  QString out;
};

Ended RunProbe(const QString& mode, const QStringList& arguments) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VANTO_PROBE", mode);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(VANTO_ENTRY_PROBE), arguments);
  EXPECT_TRUE(probe.waitForFinished(30000));
  return {probe.exitStatus(), probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput())};
}

TEST(ProcessEntry, ExitOneBeforeAnyWindowMakesNoQtApplicationAndDoesNotCrash) {
  const Ended ended = RunProbe("exit", {});
  EXPECT_EQ(ended.status, QProcess::NormalExit);
  EXPECT_EQ(ended.code, 1);
  EXPECT_EQ(ended.out, "resources loaded, qt application not made\nstatics destroyed\n");
}

TEST(ProcessEntry, QtGetsTheProgramNameAloneAndGoesBeforeMainReturns) {
  // Qt would take "-platform none" for itself and fail to start.
  const Ended ended = RunProbe("dialog", {"--ignored-argument", "-platform", "none"});
  ASSERT_EQ(ended.status, QProcess::NormalExit);
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(ended.out, QStringLiteral("qt arguments: %1\nresult 1\napplication destroyed\n"
                                      "statics destroyed\n")
                           .arg(VANTO_ENTRY_PROBE));
}

}  // namespace
