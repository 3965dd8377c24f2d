// The studio's "Crea voce..." dialog.
#include "CreateVoiceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "StudioText.h"
#include "QtText.h"

namespace {

// The stages' lines shown on the dialog: the line under the bar, the bar at
// the counter that ends the line ("Codifica file 12" is 12 of 59).
class BarProgress final : public ProgressList {
 public:
  BarProgress(QProgressBar* bar, QLabel* line) : bar_(bar), line_(line) {}
  void Add(const std::string& text) override { Show(text); }
  void ReplaceLast(const std::string& text) override { Show(text); }
  // Paints at once, without waiting for the event loop to come round.
  void Refresh() override { bar_->repaint(); }
  void Clear() override { bar_->setValue(0); }

 private:
  // The pattern takes the last run of digits in the line, since only non-digits may follow it:
  // "File 3 di 12" gives 12. A line without a number puts the bar back to 0, and a larger number
  // is capped because QProgressBar ignores values beyond its range.
  void Show(const std::string& text) {
    const QString line = QString::fromStdString(text);
    line_->setText(line);
    const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("(\\d+)\\D*$")).match(line);
    bar_->setValue(number.hasMatch() ? std::min(number.captured(1).toInt(), bar_->maximum()) : 0);
  }
  QProgressBar* bar_;
  QLabel* line_;
};

}  // namespace

CreateVoiceDialog::CreateVoiceDialog(const QString& folder, const PrepareOptions& prepare, QWidget* parent)
    : QDialog(parent), folder_(folder), prepare_(prepare) {
  setWindowTitle(QTr("Crea voce"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  VoiceEdit = new QLineEdit(this);
  LabelEdit = new QLineEdit(this);
  LabelEdit->setPlaceholderText(QTr("come il nome della voce"));
  // The placeholder mirrors the voice's name but is not text: left empty, the field still gives an
  // empty menuLabel in Request.
  connect(VoiceEdit, &QLineEdit::textChanged, LabelEdit, [this](const QString& text) {
    LabelEdit->setPlaceholderText(text.isEmpty() ? QTr("come il nome della voce") : text);
  });
  NumberBox = new QSpinBox(this);
  NumberBox->setRange(0, 999);
  NumberBox->setValue(DefaultVoiceNumber());
  FamilyBox = new QComboBox(this);
  // The item's data, not its caption, is the sample rate that Request passes on.
  FamilyBox->addItem(QStringLiteral("TomTom Mobile (16000 Hz)"), QStringLiteral("16000"));
  FamilyBox->addItem(QStringLiteral("TomTom GO (22000 Hz)"), QStringLiteral("22000"));
  DestinationEdit = new QLineEdit(this);
  // Make stores this folder; the home folder stands in until it has.
  DestinationEdit->setText(StudioSettings().value(QStringLiteral("destination"), QDir::homePath()).toString());
  BrowseButton = new QPushButton(QTr("Sfoglia..."), this);
  connect(BrowseButton, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(this, QTr("Cartella della voce"),
                                                             DestinationEdit->text(),
                                                             QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty()) DestinationEdit->setText(chosen);
  });
  auto* destination = new QHBoxLayout;
  destination->addWidget(DestinationEdit, 1);
  destination->addWidget(BrowseButton);
  form->addRow(QTr("Nome della &voce:"), VoiceEdit);
  form->addRow(QTr("Nome nel &menu del navigatore:"), LabelEdit);
  form->addRow(QTr("&Numero:"), NumberBox);
  form->addRow(QTr("&Navigatore:"), FamilyBox);
  form->addRow(QTr("&Cartella:"), destination);
  layout->addLayout(form);
  if (prepare_.trim || prepare_.normalize)
    layout->addWidget(new QLabel(QTr("Le registrazioni saranno rifilate e uniformate."), this));
  Progress = new QProgressBar(this);
  Progress->setRange(0, kPromptCount);
  Progress->setValue(0);
  layout->addWidget(Progress);
  ResultLabel = new QLabel(this);
  // Paths and error texts are shown as they are, never taken for markup.
  ResultLabel->setTextFormat(Qt::PlainText);
  ResultLabel->setWordWrap(true);
  layout->addWidget(ResultLabel);
  auto* buttons = new QDialogButtonBox(this);
  CreateButton = buttons->addButton(QTr("C&rea"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QTr("C&hiudi"), QDialogButtonBox::RejectRole);
  CreateButton->setDefault(true);
  // Make runs without accept(), so the dialog stays open for its result or another try.
  connect(CreateButton, &QPushButton::clicked, this, [this] { Make(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The default asks on screen, with No as the button Enter presses. Make calls whatever function
  // is set here, so it must not be left empty.
  ConfirmOverwrite = [this](const QString& path) {
    return QMessageBox::question(this, windowTitle(), QTr("%1 esiste già. Sostituirla?").arg(path),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
}

// Reads the widgets afresh at each call and checks nothing; Make does the checks. Spaces around
// the two names are dropped.
VoiceRequest CreateVoiceDialog::Request() const {
  VoiceRequest request;
  request.recordings = Bytes(folder_);
  request.voice = VoiceEdit->text().trimmed().toStdString();
  request.menuLabel = LabelEdit->text().trimmed().toStdString();
  request.chkNumber = std::to_string(NumberBox->value());
  request.sampleRate = FamilyBox->currentData().toString().toStdString();
  request.destination = Bytes(QDir::cleanPath(DestinationEdit->text()));
  request.prepare = prepare_;
  return request;
}

// Refuses in this order: no name, no such folder, no leave to overwrite; the destination is stored
// and the work begun after all three pass. MakeVoice then runs within this call, its progress
// lines sharing ResultLabel with the final result.
bool CreateVoiceDialog::Make() {
  const VoiceRequest request = Request();
  if (request.voice.empty()) {
    ResultLabel->setText(QTr("Scrivi il nome della voce."));
    VoiceEdit->setFocus();
    return false;
  }
  if (!QFileInfo(Path(request.destination)).isDir()) {
    ResultLabel->setText(QTr("La cartella non esiste: ") + Path(request.destination));
    DestinationEdit->setFocus();
    return false;
  }
  const QString pack = Path(VoicePackPath(request));
  // Either of the two files is enough to ask, and the question names the pack alone.
  if ((QFileInfo::exists(pack) || QFileInfo::exists(Path(VoiceVifPath(request)))) && !ConfirmOverwrite(pack))
    return false;
  // Stored before the work, so the folder is remembered even when making the voice fails.
  StudioSettings().setValue(QStringLiteral("destination"), Path(request.destination));
  BarProgress progress(Progress, ResultLabel);
  std::string error;
  // Keeps a second click from starting another Make should events be handled during the work.
  setEnabled(false);
  const bool made = MakeVoice(request, progress, error);
  setEnabled(true);
  if (!made) {
    Progress->setValue(0);
    ResultLabel->setText(QTr("Impossibile creare la voce: ") + QString::fromStdString(error));
    return false;
  }
  // Set only on success: after a failure MadePack still gives the pack made before.
  made_ = pack;
  Progress->setValue(Progress->maximum());
  ResultLabel->setText(QTr("Voce creata: ") + pack);
  return true;
}
