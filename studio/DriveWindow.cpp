// The test drive window: the route's sound through Qt Multimedia, followed
// sentence by sentence, and its report.
#include "DriveWindow.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCloseEvent>
#include <QStyle>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <sstream>

#include "QtText.h"

namespace {

// Plays a test route built from one voice and shows where it has got to. Open loads a voice and
// passes it to OpenVoice, which plans the sentences, renders them into sound_ and has Lay write
// the report. Play feeds those samples to an audio sink, a timer has Follow turn the time played
// into a sentence, and OnState watches for the end or an error. Playback ends through Stop, and a
// sink_ that is not null is what counts as playing.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

DriveWindow::DriveWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QTr("Prova su strada"));
  auto* layout = new QVBoxLayout(this);
  Summary = new QLabel(this);
  Summary->setWordWrap(true);
  Words = new QLabel(this);
  Words->setWordWrap(true);
  Words->setAlignment(Qt::AlignCenter);
  Words->setMinimumHeight(64);
  QFont big = Words->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  Words->setFont(big);
  auto* buttons = new QHBoxLayout;
  PlayButton = new QPushButton(QTr("Ascolta"), this);
  StopButton = new QPushButton(QTr("Ferma (Esc)"), this);
  buttons->addWidget(PlayButton);
  buttons->addWidget(StopButton);
  buttons->addStretch();
  Problems = new QListWidget(this);
  layout->addWidget(Summary);
  layout->addWidget(Words);
  layout->addLayout(buttons);
  layout->addWidget(new QLabel(QTr("Giunture da correggere (scegline una per il suo prompt):"), this));
  layout->addWidget(Problems, 1);
  resize(640, 420);

  connect(PlayButton, &QPushButton::clicked, this, &DriveWindow::Play);
  connect(StopButton, &QPushButton::clicked, this, &DriveWindow::Stop);
  // A row is chosen by Enter or a double click, and by a single click too;
  // a style that activates rows on a single click tells it once.
  const auto choose = [this](QListWidgetItem* item) {
    if (item) emit PromptChosen(item->data(Qt::UserRole).toInt());
  };
  connect(Problems, &QListWidget::itemActivated, this, choose);
  if (!Problems->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, Problems))
    connect(Problems, &QListWidget::itemClicked, this, choose);
  follow_.setInterval(50);
  connect(&follow_, &QTimer::timeout, this, &DriveWindow::Follow);
  Lay();
}

// The child widgets that Stop touches still exist here; QWidget's own destructor deletes them
// later.
DriveWindow::~DriveWindow() { Stop(); }

// Loads into a local voice, so a failed opening leaves the present voice, report and playback as
// they were.
bool DriveWindow::Open(const VoiceSource& source, const QString& workFolder, QString& error) {
  VoiceSound voice;
  std::string why;
  if (!voice.Load(source, {}, workFolder.toStdString(), why)) {
    error = why.empty() ? QTr("Lettura della voce interrotta") : Q(why);
    return false;
  }
  if (voice.Rate() <= 0) {
    error = QTr("La voce %1 non ha nessun prompt leggibile").arg(Q(source.label));
    return false;
  }
  OpenVoice(std::move(voice), Q(source.label));
  return true;
}

// Stops first, because Follow reads plan_ and voice_ while a sink plays. The plan must be made
// from the voice already in place, and the samples from both.
void DriveWindow::OpenVoice(VoiceSound voice, const QString& label) {
  Stop();
  voice_ = std::move(voice);
  label_ = label;
  plan_ = PlanRoute(voice_, DriveSentences());
  std::ostringstream samples;
  WriteRouteSamples(samples, voice_, plan_);
  const std::string bytes = samples.str();
  sound_ = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  Lay();
}

// 480000 frames at 16000 Hz are 30 seconds.
double DriveWindow::RouteSeconds() const {
  return voice_.Rate() > 0 ? static_cast<double>(plan_.frames) / voice_.Rate() : 0;
}

void DriveWindow::Lay() {
  Problems->clear();
  if (!voice_.Rate()) {
    Summary->setText(QTr("Nessuna voce aperta."));
    Words->clear();
    PlayButton->setEnabled(false);
    StopButton->setEnabled(false);
    return;
  }
  QString text = QTr("%1: %2 frasi, %3 giunture, %4 con problemi")
                     .arg(label_)
                     .arg(plan_.sentences.size())
                     .arg(plan_.joins)
                     .arg(plan_.problems);
  if (plan_.skipped > 0) {
    QStringList missing;
    for (const RouteSentence& s : plan_.sentences)
      if (s.missing && !missing.contains(Q(PromptName(s.missing)))) missing << Q(PromptName(s.missing));
    text += QTr("; %1 frasi saltate (manca %2)").arg(plan_.skipped).arg(missing.join(", "));
  }
  Summary->setText(text + ".");
  for (size_t i = 0; i < plan_.sentences.size(); ++i)
    for (const Join& j : plan_.sentences[i].joins) {
      if (!j.Problem()) continue;
      auto* item = new QListWidgetItem(QTr("Frase %1: %2").arg(i + 1).arg(Q(j.advice)), Problems);
      // The row carries the prompt's position, which the constructor's choose lambda sends out as
      // PromptChosen.
      item->setData(Qt::UserRole, j.blamed);
    }
  PlayButton->setEnabled(plan_.frames > 0);
  StopButton->setEnabled(false);
  ShowSentence(-1);
}

