// The studio's takes: recording through the take program into the take
// recorder, playing, importing and deleting.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

#include "PromptPlayer.h"
#include "StudioText.h"
#include "StudioWidgets.h"
#include "StudioWindow.h"
#include "TakeProgram.h"
#include "TakeRecorder.h"
#include "QtText.h"

// Carries a take from the microphone to its row in the table. BeginTake opens a Take, wraps it in
// a TakeRecorder and starts the take program, whose output is fed to the recorder as it arrives.
// However the take ends, EndTake detaches the program and the recorder first, then keeps or
// abandons the take and refreshes the table. Deleting, restoring and importing change the file
// through folder_ and finish in TakeDone instead. recorder_ and source_ belong to the current take
// alone, and clearing them makes later ends and signals of that take fall through.
PrepareOptions StudioWindow::Preparation() const {
  PrepareOptions options;
  // Both options stay off while a pack is open, whatever the box says: its new takes are kept as
  // recorded and prepared when the pack is saved.
  options.trim = options.normalize = PrepareBox->isChecked() && !PackOpen();
  return options;
}

void StudioWindow::ToggleRecording() {
  if (Recording())
    StopRecording();
  else
    StartRecording();
}

void StudioWindow::StartRecording() {
  if (PackOpen()) return;  // a pack's prompts change only through "Sostituisci..."
  BeginTake();
}

void StudioWindow::StopRecording() {
  if (Recording()) EndTake(TakeEnd::Asked);
}

void StudioWindow::DiscardRecording() {
  if (Recording()) EndTake(TakeEnd::Discarded);
}

void StudioWindow::BeginTake() {
  const int k = SelectedPrompt();
  const int index = MicrophoneBox->currentIndex();
  // No selected prompt (0), no microphone chosen (-1) or an index beyond the list ends here,
  // before playback is stopped or a file is begun.
  if (Recording() || !folder_.IsOpen() || k == 0 || index < 0 || index >= microphones_.size()) return;
  StopPlayback();
  const QAudioDevice device = microphones_[index];
  // The take program sends 16-bit samples at the microphone's own rate.
  QAudioFormat format = device.preferredFormat();
  format.setSampleFormat(QAudioFormat::Int16);

  auto take = folder_.StartTake(k, format.sampleRate(), format.channelCount());
  // Begun before recorder_ is set, so a failure here leaves no recording state to undo.
  if (!take->Begin()) {
    ShowError(QTr(kSaveFailed) + QString::fromStdString(take->Error()));
    return;
  }
  recorder_ = new TakeRecorder(std::move(take), format, kMaxTakeSeconds,
                               AutoEndBox && AutoEndBox->isChecked() ? kEndSilenceSeconds : 0, this);
  // EndTake files the take under this number, not under the row selected by the time it ends.
  takePosition_ = k;
  sourceDevice_ = device;
  endedByItself_.invalidate();
  // Queued: the source is never stopped from inside its own write.
  connect(recorder_, &TakeRecorder::LimitReached, this, [this] { EndTake(TakeEnd::Limit); }, Qt::QueuedConnection);
  connect(recorder_, &TakeRecorder::SpeechEndedNow, this, [this] { EndTake(TakeEnd::SpeechEnded); },
          Qt::QueuedConnection);
  connect(
      recorder_, &TakeRecorder::WriteFailedNow, this, [this] { EndTake(TakeEnd::WriteFailed); },
      Qt::QueuedConnection);
  Wave->StartLive(TakeRecorder::kSliceSeconds, 5);
  PhraseLabel->setText(QStringLiteral("● ") + Phrase(k));
  PhraseLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
  SetStatus(QTr("Registrazione di %1: \"%2\"")
                .arg(QString::fromStdString(folder_.Row(k).fileName), Phrase(k)));

  // Each take in a process of its own: a sound server that died and came
  // back is found again, which a connection kept in this process never does.
  source_ = new QProcess(this);
  // The handlers below compare this copy with source_, so a program already released cannot write
  // into a later take or end it.
  QProcess* source = source_;
  source_->setProgram(TakeProgram());
  source_->setArguments({QString::fromUtf8(device.id()), QString::number(format.sampleRate()),
                         QString::number(format.channelCount())});
  connect(source_, &QProcess::readyReadStandardOutput, this, [this, source] {
    if (source == source_ && recorder_) recorder_->write(source->readAllStandardOutput());
  });
  // What is still in the pipe is written before the take ends, or its last samples would be lost.
  // After a crash the exit code means nothing, so kTakeServerGone stands in for it. An asked stop
  // does not come through here, because ReleaseSource disconnects the signal first.
  connect(source_, &QProcess::finished, this, [this, source](int code, QProcess::ExitStatus status) {
    if (source != source_) return;
    if (recorder_) recorder_->write(source->readAllStandardOutput());
    // Ended by itself, whatever its status: the microphone failed.
    EndTake(TakeEnd::SourceFailed, TakeProgramReason(status == QProcess::NormalExit ? code : kTakeServerGone));
  });
  // Only a failed start is handled, since QProcess emits no finished for it; a crash is followed
  // by finished and is dealt with above.
  connect(source_, &QProcess::errorOccurred, this, [this, source, device](QProcess::ProcessError error) {
    if (source != source_ || error != QProcess::FailedToStart) return;
    // The take is ended before the error is shown, so the message appears over a window that is no
    // longer recording. The process is only marked for deletion by then, and its error text can
    // still be read.
    EndTake(TakeEnd::Discarded);
    ShowError(QTr("Impossibile avviare la registrazione dal microfono %1: %2")
                  .arg(device.description(), source->errorString()));
  });
  source_->start();
  // start() can report a failure before it returns, and the handler above has then already ended
  // the take; going on would start the meter for nothing.
  if (!Recording()) return;
  meterTimer_.start();
  FillRow(k);
  UpdateControls();
  Table->scrollToItem(Table->item(k - 1, 0));
}

