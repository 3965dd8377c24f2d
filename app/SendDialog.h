// The window's "Invia al navigatore..." dialog: a pack, a device and a
// number, the voices already on the device, and the verified copy with its
// progress. The copy, its flush and its read-back run on a thread of their
// own, so the window answers meanwhile; "Ferma" (or the quit request) stops
// them, leaving the device as it was.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "Device.h"

#include "Form1.h"
#include "UiSeams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

class TSendDialog final : public QDialog {
  Q_OBJECT
 public:
  // Boxes go through `msgs`, the window's messages.
  TSendDialog(Messages& msgs, QWidget* parent = nullptr);

  QLineEdit* PackEdit = nullptr;
  QPushButton* PackButton = nullptr;  // "Sfoglia..."
  QComboBox* DeviceBox = nullptr;     // the connected devices, then "Altra cartella..."
  QPushButton* RefreshButton = nullptr;  // "Aggiorna": the connected devices looked for again
  QLabel* DeviceNote = nullptr;       // says so when no device is connected
  QSpinBox* NumberBox = nullptr;
  QLabel* NumberNote = nullptr;       // whether the number is free or whose it is
  QListWidget* VoicesList = nullptr;  // the voices on the device, by number
  QLabel* StepLabel = nullptr;
  QProgressBar* Bar = nullptr;
  QPushButton* SendButton = nullptr;  // "Invia"
  QPushButton* StopButton = nullptr;  // "Ferma", while a send runs
  QPushButton* CloseButton = nullptr;

  // The open dialog for the pack.
  TFileDialog PackDialog{TFileDialog::Kind::Open};
  // Tests answer "Altra cartella..." here: the chosen folder, empty for a cancel.
  std::function<QString()> ChooseFolderHook;

  // Takes `pack` as the pack to send, its own number as the number.
  void SetPack(const QString& pack);
  // Selects `folder` among the devices, adding it when it is not listed.
  void SetDevice(const QString& folder);
  // The device folder chosen; empty when none.
  QString Device() const;
  // Lists the connected devices again (the folder chosen stays chosen).
  void RefreshDevices();
  // Reads the voices of the chosen device again.
  void RefreshVoices();
  // What "Invia" does.
  void Send();
  // True while a send runs.
  bool Working() const { return working_; }

 protected:
  // While a send runs, closing the dialog asks it to stop instead.
  void reject() override;

 private:
  void DeviceChosen(int index);
  void ShowNumberUse();
  void ShowRepair(const device::RepairResult& repair);
  void SetWorking(bool working);

  // Runs the copy of `prepared` on its own thread, the window's events
  // handled meanwhile; returns when it has ended.
  device::SendResult WriteOffThread(device::PreparedSend& prepared);

  Messages& msgs_;
  bool working_ = false;
  std::atomic<bool> stop_{false};
  int lastDevice_ = -1;
  QString voicesFolder_;  // of the chosen device, empty when it has none
  std::vector<device::Voice> voices_;
};
