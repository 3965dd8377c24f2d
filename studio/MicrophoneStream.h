// The microphone's samples, from the take program (parlanda-rec), a process
// of its own started afresh for each take or each spell of listening, so
// that a sound server that died and came back is found again.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QString>

class QProcess;

class MicrophoneStream final : public QObject {
  Q_OBJECT
 public:
  // A take program that has not ended this long after its input closed is killed.
  static constexpr int kGraceMs = 3000;

  explicit MicrophoneStream(QObject* parent = nullptr);
  ~MicrophoneStream() override;  // what is still running is dropped

  // Starts the program on `device`, 16-bit samples in `format`. False with
  // the reason when it cannot start.
  bool Start(const QAudioDevice& device, const QAudioFormat& format, QString& why);
  bool Running() const { return program_ != nullptr; }
  // Ends the stream as asked: the program's input closes, and what it still
  // sends (the samples on their way when it was asked to end) comes through
  // Samples before this returns.
  void Stop();
  // Ends the stream at once: what the program still sends is not wanted.
  void Drop();

 signals:
  void Samples(const QByteArray& bytes);
  // The program ended by itself: the microphone or the sound server failed.
  // Everything it sent has come through Samples first.
  void Failed(const QString& why);

 private:
  QProcess* Release();

  QProcess* program_ = nullptr;
};