// Lets go of the take program without waiting for it. Clearing source_ and disconnecting come
// first, so the quitting program is not taken for a microphone that failed.
void StudioWindow::ReleaseSource() {
  meterTimer_.stop();
  if (!source_) return;
  QProcess* source = source_;
  source_ = nullptr;  // what the program still sends or says is not for this take any more
  source->disconnect(this);
  // Its input closed, the program ends the take and quits; one that does not is ended.
  if (source->state() == QProcess::NotRunning) {
    source->deleteLater();
    return;
  }
  // From here the process looks after itself: it is deleted when it finishes, whether by itself or
  // killed after the grace time. The timer has the process as its context, so it lapses if the
  // process is deleted earlier.
  connect(source, &QProcess::finished, source, &QObject::deleteLater);
  source->closeWriteChannel();
  QTimer::singleShot(kTakeProgramGraceMs, source, [source] { source->kill(); });
}

void StudioWindow::EndTake(TakeEnd how, const QString& why) {
  // A take can be ended from several sides, such as the user and a queued limit; once the first
  // has cleared recorder_, a second returns here.
  if (!recorder_) return;
  ReleaseSource();
  TakeRecorder* recorder = recorder_;
  recorder_ = nullptr;
  recorder->disconnect(this);
  // Levels and sound limits are read before Finish() hands over the take; they are needed below to
  // judge and shorten it.
  const TakeRecorder::Levels levels = recorder->TakeLevels();
  const bool hasSound = recorder->HasSound();
  const int64_t soundEnd = recorder->SoundEnd();
  std::unique_ptr<Take> take = recorder->Finish();
  recorder->deleteLater();
  const int k = takePosition_;
  const QString name = QString::fromStdString(folder_.Row(k).fileName);
  Meter->SetLevels(0, 0, levels.clipped);
  // Started only for ends the user did not ask for: the limit, the silence after speech, a failed
  // write or a failed source.
  if (how != TakeEnd::Asked && how != TakeEnd::Discarded) endedByItself_.start();

  QString mark;
  QString reason = why;
  if (how == TakeEnd::Limit) mark = QString::fromUtf8(kMarkTooLong);
  if (how == TakeEnd::WriteFailed) reason = QString::fromStdString(take->WriteError());
  if (how == TakeEnd::WriteFailed || how == TakeEnd::SourceFailed) mark = QString::fromUtf8(kMarkInterrupted);
  // Seconds times rate gives frames: at 48000 Hz each second of silence to keep adds 48000 to the
  // frame where the sound ended. This comes before the length test below, which therefore judges
  // the shortened take.
  if (how == TakeEnd::SpeechEnded) take->Shorten(soundEnd + static_cast<int64_t>(kKeptEndSilence * take->Rate()));

  // Stays empty when the take is worth keeping. An interrupted or overlong take passes the same
  // tests of length and sound as one that was asked to stop, so its good part can be kept with a
  // mark.
  QString dropped;
  if (how == TakeEnd::Discarded)
    dropped = QTr("Registrazione di %1 scartata.").arg(name);
  else if (take->Seconds() < kShortestKeptSeconds)
    dropped = QTr("Registrazione di %1 troppo corta: scartata.").arg(name);
  else if (!hasSound)
    dropped = QTr("Registrazione di %1 senza suono: scartata.").arg(name);
  bool kept = false;
  QString failure;
  if (dropped.isEmpty()) {
    const PrepareOptions prepare = Preparation();
    std::string error;
    // The file now at the prompt's name is put aside before Commit writes the new take. If that
    // fails nothing is committed, and the earlier take stays where it is.
    if (!folder_.KeepPrevious(k, error)) {
      failure = QString::fromStdString(error);
    } else if (take->Commit(prepare)) {
      kept = true;
      const bool prepared = prepare.trim || prepare.normalize;
      // The notes are set before RefreshRow below, which shows the mark and judges the row by
      // them. The measure as recorded is passed only when the file was prepared, and it is used
      // while the take still exists.
      folder_.SetTakeNotes(k, mark.toStdString(), prepared ? &take->RawMeasure() : nullptr);
    } else {
      failure = QString::fromStdString(take->Error());
    }
  } else {
    take->Abandon();
    if (folder_.Row(k).HasTake()) dropped += QTr(" Resta la registrazione precedente.");
  }
  take.reset();
  // Puts the prompt among those SavePack writes and ClosePack asks about.
  if (kept && PackOpen()) pack_.MarkReplaced(k);
  if (kept) folder_.RefreshRow(k);
  FillRows();
  const StudioRow& row = folder_.Row(k);
  // A take with problems keeps the selection, so that it can be recorded again at once; a good one
  // moves on to the next prompt without a take, or stays when all 59 have one.
  if (kept && row.HasProblems()) {
    SelectPrompt(k);
    SetStatus(name + QStringLiteral(": ") + QString::fromStdString(row.Advice()), true);
  } else if (kept) {
    const int next = folder_.NextWithoutTake(k);
    SelectPrompt(next > 0 ? next : k);
    SetStatus(QTr("%1 registrata: ok.").arg(name));
  } else {
    SelectPrompt(k);
    SetStatus(dropped.isEmpty() ? QString() : dropped, !dropped.isEmpty() && how != TakeEnd::Discarded);
  }
  // After a good take of 5 the selection may already be on 6; the pair remembers both, so that
  // StartPlayback plays 5 while 6 is still selected. With nothing kept the 0 makes it play the
  // selected prompt.
  lastTake_ = kept ? k : 0;
  lastTakeSelection_ = SelectedPrompt();
  ShowSelected();
  UpdateControls();
  Table->setFocus();
  emit TakeChanged(k);
  // The messages come last, when the rows, the selection and the controls are settled, because the
  // window goes on handling events while a dialog is open.
  if (how == TakeEnd::WriteFailed || how == TakeEnd::SourceFailed)
    Msgs().MessageDlg((QTr("La registrazione si è interrotta: ") + reason +
                       (kept ? QTr(" La parte registrata è stata salvata.")
                             : QTr(" La registrazione è stata scartata.")))
                          .toStdString(),
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  if (!failure.isEmpty()) ShowError(QTr(kSaveFailed) + failure);
}

// The common end of deleting, restoring and importing. The row is measured again first, since the
// table and the controls are filled from it.
void StudioWindow::TakeDone(int k) {
  folder_.RefreshRow(k);
  FillRows();
  ShowSelected();
  UpdateControls();
  emit TakeChanged(k);
}

// ---- playback

void StudioWindow::StartPlayback() {
  // Plays the take just recorded as long as the selection is where EndTake left it; with another
  // row selected, that row's take is played.
  PlayPrompt(lastTake_ > 0 && SelectedPrompt() == lastTakeSelection_ ? lastTake_ : SelectedPrompt());
}

// Stops what is playing before any test, so asking for a prompt without a take still silences the
// previous one. The range test comes before Row(k), which indexes its array with k - 1 unchecked.
void StudioWindow::PlayPrompt(int k) {
  StopPlayback();
  if (Recording() || !folder_.IsOpen() || k < 1 || k > kPromptCount || !folder_.Row(k).HasTake()) return;
  QString error;
  if (!player_->Play(Path(folder_.Row(k).path), error)) {
    ShowError(QTr("Impossibile ascoltare la registrazione: ") + error);
    return;
  }
  UpdateControls();
}

void StudioWindow::StopPlayback() { player_->Stop(); }

void StudioWindow::SelectNextProblem() {
  if (Recording() || !folder_.IsOpen()) return;
  const int from = SelectedPrompt();
  for (int step = 1; step <= kPromptCount; ++step) {
    // Walks the 59 prompts in a circle, the starting one last: from 58 the steps give 59, 1, 2 and
    // finally 58. With nothing selected (0) the first step gives 1.
    const int k = (from + step - 1) % kPromptCount + 1;
    const StudioRow& row = folder_.Row(k);
    if (row.HasProblems() || row.Unreadable()) {
      SelectPrompt(k);
      SetStatus(QString::fromStdString(row.fileName + ": " + row.Advice()), true);
      return;
    }
  }
  SetStatus(QTr("Nessuna frase con problemi."));
}

void StudioWindow::BackAndPlay() {
  if (Recording() || !folder_.IsOpen()) return;
  const int k = SelectedPrompt();
  // On the first prompt there is nothing to go back to, and it is played again. PlayPrompt is
  // called rather than StartPlayback, so the row now selected is heard and not the last take
  // recorded.
  if (k > 1) SelectPrompt(k - 1);
  Table->setFocus();
  PlayPrompt(SelectedPrompt());
}

// ---- other takes

void StudioWindow::DeleteTake() {
  const int k = SelectedPrompt();
  // Tests onDisk and not HasTake(), so a file that cannot be read as sound can be deleted too.
  if (PackOpen() || Recording() || !folder_.IsOpen() || k == 0 || !folder_.Row(k).onDisk) return;
  const QString question = QTr("Eliminare la registrazione %1?").arg(QString::fromStdString(folder_.Row(k).fileName));
  if (Msgs().MessageDlg(question.toStdString(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
    return;
  StopPlayback();
  // The file is deleted only after KeepPrevious has succeeded; if it fails, Delete is not called
  // and the take stays in place.
  std::string error;
  // The take stays as the previous one, for "Ripristina precedente".
  if (!folder_.KeepPrevious(k, error) || !folder_.Delete(k, error))
    ShowError(QTr("Impossibile eliminare la registrazione: ") + QString::fromStdString(error));
  else
    SetStatus(QTr("%1 eliminata: Ctrl+Z la rimette.").arg(QString::fromStdString(folder_.Row(k).fileName)));
  folder_.SetTakeNotes(k, {});
  TakeDone(k);
}

void StudioWindow::RestorePrevious() {
  const int k = SelectedPrompt();
  if (PackOpen() || Recording() || !folder_.IsOpen() || k == 0 || !folder_.HasPrevious(k)) return;
  StopPlayback();
  std::string error;
  if (!folder_.RestorePrevious(k, error)) {
    ShowError(QTr("Impossibile ripristinare la registrazione precedente: ") + QString::fromStdString(error));
    return;
  }
  // The mark and the measures as recorded belonged to the take just displaced; left in place, they
  // would be used to judge the restored one.
  folder_.SetTakeNotes(k, {});
  SetStatus(QTr("%1: ripristinata la registrazione precedente.")
                .arg(QString::fromStdString(folder_.Row(k).fileName)));
  TakeDone(k);
}

void StudioWindow::ImportTake() {
  if (PackOpen()) return;
  ImportInto(SelectedPrompt());
}

// Shared by ImportTake, which refuses packs, and ReplaceWithFile, which requires one.
void StudioWindow::ImportInto(int k) {
  if (Recording() || !folder_.IsOpen() || k == 0) return;
  QString chosen;
  if (ChooseImportHook) {
    chosen = ChooseImportHook();
  } else {
    QFileDialog dialog(this, QTr("Importa un file audio"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QTr("File audio (*.wav *.flac *.ogg *.oga *.aif *.aiff *.au)"),
                           QTr("Tutti i file (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  // Only after a file has been chosen, so cancelling the dialog does not interrupt what is
  // playing.
  StopPlayback();
  std::string error;
  if (!folder_.KeepPrevious(k, error) || !folder_.Import(k, Bytes(chosen), Preparation(), error)) {
    ShowError(QTr("Impossibile importare il file: ") + QString::fromStdString(error));
  } else {
    if (PackOpen()) pack_.MarkReplaced(k);
    // Cleared only on success: after a failed import the earlier take is still there, and its
    // notes still apply.
    folder_.SetTakeNotes(k, {});
  }
  // Also reached after a failure, so the row shows what is really on disk.
  TakeDone(k);
}
