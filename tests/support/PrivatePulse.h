// A PulseAudio server in a runtime folder of its own, for the sound tests:
// a null sink "spk" as the speakers (its monitor hears what is played) and,
// when asked, a pipe source "mic" as the microphone, fed through a FIFO.
// This process talks to it alone: XDG_RUNTIME_DIR and PULSE_SERVER point there.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class PrivatePulse {
 public:
  ~PrivatePulse() { Stop(); }

  // False with the reason when the server does not come up.
  bool Start(QString& why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
      why = QStringLiteral("pulseaudio is not installed");
      return false;
    }
    if (!dir_.isValid()) {
      why = QStringLiteral("no temporary folder");
      return false;
    }
    qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + dir_.path() + "/pulse/native").toLocal8Bit());
    server_.setProgram(program);
    // As root PulseAudio needs to be told that a per-user server is meant.
    server_.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                          "--disallow-exit", "-L", "module-native-protocol-unix", "-L",
                          "module-null-sink sink_name=spk"});
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start();
    if (!server_.waitForStarted(5000)) {
      why = QStringLiteral("pulseaudio did not start: ") + server_.errorString();
      return false;
    }
    for (int i = 0; i < 100; ++i) {
      if (Ctl({"info"})) return true;
      if (server_.state() == QProcess::NotRunning) break;
      QThread::msleep(100);
    }
    why = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(server_.readAll());
    Stop();
    return false;
  }

  void Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(5000);
    }
  }

  // Ends the server and starts it again in the same folder, with the
  // microphone again when it had one.
  bool Restart(QString& why) {
    Stop();
    if (!Start(why)) return false;
    if (rate_ > 0 && !AddMicrophone(rate_)) {
      why = QStringLiteral("the microphone could not be added again");
      return false;
    }
    return true;
  }

  // pactl with `arguments`; true when it succeeds.
  bool Ctl(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess ctl;
    ctl.start(QStringLiteral("pactl"), arguments);
    if (!ctl.waitForFinished(10000)) {
      ctl.kill();
      ctl.waitForFinished();
      return false;
    }
    if (output) *output = ctl.readAllStandardOutput();
    return ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0;
  }

  // Adds the microphone: a pipe source of 16-bit mono at `rate` reading the
  // FIFO Fifo(), which the source makes itself.
  bool AddMicrophone(int rate) {
    QFile::remove(Fifo());
    rate_ = rate;
    return Ctl({"load-module", "module-pipe-source", "source_name=mic", "file=" + Fifo(), "format=s16le",
                QStringLiteral("rate=%1").arg(rate), "channels=1"}) &&
           Ctl({"set-default-source", "mic"});
  }

  QString Fifo() const { return dir_.path() + "/mic.fifo"; }
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QProcess server_;
  int rate_ = 0;  // the microphone's, once it has one
};
