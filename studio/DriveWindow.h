// "Prova su strada": the test drive's route played with a voice, each
// sentence's words shown as it is spoken, and the joins with a problem
// listed; choosing one names the prompt to record again. Esc stops.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "SentenceSound.h"

class QAudioSink;
class QBuffer;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class DriveWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit DriveWindow(QWidget* parent = nullptr);
  ~DriveWindow() override;

  // Reads the voice of `source` (a pack is decoded in `workFolder`, an
  // existing folder ending with '/') and lays out the route and its report.
  // False with `error` when the voice cannot be read or has no prompt at all.
  bool Open(const VoiceSource& source, const QString& workFolder, QString& error);
  // The same from prompts already in memory (the studio's takes).
  void OpenVoice(VoiceSound voice, const QString& label);

  // The language the voice speaks, for the words shown beside each sentence.
  void SetVoiceLanguage(VoiceLanguage language) { language_ = language; }

  // Plays the route from its first sentence.
  void Play();
  // Stops playing (Esc).
  void Stop();
  bool Playing() const { return sink_ != nullptr; }

  const RoutePlan& Plan() const { return plan_; }
  // The sentence being spoken (index into Plan().sentences); -1 when none.
  int CurrentSentence() const { return current_; }
  // Seconds of the route's sound.
  double RouteSeconds() const;

  // The widgets, for tests.
  QLabel* Words = nullptr;     // the words of the sentence being spoken
  QLabel* Summary = nullptr;   // sentences, joins, problems, skipped
  QListWidget* Problems = nullptr;  // one row per join with a problem
  QPushButton* PlayButton = nullptr;
  QPushButton* StopButton = nullptr;

 signals:
  // A problem join was chosen: the prompt it asks to record again.
  void PromptChosen(int position);
  // The route has played to its end, or was stopped.
  void PlaybackEnded();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Lay();
  void OnState();
  void Follow();
  void ShowSentence(int index);

  VoiceSound voice_;
  RoutePlan plan_;
  QByteArray sound_;  // the route's 16-bit samples
  QString label_;
  QAudioSink* sink_ = nullptr;
  QBuffer* buffer_ = nullptr;
  QTimer follow_;
  int current_ = -1;
  VoiceLanguage language_ = VoiceLanguage::Italian;
};
