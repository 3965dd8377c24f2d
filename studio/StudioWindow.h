// The recording studio: a second window that walks through the 59 prompts,
// records each from a microphone into the chosen folder, plays it back,
// shows its waveform and level and checks it with the recordings measures.
// The window shows and routes keys; the microphone stream, the take
// recorder, the take keeper, the speech listener, the prompt player, the
// folder and the pack session do the work.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>

#include "PackSession.h"
#include "SpeechListener.h"
#include "StudioFolder.h"
#include "TakeKeeper.h"
#include "UiSeams.h"
#include "VoiceLanguage.h"

class BoxMessages;
class CreateVoiceDialog;
class PromptPlayer;
class QCheckBox;
class QComboBox;
class QLabel;
class MicrophoneStream;
class QMediaDevices;
class QPushButton;
class QTableWidget;
class LevelMeter;
class RunnerHost;
class TakeRecorder;
class WaveformView;

class StudioWindow final : public QWidget {
  Q_OBJECT
 public:
  // The longest take; recording stops by itself there.
  static constexpr int kMaxTakeSeconds = 30;
  // With "Fine automatica", this much silence after speech ends the take;
  // of it, TakeKeeper::kKeptEndSilence stays in the take.
  static constexpr double kEndSilenceSeconds = 1.0;
  static constexpr double kKeptEndSilence = TakeKeeper::kKeptEndSilence;
  // After a take ends by itself, Space does nothing for this long.
  static constexpr int kSpaceRestMs = 1000;
  // In the continuous mode, a take whose sound is shorter than this (a
  // cough, a knock) is no phrase.
  static constexpr double kShortestSpeechSeconds = 0.25;

  explicit StudioWindow(QWidget* parent = nullptr);
  ~StudioWindow() override;

  // Opens `folder` (made when it does not exist yet) and remembers it.
  void OpenFolder(const QString& folder);
  // Opens the folder used last, when there is one.
  void OpenRememberedFolder();
  const StudioFolder& Folder() const { return folder_; }

  // "Lingua della voce": the language the voice is recorded in, which gives
  // the phrases the speaker reads. Remembered for each recordings folder; a
  // folder without a choice of its own takes the interface's language.
  VoiceLanguage CurrentVoiceLanguage() const { return voiceLanguage_; }
  void SetVoiceLanguage(VoiceLanguage language);
  // The phrase the speaker says for prompt `position` in the voice's language.
  QString Phrase(int position) const;

  // A voice pack opened read-only: its prompts decoded (off the window's
  // thread, with a progress box that can stop it) into a folder of the
  // studio's own under the scratch folder, shown and played as takes. Only
  // "Sostituisci..." changes a prompt, and only "Salva voce..." writes a pack.
  // False (with a message) when the pack cannot be read (the studio is then
  // as it was) or its prompts cannot be decoded (the pack is then closed);
  // false without a message when the user stopped the opening.
  bool OpenPack(const QString& path);
  // Closes the open pack and removes its decoded prompts; false when the
  // user keeps it because replaced prompts have not been saved.
  bool ClosePack();
  bool PackOpen() const { return pack_.IsOpen(); }
  bool Saving() const { return saving_; }
  QString PackPath() const;
  // The studio's own folder under the scratch folder (ends with '/').
  QString PackScratch() const;
  // Where replaced prompts of a pack are kept until it is saved, so that a
  // crash does not lose them (the scratch folder goes at the next start).
  QString KeepFolder() const;
  // Replaced prompts an earlier run left unsaved (it ended without asking):
  // offers to open their pack again with them. Asked once the studio shows.
  void OfferKeptReplacements();
  // Positions of the prompts replaced since the pack was opened or saved.
  const std::set<int>& Replaced() const { return pack_.Replaced(); }

