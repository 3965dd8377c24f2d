// The main window: its controls and menu, the lock, the close rule, and the
// Exit, Guide and About items.
#include "Form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <exception>

#include "Catalogue.h"
#include "DesktopServices.h"
#include "EventLoopHost.h"
#include "QtText.h"
#include "StudioWindow.h"
#include "SystemReason.h"
#include "TUpDown.h"
#include "UnitAbout.h"
#include "Workspace.h"

bool Busy = false;

namespace {

// The window's font: 11 pixels high like the classic 8 point dialog font,
// narrow enough that every caption fits its control at the fixed sizes.
constexpr int kFontPixels = 11;
constexpr int kTitlePixels = 13;
constexpr int kListLineHeight = 13;

QFont WindowFont() {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(kFontPixels);
  return font;
}

// Progress lines are 13 pixels high whatever the font asks for.
class FixedLineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The view stretches every line to its own width and the text is elided to
  // fit, so no line needs measuring: the view asks for a size on every change.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, kListLineHeight};
  }

  // The list is repainted after nearly every tool run; laying out the same
  // lines again each time would cost most of the program's own CPU time, so
  // each line's laid-out text is kept and only drawn.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QStaticText& line = LaidOut(text, opt.font, area.width());
    const QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(area);
    painter->drawStaticText(
        QPointF(area.left(), area.top() + (area.height() - line.size().height()) / 2), line);
    painter->restore();
  }

 private:
  static constexpr int kTextMargin = 2;
  static constexpr int kCacheLimit = 512;

  // `text` elided to `width` and laid out in `font`.
  const QStaticText& LaidOut(const QString& text, const QFont& font, int width) const {
    const QString key = QString::number(width) + QLatin1Char('|') + text;
    auto it = cache_.find(key);
    if (it != cache_.end()) return *it;
    if (cache_.size() >= kCacheLimit) cache_.clear();
    QStaticText line(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return *cache_.insert(key, line);
  }

  mutable QHash<QString, QStaticText> cache_;
};

template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width,
                  int height) {
  auto* label = Place(new QLabel(text, parent), left, top, width, height);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLineEdit* MakeSpinEdit(QWidget* parent, int left, int top, int width) {
  auto* edit = Place(new QLineEdit(parent), left, top, width, 21);
  edit->setReadOnly(true);
  return edit;
}

TUpDown* MakeUpDown(QWidget* parent, int left, int top, QLineEdit* associate, int min, int max,
                    int position) {
  auto* upDown = Place(new TUpDown(parent), left, top, 16, 21);
  upDown->SetRange(min, max);
  upDown->SetPosition(position);
  upDown->SetAssociate(associate);
  return upDown;
}

}  // namespace

TForm1::TForm1(EventLoopHost* host, QWidget* parent)
    : QMainWindow(parent), host_(host), progress_(nullptr), boxes_(this), msgs_(&boxes_) {
  setWindowTitle(QStringLiteral("Parlanda v 1.00"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont());
  // The program's picture, shared with the About box, is the window's icon.
  Q_INIT_RESOURCE(about);
  setWindowIcon(QIcon(QString::fromLatin1(kProgramPicture)));
  BuildControls();
  BuildMenu();
  // The client area keeps its size; the window around it cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  move(392, 177);

  progress_ = ListBoxProgress(ListBox1);
  boxes_.SetQuitSource(host_);
  OD.QuitSource = host_;
  SD1.QuitSource = host_;
  OD.Filter = QTr("File Voce TomTom (*.chk)|*.chk");
  SD1.FileName = QTr("Fai Click su Salva");
  // The start-up purge already runs the command interpreter: a start that
  // fails there is shown like any other.
  if (host_) host_->SetMessages(&startFailures_);

  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(231, 402);
  // The client area in the button-face colour.
  QPalette face = client->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  client->setPalette(face);
  client->setAutoFillBackground(true);
  setCentralWidget(client);

  Label1 = MakeLabel(client, QTr("Creazione Voce"), 8, 8, 111, 16);
  QFont title = Label1->font();
  title.setPixelSize(kTitlePixels);
  Label1->setFont(title);
  Label5 = MakeLabel(client, QTr("Nome Voce:"), 8, 36, 70, 13);
  Label3 = MakeLabel(client, QTr("Chk Associato:"), 8, 60, 86, 13);
  Label4 = MakeLabel(client, QTr("Qualità ogg:"), 8, 84, 70, 13);

  Edit1 = Place(new QLineEdit(client), 96, 32, 89, 21);
  Edit2 = MakeSpinEdit(client, 96, 56, 33);
  UpDown2 = MakeUpDown(client, 129, 56, Edit2, 61, 200, 61);
  Edit3 = MakeSpinEdit(client, 96, 80, 25);
  UpDown1 = MakeUpDown(client, 121, 80, Edit3, 1, 10, 3);

  RadioButton1 = Place(new QRadioButton(QStringLiteral("TomTomGO/Navigator (22khz)"), client), 8,
                       112, 169, 17);
  RadioButton2 =
      Place(new QRadioButton(QStringLiteral("TomTom Mobile (16khz)"), client), 8, 128, 137, 17);
  RadioButton2->setChecked(true);

  Button1 = Place(new QPushButton(QTr("Crea Voce (*.chk - *.vif)"), client), 8, 160,
                  217, 41);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });

  ListBox1 = Place(new QListWidget(client), 8, 208, 217, 185);
  ListBox1->setSortingEnabled(false);
  ListBox1->setUniformItemSizes(true);
  ListBox1->setItemDelegate(new FixedLineDelegate(ListBox1));

  QWidget* tabOrder[] = {Edit1, Edit2, RadioButton1, RadioButton2, Button1,
                         ListBox1, Edit3, UpDown1, UpDown2};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i)
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::BuildMenu() {
  auto item = [this](QMenu* menu, const QString& caption, void (TForm1::*handler)()) {
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    return action;
  };
  File1 = menuBar()->addMenu(QStringLiteral("File"));
  converti1 = item(File1, QTr("Converti Voce per TomTomGo/Navigator"),
                   &TForm1::converti1Click);
  ConvertiVoceperTomTommobile1 = item(File1, QTr("Converti Voce per TomTom Mobile"),
                                      &TForm1::ConvertiVoceperTomTommobile1Click);
  Estraiaudiowavdalchk1 = item(File1, QTr("Estrai audio (ogg) dal *.chk"),
                               &TForm1::Estraiaudiowavdalchk1Click);
  ModificaVoce1 =
      item(File1, QTr("Estrai audio (wav) dal *.chk"), &TForm1::ModificaVoce1Click);
  RegistraVoce1 = item(File1, QTr("Registra voce..."), &TForm1::RegistraVoce1Click);
  ProvaSuStrada1 = item(File1, QTr("Prova su strada..."), &TForm1::ProvaSuStrada1Click);
  InviaNavigatore1 =
      item(File1, QTr("Invia al navigatore..."), &TForm1::InviaNavigatore1Click);
  Uscita1 = item(File1, QTr("Uscita"), &TForm1::Uscita1Click);
  N1 = menuBar()->addMenu(QStringLiteral("?"));
  info1 = item(N1, QTr("Guida"), &TForm1::info1Click);
  About1 = item(N1, QStringLiteral("About"), &TForm1::About1Click);
}

