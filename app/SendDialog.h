// The window's "Invia al navigatore..." dialog: a pack, a device and a
// number, the voices already on the device, and the verified copy with its
// progress.
#pragma once

#include <QDialog>
#include <QString>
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
  QSpinBox* NumberBox = nullptr;
  QLabel* NumberNote = nullptr;       // whether the number is free or whose it is
  QListWidget* VoicesList = nullptr;  // the voices on the device, by number
  QLabel* StepLabel = nullptr;
  QProgressBar* Bar = nullptr;
  QPushButton* SendButton = nullptr;  // "Invia"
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
  // Reads the voices of the chosen device again.
  void RefreshVoices();
  // What "Invia" does.
  void Send();

 private:
  void DeviceChosen(int index);
  void ShowNumberUse();
  void SetWorking(bool working);

  Messages& msgs_;
  int lastDevice_ = -1;
  QString voicesFolder_;  // of the chosen device, empty when it has none
  std::vector<device::Voice> voices_;
};
