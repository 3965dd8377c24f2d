// The recording studio: a second window that walks through the 59 prompts,
// records each from a microphone into the chosen folder, plays it back,
// shows its waveform and level and checks it with the recordings measures.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>

#include "StudioFolder.h"
#include "UiSeams.h"

class QAudioSink;
class QAudioSource;
class QCheckBox;
class QComboBox;
class QIODevice;
class QLabel;
class QMediaDevices;
class QPushButton;
class QTableWidget;
class LevelMeter;
class WaveformView;

class StudioWindow final : public QWidget {
  Q_OBJECT
 public:
  // The longest take; recording stops by itself there.
  static constexpr int kMaxTakeSeconds = 30;
  // A take cut short by the sound system is kept from this length on.
  static constexpr double kShortestKeptSeconds = 0.2;

  explicit StudioWindow(QWidget* parent = nullptr);
  ~StudioWindow() override;

  // Opens `folder` (made when it does not exist yet) and remembers it.
  void OpenFolder(const QString& folder);
  // Opens the folder used last, when there is one.
  void OpenRememberedFolder();
  const StudioFolder& Folder() const { return folder_; }

  // A voice pack opened read-only: its prompts decoded into a folder of the
  // studio's own under the scratch folder, shown and played as takes. Only
  // "Sostituisci..." changes a prompt, and only "Salva voce..." writes a pack.
  // False (with a message) when the pack cannot be read (the studio is then
  // as it was) or its prompts cannot be decoded (the pack is then closed).
  bool OpenPack(const QString& path);
  // Closes the open pack and removes its decoded prompts; false when the
  // user keeps it because replaced prompts have not been saved.
  bool ClosePack();
  bool PackOpen() const { return !packPath_.isEmpty(); }
  bool Saving() const { return saving_; }
  const QString& PackPath() const { return packPath_; }
  // The studio's own folder under the scratch folder (ends with '/').
  QString PackScratch() const;
  // Positions of the prompts replaced since the pack was opened or saved.
  const std::set<int>& Replaced() const { return replaced_; }

  int SelectedPrompt() const;
  void SelectPrompt(int position);
  bool Recording() const { return source_ != nullptr; }
  bool Playing() const { return sink_ != nullptr; }

  // The commands behind the buttons and keys.
  void ToggleRecording();
  void StartRecording();
  // Ends the take and keeps it.
  void StopRecording();
  void StartPlayback();
  void StopPlayback();
  void DeleteTake();
  void ImportTake();
  void ChooseFolder();
  void CreateVoice();
  void ChoosePack();
  // "Sostituisci...": a new take recorded for the selected prompt, or a file.
  void ReplaceWithRecording();
  void ReplaceWithFile();
  // "Salva voce...": the pack with every replaced prompt, through a save dialog.
  void SavePack();

  // Tests put a recorder in place of the message boxes; nullptr restores the boxes.
  void SetMessages(Messages* messages);
  // Tests answer the folder and file dialogs here; an empty answer cancels.
  std::function<QString()> ChooseFolderHook;
  std::function<QString()> ChooseImportHook;
  std::function<QString()> ChoosePackHook;
  std::function<QString()> ChooseSaveHook;
  // Asked by "Crea voce..." before the studio closes: false keeps it open
  // with a message (the main window is busy with another command).
  std::function<bool()> CreateVoiceAvailable;

  // Controls, for the tests.
  QPushButton* FolderButton = nullptr;
  QLabel* FolderLabel = nullptr;
  QComboBox* MicrophoneBox = nullptr;
  QLabel* NoMicrophoneLabel = nullptr;
  QTableWidget* Table = nullptr;
  QLabel* SummaryLabel = nullptr;
  LevelMeter* Meter = nullptr;
  WaveformView* Wave = nullptr;
  QPushButton* RecordButton = nullptr;
  QPushButton* PlayButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* ImportButton = nullptr;
  QCheckBox* PrepareBox = nullptr;
  QPushButton* CreateButton = nullptr;
  QPushButton* OpenPackButton = nullptr;
  QPushButton* ReplaceButton = nullptr;  // its menu: a new take, or a file
  QPushButton* SavePackButton = nullptr;

 signals:
  // "Crea voce...": the studio has closed; the main window makes a voice of `folder`.
  void CreateVoiceRequested(const QString& folder);
  // A take was saved, imported or deleted (position), or recording ended.
  void TakeChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class BoxMessages;
  class ReaderDevice;

  void BuildControls();
  void FillMicrophones();
  void FillRows();
  void ShowSelected();
  void UpdateControls();
  void OnAudio();
  void OnSourceState();
  // The take ends: kept when `keep` (and, after an interruption, when long
  // enough); `why` says what cut it short.
  void EndTake(bool keep, const QString& why = {});
  void ReleaseSource();
  void OnPlaybackState();
  void ShowError(const QString& text);
  // Starts a take of the selected prompt (in a pack too).
  void BeginTake();
  // Asks for a sound file and makes it the take of prompt `k`.
  void ImportInto(int k);
  Messages& Msgs() { return *messages_; }
  PrepareOptions Preparation() const;
  // Asks before replaced prompts that were not saved are dropped.
  bool DropUnsavedReplacements();
  void RemovePackScratch();

  StudioFolder folder_;
  QString packPath_;         // the open pack, empty when a folder is open
  std::set<int> replaced_;   // prompts of the pack replaced and not yet saved
  // A pack is being written: the encoder's wait may run window events, and
  // the window neither takes input nor closes until the save ends.
  bool saving_ = false;
  std::unique_ptr<BoxMessages> boxes_;
  Messages* messages_ = nullptr;
  QMediaDevices* devices_ = nullptr;
  QList<QAudioDevice> microphones_;

  // Recording.
  QAudioSource* source_ = nullptr;
  QPointer<QIODevice> sourceIo_;  // the source's own; gone with a failed stream
  QAudioDevice sourceDevice_;
  QAudioFormat format_;
  std::unique_ptr<Take> take_;
  int takePosition_ = 0;
  bool ending_ = false;  // the take is ending: what the source still holds is read
  std::vector<char> readBuffer_;  // bytes read from the source, whole frames at its start
  size_t carry_ = 0;              // bytes of a frame not yet complete
  std::vector<int16_t> convert_;  // samples of a format other than 16-bit, converted
  bool clipped_ = false;
  float meterPeak_ = 0;
  double meterSquares_ = 0;
  int64_t meterSamples_ = 0;
  int64_t sliceFrames_ = 0;  // frames per waveform slice
  int64_t sliceFill_ = 0;
  float sliceLow_ = 0;
  float sliceHigh_ = 0;
  QTimer meterTimer_;

  // Playback.
  QAudioSink* sink_ = nullptr;
  ReaderDevice* reader_ = nullptr;
  QTimer cursorTimer_;
};
