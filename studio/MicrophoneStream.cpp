// The take program's output, handed over buffer by buffer.
#include "MicrophoneStream.h"

#include <QProcess>
#include <QTimer>

#include "QtText.h"
#include "TakeProgram.h"

MicrophoneStream::MicrophoneStream(QObject* parent) : QObject(parent) {}

MicrophoneStream::~MicrophoneStream() { Drop(); }

bool MicrophoneStream::Start(const QAudioDevice& device, const QAudioFormat& format, QString& why) {
  Drop();
  auto* program = new QProcess(this);
  program->setProgram(TakeProgram());
  program->setArguments({QString::fromUtf8(device.id()), QString::number(format.sampleRate()),
                         QString::number(format.channelCount())});
  connect(program, &QProcess::readyReadStandardOutput, this,
          [this, program] { emit Samples(program->readAllStandardOutput()); });
  connect(program, &QProcess::finished, this, [this, program](int code, QProcess::ExitStatus status) {
    if (program != program_) return;
    const QByteArray rest = program->readAllStandardOutput();
    Release()->deleteLater();
    if (!rest.isEmpty()) emit Samples(rest);
    // Ended by itself, whatever its status: the microphone failed.
    emit Failed(TakeProgramReason(status == QProcess::NormalExit ? code : kTakeServerGone));
  });
  program_ = program;
  program->start();
  if (!program->waitForStarted(kGraceMs)) {
    why = program->errorString();
    Release()->deleteLater();
    return false;
  }
  return true;
}

QProcess* MicrophoneStream::Release() {
  QProcess* program = program_;
  program_ = nullptr;
  if (program) program->disconnect(this);
  return program;
}

void MicrophoneStream::Stop() {
  if (!program_) return;
  QProcess* program = program_;
  // Its output keeps coming through Samples while it ends; its end is no failure.
  disconnect(program, &QProcess::finished, this, nullptr);
  program->closeWriteChannel();
  if (!program->waitForFinished(kGraceMs)) program->kill();
  const QByteArray rest = program->readAllStandardOutput();
  Release();
  if (!rest.isEmpty()) emit Samples(rest);
  program->deleteLater();
}

void MicrophoneStream::Drop() {
  QProcess* program = Release();
  if (!program) return;
  if (program->state() == QProcess::NotRunning) {
    program->deleteLater();
    return;
  }
  // Its input closed, the program ends and goes; one that does not is ended.
  connect(program, &QProcess::finished, program, &QObject::deleteLater);
  program->closeWriteChannel();
  QTimer::singleShot(kGraceMs, program, [program] { program->kill(); });
}
