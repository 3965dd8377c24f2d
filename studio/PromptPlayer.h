// Plays one take through the default sound output, a block at a time, and
// tells where playback is.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QAudioSink;

class PromptPlayer final : public QObject {
  Q_OBJECT
 public:
  explicit PromptPlayer(QObject* parent = nullptr);
  ~PromptPlayer() override;

  // Starts playing `path` (what played before stops). False with the reason.
  bool Play(const QString& path, QString& error);
  void Stop();
  bool Playing() const { return sink_ != nullptr; }

 signals:
  // Seconds from the start of the take, while it plays.
  void Position(double seconds);
  // Playback has ended, run out or stopped.
  void Stopped();

 private:
  class Reader;
  void OnState();

  QAudioSink* sink_ = nullptr;
  Reader* reader_ = nullptr;
  QTimer cursorTimer_;
};
