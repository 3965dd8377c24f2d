// The window, the studio and Qt's own dialogs in the language the locale
// asks for. ctest runs this program once per locale of a table, with
// PARLANDA_TEST_UI naming the language expected ("it" or "en"): every text
// shown is of that language, and none holds a word of the other one.
#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>

#include "Catalogue.h"
#include "DesktopServices.h"
#include "EventLoopHost.h"
#include "Form1.h"
#include "QtText.h"
#include "Runner.h"
#include "StudioText.h"
#include "StudioWindow.h"
#include "UnitAbout.h"
#include "Workspace.h"

namespace {

bool ExpectItalian() { return qgetenv("PARLANDA_TEST_UI") != "en"; }

// Words that give the other language away, matched as whole words without
// regard to case. Words both languages share ("File", "ok", "Loudness",
// "Navigator") are in neither list.
const QStringList kItalianWords = {
    "Registra", "Ascolta", "Elimina", "cartella", "Voce", "frasi", "Nome", "Che", "cosa", "dire",
    "Durata", "Picco", "Stato", "mancante", "Crea", "Converti", "Estrai", "Uscita", "Guida",
    "Salva", "Annulla", "Apri", "Cerca", "Tipo", "Sì", "navigatore", "Microfono", "Lingua",
    "Rifila", "Sostituisci", "Prova", "strada", "di", "con", "problemi"};
const QStringList kEnglishWords = {
    "Record", "Listen", "Delete", "folder", "Voice", "phrases", "Name", "What", "say", "Length",
    "Peak", "State", "missing", "Create", "Convert", "Extract", "Exit", "Guide", "Save", "Cancel",
    "Open", "Look", "Files", "Yes", "Microphone", "language", "Trim", "Replace", "Test", "drive",
    "of", "with", "problems", "the"};

// The texts a person reads on `top` and its children: captions, labels,
// menus, list and table entries, headers and tool tips.
QStringList ShownTexts(QWidget* top) {
  QStringList texts;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets << top;
  for (QWidget* w : widgets) {
    texts << w->windowTitle() << w->toolTip();
    if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
    if (auto* box = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    if (auto* table = qobject_cast<QTableWidget*>(w)) {
      for (int c = 0; c < table->columnCount(); ++c) texts << table->horizontalHeaderItem(c)->text();
      // The columns of the interface's language: states, measures (the
      // phrase column speaks the voice's language, tested on its own).
      for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
          if (c != kPhrase && c != kName) texts << table->item(r, c)->text();
    }
    for (QAction* action : w->actions()) texts << action->text();
  }
  texts.removeAll(QString());
  return texts;
}

// Every text that holds a word of the wrong language, with that word.
QStringList WrongWords(const QStringList& texts) {
  const QStringList& banned = ExpectItalian() ? kEnglishWords : kItalianWords;
  QStringList wrong;
  for (const QString& text : texts) {
    const QString plain = QString(text).remove(QLatin1Char('&'));
    for (const QString& word : banned) {
      const QRegularExpression whole(QStringLiteral("(^|[^\\w])%1($|[^\\w])").arg(QRegularExpression::escape(word)),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::UseUnicodePropertiesOption);
      if (plain.contains(whole)) wrong << QStringLiteral("%1 (%2)").arg(text, word);
    }
  }
  return wrong;
}

// Runs `act` on the next modal widget as soon as one is open.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

}  // namespace

class UiLanguageTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<EventLoopHost> host_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("PULSE_SERVER", (dir_.path() + "/no-sound-server").toLocal8Bit());
    SetAppFolder(dir_.path().toStdString() + "/");
    SetCommandInterpreter(PARLANDA_CMD);
    host_ = std::make_unique<EventLoopHost>();
    SetRunnerHost(host_.get());
    QCOMPARE(CurrentUiLanguage(), ExpectItalian() ? UiLanguage::Italian : UiLanguage::English);
    // What Qt words through the locale follows too.
    QCOMPARE(QLocale().language(), ExpectItalian() ? QLocale::Italian : QLocale::English);
  }
  void cleanupTestCase() {
    SetRunnerHost(nullptr);
    SetCommandInterpreter("");
    SetAppFolder("");
  }

  void mainWindow() {
    TForm1 form(host_.get());
    const bool it = ExpectItalian();
    QCOMPARE(form.Label1->text(), it ? QString("Creazione Voce") : QString("Voice Creation"));
    QCOMPARE(form.Button1->text(), it ? QString("Crea Voce (*.chk - *.vif)") : QString("Create Voice (*.chk - *.vif)"));
    QCOMPARE(form.Uscita1->text(), it ? QString("Uscita") : QString("Exit"));
    QCOMPARE(form.SD1.FileName, it ? QString("Fai Click su Salva") : QString("Click Save"));
    QStringList texts = ShownTexts(&form);
    for (QAction* menu : form.menuBar()->actions())
      for (QAction* item : menu->menu()->actions()) texts << item->text();
    const QStringList wrong = WrongWords(texts);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(" | ")));
  }

  // The Guide menu opens the guide of the interface's language.
  void guideOfTheLanguage() {
    class RecordingDesktop final : public DesktopServices {
     public:
      void OpenUrl(const QUrl& url) override { opened << url; }
      bool StartSystemInfo() override { return false; }
      QList<QUrl> opened;
    } desktop;
    for (const char* guide : {"/Guida.pdf", "/Guide.pdf"}) {
      QFile file(dir_.path() + guide);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SetDesktop(&desktop);
    const auto restore = qScopeGuard([] { SetDesktop(nullptr); });
    TForm1 form(host_.get());
    form.info1->trigger();
    QCOMPARE(desktop.opened,
             QList<QUrl>({QUrl::fromLocalFile(dir_.path() + (ExpectItalian() ? "/Guida.pdf" : "/Guide.pdf"))}));
  }

  void aboutBox() {
    TAboutBox about;
    const QStringList wrong = WrongWords(ShownTexts(&about));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(" | ")));
    QVERIFY(about.ProductName->text().startsWith(ExpectItalian() ? "Nome Prodotto" : "Product Name"));
  }

  // The save dialog's own buttons and labels come from Qt's catalogue.
  void saveDialog() {
    TForm1 form(host_.get());
    QStringList texts;
    QString accept, reject;
    OnNextModal([&](QWidget* modal) {
      texts = ShownTexts(modal);
      if (auto* box = modal->findChild<QDialogButtonBox*>()) {
        accept = box->button(QDialogButtonBox::Save) ? box->button(QDialogButtonBox::Save)->text()
                 : box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)->text()
                                                       : QString();
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) reject = cancel->text();
      }
      modal->close();
    });
    QVERIFY(!form.SD1.Execute(&form));
    QCOMPARE(QString(accept).remove('&'), ExpectItalian() ? QString("Salva") : QString("Save"));
    QCOMPARE(QString(reject).remove('&'), ExpectItalian() ? QString("Annulla") : QString("Cancel"));
    // The kind of a folder in the dialog's list.
    QCOMPARE(QAbstractFileIconProvider().type(QFileInfo(dir_.path())), ExpectItalian() ? QString("Cartella") : QString("Folder"));
    const QStringList wrong = WrongWords(texts);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(" | ")));
  }

  // A question box's buttons: Sì and No, or Yes and No.
  void questionBox() {
    TForm1 form(host_.get());
    QString yes;
    OnNextModal([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* b = box->button(QMessageBox::Yes)) yes = b->text();
        box->button(QMessageBox::No)->click();
      } else {
        modal->close();
      }
    });
    form.Msgs().MessageDlg("?", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo);
    QCOMPARE(yes.remove('&'), ExpectItalian() ? QString("Sì") : QString("Yes"));
  }

  void studio() {
    StudioWindow studio;
    studio.OpenFolder(dir_.path() + "/takes");
    const bool it = ExpectItalian();
    QCOMPARE(studio.RecordButton->text(), it ? QString("Registra") : QString("Record"));
    QCOMPARE(studio.Table->horizontalHeaderItem(kPhrase)->text(), it ? QString("Che cosa dire") : QString("What to say"));
    QCOMPARE(studio.Table->item(0, kState)->text(), it ? QString("mancante") : QString("missing"));
    QCOMPARE(studio.SummaryLabel->text(),
             it ? QString("0 di 59 frasi registrate, 0 con problemi") : QString("0 of 59 phrases recorded, 0 with problems"));
    const QStringList wrong = WrongWords(ShownTexts(&studio));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(" | ")));

    // The states a take can have, and a level without any sound.
    RecordingMeasure startSilent;
    startSilent.leadingSilence = 2;
    const struct {
      Problem problem;
      const char* italian;
      const char* english;
    } states[] = {{Problem::Quiet, "troppo bassa", "quiet"},
                  {Problem::Clipping, "distorta", "clipping"},
                  {Problem::Silence, "silenzio all'inizio", "silence at the start"},
                  {Problem::Unreadable, "illeggibile", "unreadable"}};
    for (const auto& state : states)
      QCOMPARE(QString::fromStdString(ProblemWords(state.problem, startSilent)),
               QString::fromUtf8(it ? state.italian : state.english));
    QCOMPARE(Level(-HUGE_VAL, "LUFS"), it ? QString("nessun suono") : QString("no sound"));
    QCOMPARE(Decimal(1.5, 1), it ? QString("1,5") : QString("1.5"));
  }

  // "Lingua della voce": a new folder starts from the interface's language;
  // the choice gives the phrases and is remembered for its folder only.
  void voiceLanguage() {
    const QString a = dir_.path() + "/voce-a", b = dir_.path() + "/voce-b";
    StudioWindow studio;
    studio.OpenFolder(a);
    const VoiceLanguage start = studio.CurrentVoiceLanguage();
    if (ExpectItalian())
      QCOMPARE(start, VoiceLanguage::Italian);
    else
      QVERIFY(start == VoiceLanguage::EnglishMetres || start == VoiceLanguage::EnglishYards);
    QCOMPARE(studio.VoiceLanguageBox->currentText(), Utf8(VoiceLanguageName(start)));
    QCOMPARE(studio.Table->item(0, kPhrase)->text(), Utf8(PromptPhrase(start, 1)));

    // Chosen as a person does, in the list.
    const int german = studio.VoiceLanguageBox->findText("Deutsch");
    QVERIFY(german >= 0);
    studio.VoiceLanguageBox->setCurrentIndex(german);
    emit studio.VoiceLanguageBox->activated(german);
    QCOMPARE(studio.CurrentVoiceLanguage(), VoiceLanguage::German);
    studio.SelectPrompt(13);
    QCOMPARE(studio.Table->item(12, kPhrase)->text(), Utf8(PromptPhrase(VoiceLanguage::German, 13)));
    QCOMPARE(studio.PhraseLabel->text(), Utf8(PromptPhrase(VoiceLanguage::German, 13)));
    // The interface stays in its own language.
    QCOMPARE(studio.Table->horizontalHeaderItem(kPhrase)->text(), QTr("Che cosa dire"));

    studio.OpenFolder(b);
    QCOMPARE(studio.CurrentVoiceLanguage(), start);
    QCOMPARE(studio.Table->item(12, kPhrase)->text(), Utf8(PromptPhrase(start, 13)));

    // Another window, as after a restart: each folder has its own.
    StudioWindow again;
    again.OpenFolder(a);
    QCOMPARE(again.CurrentVoiceLanguage(), VoiceLanguage::German);
    QCOMPARE(again.VoiceLanguageBox->currentText(), QString("Deutsch"));
    again.OpenFolder(b);
    QCOMPARE(again.CurrentVoiceLanguage(), start);
  }
};

int main(int argc, char** argv) {
  SetUpCatalogue(PARLANDA_DIST_DIR "/");
  TApplication app(argc, argv);
  InstallQtCatalogue(app);
  UiLanguageTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_language.moc"
