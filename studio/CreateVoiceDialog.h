// "Crea voce..." of the studio: the voice's name, its name in the device's
// menu, its number, the device family and the destination folder in one
// dialog; the pack is made with a progress bar and the dialog says how it
// went. The studio stays open.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "VoiceMaker.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class CreateVoiceDialog final : public QDialog {
  Q_OBJECT
 public:
  // For the recordings in `folder`, prepared as `prepare` asks.
  CreateVoiceDialog(const QString& folder, const PrepareOptions& prepare, QWidget* parent = nullptr);

  // What the dialog asks for, as filled in.
  VoiceRequest Request() const;
  // Makes the pack; true when it was made. Remembers the destination.
  bool Make();
  // The pack made last (empty until one is).
  const QString& MadePack() const { return made_; }
  // Asked before a pack already at the destination is replaced; tests answer here.
  std::function<bool(const QString& path)> ConfirmOverwrite;

  QLineEdit* VoiceEdit = nullptr;
  QLineEdit* LabelEdit = nullptr;  // "Nome nel menu del navigatore"
  QSpinBox* NumberBox = nullptr;
  QComboBox* FamilyBox = nullptr;
  QLineEdit* DestinationEdit = nullptr;
  QPushButton* BrowseButton = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* ResultLabel = nullptr;
  QPushButton* CreateButton = nullptr;

 private:
  QString folder_;
  PrepareOptions prepare_;
  QString made_;
};
