// parlanda-rec: one take from a microphone, as raw samples on standard
// output, in a process of its own so that each take opens a fresh
// connection to the sound server (one that died and came back is found
// again). Ends when its standard input closes, or with the status of
// TakeProgram.h that says why the microphone failed.
//
//   parlanda-rec DEVICE-ID RATE CHANNELS
//
// The samples are signed 16-bit, interleaved, in the machine's byte order.
#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "Catalogue.h"
#include "TakeProgram.h"
#include "Workspace.h"

namespace {

// Hands every buffer the source writes straight to standard output.
class StdoutSink final : public QIODevice {
 public:
  StdoutSink() { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }
  bool Broken() const { return broken_; }

 protected:
  qint64 writeData(const char* data, qint64 size) override {
    qint64 at = 0;
    while (at < size && !broken_) {
      const ssize_t n = ::write(STDOUT_FILENO, data + at, static_cast<size_t>(size - at));
      if (n > 0)
        at += n;
      else if (n < 0 && errno == EINTR)
        continue;
      else
        broken_ = true;
    }
    return size;
  }
  qint64 readData(char*, qint64) override { return -1; }

 private:
  bool broken_ = false;
};

int Fail(TakeProgramStatus status) {
  std::fprintf(stderr, "parlanda-rec: %s\n", TakeProgramReason(status).toLocal8Bit().constData());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpCatalogue(InstalledFolder());
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  bool rateOk = false, channelsOk = false;
  const int rate = args.size() == 4 ? args[2].toInt(&rateOk) : 0;
  const int channels = args.size() == 4 ? args[3].toInt(&channelsOk) : 0;
  if (!rateOk || !channelsOk || rate <= 0 || channels <= 0) {
    std::fprintf(stderr, "uso: parlanda-rec DEVICE-ID RATE CHANNELS\n");
    return kTakeUsage;
  }
  const QByteArray id = args[1].toUtf8();
  QAudioDevice device;
  for (const QAudioDevice& input : QMediaDevices::audioInputs())
    if (input.id() == id) device = input;
  if (device.isNull()) return Fail(kTakeNoMicrophone);
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return Fail(kTakeOpenFailed);

  StdoutSink sink;
  QAudioSource source(device, format);
  QObject::connect(&source, &QAudioSource::stateChanged, &app, [&](QAudio::State state) {
    if (state != QAudio::StoppedState || source.error() == QAudio::NoError) return;
    app.exit(Fail(source.error() == QAudio::OpenError  ? kTakeOpenFailed
                  : source.error() == QAudio::IOError ? kTakeReadFailed
                                                      : kTakeServerGone));
  });
  // Standard input closed: the take is over.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char discard[256];
    if (::read(STDIN_FILENO, discard, sizeof discard) <= 0) {
      input.setEnabled(false);
      app.exit(0);
    }
  });
  source.start(&sink);
  if (source.error() != QAudio::NoError) return Fail(kTakeOpenFailed);
  const int result = app.exec();
  source.disconnect(&app);
  source.stop();
  return result != 0 ? result : sink.Broken() ? kTakeServerGone : kTakeAsked;
}
