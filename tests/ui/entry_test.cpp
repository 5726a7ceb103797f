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

Ended RunProbe(const QString& mode, const QStringList& arguments, bool display = true) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VANTO_PROBE", mode);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(VANTO_ENTRY_PROBE), arguments);
  EXPECT_TRUE(probe.waitForFinished(30000));
  return {probe.exitStatus(), probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput())};
}

TEST(ProcessEntry, ExitOneBeforeAnyWindowDestroysTheApplicationBeforeStaticsAndDoesNotCrash) {
  // Where a display is named, the application is made at the start, beside the adapter query.
  const struct {
    bool display;
    const char* out;
  } cases[] = {
      {true, "resources loaded, qt application made\napplication destroyed\nstatics destroyed\n"},
      {false, "resources loaded, qt application not made\nstatics destroyed\n"},
  };
  for (const auto& c : cases) {
    const Ended ended = RunProbe("exit", {}, c.display);
    EXPECT_EQ(ended.status, QProcess::NormalExit) << c.display;
    EXPECT_EQ(ended.code, 1) << c.display;
    EXPECT_EQ(ended.out, c.out);
  }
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
