// The About box.
#include "UnitAbout.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <qdrawutil.h>

#include "DesktopServices.h"
#include "QtText.h"

int ScrollStep = 0;

namespace {

QDate g_today;  // invalid: the system clock

// The dialog's font. The captions of the window's table fit their labels in
// DejaVu Sans at 9 pixels, bold ones included.
QFont DialogFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(9);
  return font;
}

// A panel with a lowered outer bevel and a raised inner bevel, one pixel each.
class BevelPanel final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // Replaces QFrame's own painting, so frame shape settings have no effect here. The inner bevel
  // is inset by one pixel per side: 271 by 143 inside a 273 by 145 panel.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), /*sunken=*/true, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
  }
};

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps QLabel from interpreting a translated caption as markup.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(left, top, width, height);
  return label;
}

}  // namespace

// Pads day and month with zeros: 5 March 2007 gives 05/03/2007.
QString FormatToday(const QDate& date) {
  return QStringLiteral("%1/%2/%3")
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.year());
}

QString FormatToday() { return FormatToday(g_today.isValid() ? g_today : QDate::currentDate()); }

void SetToday(const QDate& date) { g_today = date; }

QString MarqueeWindow(int step) {
  const QString pad(kCreditLength, QLatin1Char(' '));
  // A translation of another length still scrolls in the same cycle.
  const QString credit = QTr(kCreditLine).leftJustified(kCreditLength, QLatin1Char(' '), true);
  // 27 blanks, 27 credit characters and 27 blanks make 81. Step 1 shows 26 blanks and the first
  // letter, step 27 the whole credit, and step 54 only blanks.
  const QString padded = pad + credit + pad;
  return padded.mid(step, kCreditLength);
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  // The picture lives in this library; make sure it is linked and registered.
  Q_INIT_RESOURCE(about);

  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFont(DialogFont());
  setFixedSize(288, 192);

  Panel1 = new BevelPanel(this);
  Panel1->setGeometry(8, 8, 273, 145);

  ProgramIcon = new QLabel(Panel1);
  ProgramIcon->setGeometry(8, 8, 65, 57);
  ProgramIcon->setPixmap(QPixmap(QString::fromLatin1(kProgramPicture)));
  // Stretches the picture to the label's 65 by 57 without keeping its proportions.
  ProgramIcon->setScaledContents(true);

  ProductName = MakeLabel(Panel1, QTr("Nome Prodotto: Parlanda"), 80, 16, 186, 13);
  Version = MakeLabel(Panel1, QTr("Data di Rilascio: 12/04/2007"), 80, 32, 138, 13);

  Copyright = MakeLabel(Panel1, QStringLiteral("  "), 128, 120, 6, 13);

  Comments = MakeLabel(Panel1, QString(), 8, 80, 200, 13);
  Comments->setWordWrap(true);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(112, 156, 81, 29);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  QFont linkFont = font();
  linkFont.setBold(true);
  Label1 = MakeLabel(Panel1, QStringLiteral("Home page"), 8, 104, 65, 13);
  Label2 = MakeLabel(Panel1, QTr("Riporta Errori"), 8, 120, 76, 13);
  for (QLabel* link : {Label1, Label2}) {
    link->setFont(linkFont);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }

  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, &TAboutBox::Timer1Timer);
  Timer1->start();

  Button1 = new QPushButton(QStringLiteral("System Info"), this);
  Button1->setGeometry(200, 156, 82, 29);
  Button1->setAutoDefault(true);
  // Closing is done here and not in Button1Click, so calling that method directly leaves the box
  // open.
  connect(Button1, &QPushButton::clicked, this, [this] {
    Button1Click();
    accept();
  });

  Label3 = MakeLabel(Panel1, QTr("Versione: 1.00"), 80, 48, 68, 13);
}

void TAboutBox::FormActivate() {
  ScrollStep = 0;
  setWindowTitle(QStringLiteral("About") + QString(33, QLatin1Char(' ')) + FormatToday());
  // Starting a running timer restarts its interval, so the first step comes a full 200 ms after
  // the opening.
  Timer1->start();
}

void TAboutBox::Timer1Timer() {
  ++ScrollStep;
  const QString window = MarqueeWindow(ScrollStep);
  // The wrap follows the text lookup, so step 54 is still shown and the next tick shows step 1;
  // step 0, equally blank, is never displayed by a tick.
  if (ScrollStep == kMarqueeCycle) ScrollStep = 0;
  Copyright->setText(window);
  // The label was created 6 pixels wide for two blanks, so it must grow with the text or the
  // credit would be clipped.
  Copyright->resize(Copyright->sizeHint().width(), Copyright->height());
}

void TAboutBox::Label1Click() { Desktop().OpenUrl(QUrl(QString::fromLatin1(kHomePage))); }

void TAboutBox::Label2Click() {
  Desktop().OpenUrl(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kErrorMail) +
                         QString::fromLatin1(kErrorSubject)));
}

void TAboutBox::Button1Click() { Desktop().StartSystemInfo(); }

void TAboutBox::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window; they neither move the box nor restart the marquee.
  if (!event->spontaneous()) {
    // Centred on the screen that holds the main window (or the primary one).
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
    FormActivate();
  }
  QDialog::showEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == Label1 || watched == Label2)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* label = static_cast<QLabel*>(watched);
    // A label that took the press also receives the release when the pointer has left it, so
    // dragging off the link before letting go cancels the click.
    if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
      if (watched == Label1)
        Label1Click();
      else
        Label2Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