// Starts from the beginning: a route already playing is stopped first, which emits PlaybackEnded.
void DriveWindow::Play() {
  Stop();
  if (plan_.frames <= 0) return;
  QAudioFormat format;
  format.setSampleRate(voice_.Rate());
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  // Not a child of the window: a sink's destructor runs the event loop, which
  // must never happen while the window itself is being destroyed. The
  // buffer goes with the sink, which may still read it on its way out.
  sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format);
  buffer_ = new QBuffer(sink_);
  buffer_->setData(sound_);
  buffer_->open(QIODevice::ReadOnly);
  connect(sink_, &QAudioSink::stateChanged, this, &DriveWindow::OnState);
  sink_->start(buffer_);
  // A sink that fails at once has told its state already, and been stopped.
  if (!sink_ || sink_->error() != QAudio::NoError) {
    Stop();
    // Written after Stop, which puts its own text in Words.
    Words->setText(QTr("Impossibile ascoltare: nessuna uscita audio."));
    return;
  }
  PlayButton->setEnabled(false);
  StopButton->setEnabled(true);
  follow_.start();
  Follow();
}

// An idle sink whose buffer is not at its end has merely run short of data, so playback is not
// ended for it.
void DriveWindow::OnState() {
  if (!sink_) return;
  const QAudio::State state = sink_->state();
  if (state == QAudio::IdleState && buffer_ && buffer_->atEnd()) {
    // What the sound server still holds plays out before the sink goes.
    const double bytesPerSecond = 2.0 * voice_.Rate();
    // With 16-bit mono at 16000 Hz, 32000 bytes a second, a sink buffer of 8000 bytes gives 250
    // ms, plus 100 to spare.
    const int tailMs = static_cast<int>(1000 * sink_->bufferSize() / bytesPerSecond) + 100;
    QPointer<QAudioSink> sink = sink_;
    QTimer::singleShot(tailMs, this, [this, sink] {
      // If playback was stopped or started again meanwhile, sink_ is no longer this sink, and a
      // new one is left alone.
      if (sink && sink == sink_) Stop();
    });
  } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
    Stop();
    Words->setText(QTr("Impossibile ascoltare: nessuna uscita audio."));
  }
}

// May be called whether playing or not; PlaybackEnded goes out only if something was playing.
void DriveWindow::Stop() {
  const bool was = sink_ != nullptr;
  follow_.stop();
  if (sink_) {
    // Disconnected before stop(), whose change of state would otherwise come back through OnState.
    sink_->disconnect(this);
    sink_->stop();
    // Deleted later because OnState can lead here from within the sink's own signal.
    sink_->deleteLater();
    sink_ = nullptr;
  }
  buffer_ = nullptr;
  if (PlayButton) PlayButton->setEnabled(plan_.frames > 0);
  if (StopButton) StopButton->setEnabled(false);
  if (Words) ShowSentence(-1);
  if (was) emit PlaybackEnded();
}

void DriveWindow::Follow() {
  if (!sink_ || voice_.Rate() <= 0) return;
  // Microseconds to frames: 2500000 at 16000 Hz is frame 40000.
  const auto frame = static_cast<int64_t>(sink_->processedUSecs() * voice_.Rate() / 1000000);
  int index = -1;
  // The last sentence already begun wins, which relies on starts that rise with the index; before
  // the first one the index stays -1.
  for (size_t i = 0; i < plan_.sentences.size(); ++i) {
    const RouteSentence& s = plan_.sentences[i];
    if (s.missing) continue;
    // A sentence stays shown through the pause after it.
    if (frame >= s.start) index = static_cast<int>(i);
  }
  ShowSentence(index);
}

void DriveWindow::ShowSentence(int index) {
  // Follow asks twenty times a second, so an unchanged sentence is not written again. -1 passes,
  // as its text depends on Playing().
  if (index == current_ && index >= 0) return;
  current_ = index;
  if (index < 0) {
    Words->setText(Playing() ? QString() : QTr("Premi \"Ascolta\" per partire."));
    return;
  }
  const RouteSentence& s = plan_.sentences[static_cast<size_t>(index)];
  // Words and names go in with one arg call, so a percent sign and digit in the words are not
  // taken for a placeholder.
  Words->setText(QStringLiteral("%1. «%2»\n%3")
                     .arg(index + 1)
                     .arg(Q(SentenceWords(s.sentence, language_)), Q(SentenceNames(s.sentence))));
}

void DriveWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Stop();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Closing a window only hides it by default, and without this the sound would go on.
void DriveWindow::closeEvent(QCloseEvent* event) {
  Stop();
  QWidget::closeEvent(event);
}