  int SelectedPrompt() const;
  void SelectPrompt(int position);
  bool Recording() const { return recorder_ != nullptr; }
  // Frames the take being recorded holds so far; 0 when none is.
  int64_t RecordedFrames() const;
  bool Playing() const;
  // The line under the table: what happened to the last take.
  QString StatusText() const;

  // The commands behind the buttons and keys.
  void ToggleRecording();
  void StartRecording();
  // Ends the take and keeps it.
  void StopRecording();
  // Ends the take and drops it; the earlier take stays.
  void DiscardRecording();
  // "Registrazione continua": Space starts listening on the selected prompt;
  // each take starts when speech starts and ends with the silence after it,
  // and a good take moves on to the next prompt without a good one.
  bool Continuous() const;
  // Listening for speech (no take running yet) in the continuous mode.
  bool Listening() const { return listener_ != nullptr && !Recording(); }
  // Starts or pauses the continuous mode's listening (Space).
  void StartListening();
  void PauseListening();
  // Plays the selected take; right after a take, until another row is
  // chosen, the take just made.
  void StartPlayback();
  void StopPlayback();
  void DeleteTake();
  // "Prova su strada": the test drive's route played from the takes in a
  // window of its own; choosing a problem join there selects its prompt.
  void TestDrive();
  // "Ripristina precedente": the previous take of the selected prompt back.
  void RestorePrevious();
  // Selects the next prompt (after the selected one) whose take has a problem.
  void SelectNextProblem();
  // Selects the prompt before the selected one and plays it.
  void BackAndPlay();
  void ImportTake();
  void ChooseFolder();
  void CreateVoice();
  // "Invia al navigatore...": asks for the send dialog with the pack made last.
  void SendVoice();
  void ChoosePack();
  // "Sostituisci...": a new take recorded for the selected prompt, or a file.
  void ReplaceWithRecording();
  void ReplaceWithFile();
  // "Salva voce...": the pack with every replaced prompt, through a save dialog.
  void SavePack();

  // Tests put a recorder in place of the message boxes; nullptr restores the boxes.
  void SetMessages(Messages* messages);
  // Once `host` has been asked to quit, the studio's boxes answer Cancel at once.
  void SetQuitSource(const RunnerHost* host);
  // Tests answer the folder and file dialogs here; an empty answer cancels.
  std::function<QString()> ChooseFolderHook;
  std::function<QString()> ChooseImportHook;
  std::function<QString()> ChoosePackHook;
  std::function<QString()> ChooseSaveHook;
  // Asked by "Crea voce..." before its dialog opens: false shows a message
  // instead (the main window is busy with another command).
  std::function<bool()> CreateVoiceAvailable;
  // Tests drive the "Crea voce..." dialog here instead of running it.
  std::function<void(CreateVoiceDialog&)> CreateVoiceHook;

  // Controls, for the tests.
  QPushButton* FolderButton = nullptr;
  QLabel* FolderLabel = nullptr;
  QComboBox* MicrophoneBox = nullptr;
  QComboBox* VoiceLanguageBox = nullptr;  // "Lingua della voce"
  QLabel* NoMicrophoneLabel = nullptr;
  QLabel* PhraseLabel = nullptr;  // the selected prompt's phrase, large
  QTableWidget* Table = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* SummaryLabel = nullptr;
  LevelMeter* Meter = nullptr;
  WaveformView* Wave = nullptr;
  QPushButton* RecordButton = nullptr;
  QPushButton* PlayButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* ImportButton = nullptr;
  QCheckBox* PrepareBox = nullptr;
  QCheckBox* AutoEndBox = nullptr;  // "Fine automatica"
  QCheckBox* ContinuousBox = nullptr;  // "Registrazione continua"
  QLabel* ListenLabel = nullptr;  // the room's noise, while listening
  QPushButton* RestoreButton = nullptr;
  QPushButton* CreateButton = nullptr;
  QPushButton* SendButton = nullptr;  // "Invia al navigatore..."
  QPushButton* DriveButton = nullptr;  // "Prova su strada" (T)
  QPushButton* OpenPackButton = nullptr;
  QPushButton* ReplaceButton = nullptr;  // its menu: a new take, or a file
  QPushButton* SavePackButton = nullptr;