void TForm1::FormCreate() {
  Busy = false;
  // Whatever an earlier run left in the scratch folder goes before the window
  // shows; the outcome is not reported. A Temp that is a link (or a file)
  // goes as itself first, so that the purge never empties the folder it names.
  DropScratchUnlessFolder();
  PurgeFolder(ScratchFolder());
  // The prompt table is a constant and needs no filling.
}

void TForm1::LockControls() {
  Busy = true;
  File1->menuAction()->setEnabled(false);
  Edit1->setEnabled(false);
  Edit2->setEnabled(false);
  UpDown2->setEnabled(false);
  Edit3->setEnabled(false);
  UpDown1->setEnabled(false);
  RadioButton1->setEnabled(false);
  RadioButton2->setEnabled(false);
  Button1->setEnabled(false);
}

void TForm1::UnlockControls() {
  Busy = false;
  File1->menuAction()->setEnabled(true);
  Edit1->setEnabled(true);
  Edit2->setEnabled(true);
  UpDown2->setEnabled(true);
  Edit3->setEnabled(true);
  UpDown1->setEnabled(true);
  RadioButton1->setEnabled(true);
  RadioButton2->setEnabled(true);
  Button1->setEnabled(true);
}

bool TForm1::FormCloseQuery() {
  if (!Busy) return true;
  return Msgs().MessageDlg(Tr("Il programma sta eseguendo una operazione, uscire comunque?"),
                           TMsgDlgType::mtConfirmation,
                           TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  bool allowed = false;
  Guarded([&] { allowed = FormCloseQuery(); });
  if (!allowed) {
    event->ignore();
    return;
  }
  // The studio closes first: it may hold replaced prompts of a pack not yet
  // saved, and asks before it drops them.
  if (studio_ && studio_->isVisible() && !studio_->close()) {
    event->ignore();
    return;
  }
  closing_ = true;
  if (host_) host_->RequestQuit();
  event->accept();
}

void TForm1::SetMessages(Messages* msgs) { msgs_ = msgs ? msgs : &boxes_; }

void TForm1::StartFailureBoxes::ShowMessage(const std::string& text) {
  form_.Msgs().MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

TModalResult TForm1::StartFailureBoxes::MessageDlg(const std::string& text, TMsgDlgType type,
                                                   TMsgDlgButtons buttons) {
  return form_.Msgs().MessageDlg(text, type, buttons);
}

void TForm1::Uscita1Click() { close(); }

void TForm1::info1Click() {
  // The guide in the interface's language; the Italian one where there is no other.
  std::string guide = AppFolder() + "Guida.pdf";
  if (CurrentUiLanguage() == UiLanguage::English && FileExists(AppFolder() + "Guide.pdf"))
    guide = AppFolder() + "Guide.pdf";
  Desktop().OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(guide))));
}

void TForm1::About1Click() {
  if (AboutBox) AboutBox->exec();
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowUnhandledError(ErrorText(error));
  } catch (...) {
    ShowUnhandledError(Tr("Errore sconosciuto"));
  }
}