 signals:
  // "Crea voce..." made the pack at `path`.
  void VoiceMade(const QString& path);
  // "Invia al navigatore...": the send dialog, with `pack` filled in when not empty.
  void SendRequested(const QString& pack);
  // A take was saved, imported or deleted (position), or recording ended.
  void TakeChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void FillMicrophones();
  void FillRows();
  // The phrases of the voice's language in the table and above it.
  void ShowPhrases();
  void FillRow(int position);
  void ShowSelected();
  void UpdateControls();
  void ShowError(const QString& text);
  void SetStatus(const QString& text, bool problem = false);
  // Starts a take of the selected prompt (in a pack too).
  void BeginTake();
  // Starts the take of prompt `k` in `format`, fed with `first` (the
  // listener's pre-roll); false when its file cannot be begun.
  bool OpenTake(int k, const QAudioFormat& format, const int16_t* first = nullptr, int64_t firstFrames = 0);
  void EndTake(TakeEnd how, const QString& why = {});
  // The microphone's samples: into the take, or to the listener.
  void OnSamples(const QByteArray& bytes);
  void OnSourceFailed(const QString& why);
  // Starts the microphone's stream on the chosen microphone; false (with a box) when it cannot.
  bool StartSource();
  void StopListening(const QString& status);
  void ShowListening();
  // The listener listens afresh for the next phrase, once per take.
  void ResetListener();
  // After a take in the continuous mode: listens on, or says that every prompt has a good take.
  void ListenOn(const TakeVerdict& verdict);
  // The row of `position` changed on disk: measured again, shown.
  void TakeDone(int position);
  void PlayPrompt(int position);
  // Asks for a sound file and makes it the take of prompt `k`.
  void ImportInto(int k);
  Messages& Msgs() { return *messages_; }
  // How a take is prepared as it is saved: in a pack, never (the pack's
  // save prepares the replaced prompts, as the replace command does).
  PrepareOptions Preparation() const;
  // Asks before replaced prompts that were not saved are dropped.
  bool DropUnsavedReplacements();
  // A prompt of the open pack was replaced: marked, and kept beyond a crash.
  void Replaced(int position);
  bool offeredKept_ = false;

  StudioFolder folder_;
  VoiceLanguage voiceLanguage_;
  PackSession pack_;
  // A pack is being opened or written: the window neither takes input nor
  // closes until that ends.
  bool saving_ = false;
  std::unique_ptr<BoxMessages> boxes_;
  Messages* messages_ = nullptr;
  QMediaDevices* devices_ = nullptr;
  QList<QAudioDevice> microphones_;

  // Recording: the take program (a process of its own per take, or per
  // spell of listening) sends the microphone's samples, which go into the
  // recorder, which holds the take; the keeper decides what becomes of it.
  MicrophoneStream* source_ = nullptr;
  TakeRecorder* recorder_ = nullptr;
  std::unique_ptr<SpeechListener> listener_;
  QByteArray listenCarry_;  // bytes of a frame not yet whole, while listening
  bool listenerReset_ = true;
  QAudioDevice sourceDevice_;
  QAudioFormat sourceFormat_;
  int takePosition_ = 0;
  int takeSerial_ = 0;  // which take a queued end belongs to
  TakeKeeper keeper_{folder_};
  QTimer meterTimer_;
  QElapsedTimer endedByItself_;  // since a take ended without Space

  PromptPlayer* player_ = nullptr;
  // The take just made, and the row selected after it: Enter plays that
  // take until another row is chosen.
  QString madePack_;  // the pack "Crea voce..." made last
  int lastTake_ = 0;
  int lastTakeSelection_ = 0;
};
