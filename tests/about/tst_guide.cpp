// The user guide as built: read back with pdftotext, it names the 59 prompt
// files of every scheme, every menu caption and the program's messages.
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "PromptTable.h"
#include "VoiceLanguage.h"

namespace {

// The guide's text with all white space removed, so that line breaks inside
// a caption do not matter.
QString GuideText(const QString& pdf = QStringLiteral(PARLANDA_DIST_DIR "/Guida.pdf")) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty()) return {};
  QProcess process;
  // -layout keeps each table row on one line, whatever the reading order.
  process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

QString Squeezed(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

}  // namespace

class TestGuide : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QFile::exists(PARLANDA_DIST_DIR "/Guida.pdf"), "Guida.pdf was not built");
    text_ = GuideText();
    QVERIFY2(!text_.isEmpty(), "pdftotext gave no text");
  }

  // A picture the guide cannot read stops the build of the guide instead of
  // leaving it blank.
  void missingPictureIsRefused() {
    QTemporaryDir dir;
    QFile html(dir.path() + "/guida.html");
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<html><body><p>Testo</p><!--TABELLA-FRASI--><p><img src=\"manca.png\"></p></body></html>");
    html.close();
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(QStringLiteral(PARLANDA_MAKE_GUIDE), {html.fileName(), dir.path() + "/Guida.pdf"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("manca.png"));
    QVERIFY(!QFile::exists(dir.path() + "/Guida.pdf"));
  }

  // Each row of the prompt table: position, Ogg name, WAV name, numbered name.
  void promptTableRows() {
    for (int k = 1; k <= kPromptCount; ++k) {
      const QString row = QString::number(k) + QString::fromStdString(OggName(k) + WavName(k) + NumberedName(k));
      QVERIFY2(text_.contains(row), qPrintable("missing row " + row));
    }
  }

  // The appendix: every other voice language's phrase beside each prompt's name.
  void otherLanguagesPhrases() {
    for (VoiceLanguage language : kVoiceLanguages) {
      if (language == VoiceLanguage::Italian) continue;
      QVERIFY2(text_.contains(Squeezed(QString::fromUtf8(VoiceLanguageName(language).data()))),
               VoiceLanguageName(language).data());
      for (int k = 1; k <= kPromptCount; ++k) {
        const std::string ogg = OggName(k);
        const QString row = QString::number(k) + QString::fromStdString(ogg.substr(0, ogg.rfind('.'))) + "«" +
                            Squeezed(QString::fromStdString(PromptPhrase(language, k))) + "»";
        QVERIFY2(text_.contains(row), qPrintable("missing row " + row));
      }
    }
  }

  void captionsAndMessages_data() {
    QTest::addColumn<QString>("text");
    const char* const texts[] = {
        // menus and their items
        "File", "Converti Voce per TomTomGo/Navigator", "Converti Voce per TomTom Mobile",
        "Estrai audio (ogg) dal *.chk", "Estrai audio (wav) dal *.chk", "Uscita", "Guida", "About",
        "Il menu ? contiene",
        // window and dialogs
        "Parlanda v 1.00", "Creazione Voce", "Nome Voce:", "Chk Associato:", "Qualità ogg:",
        "TomTomGO/Navigator (22khz)", "TomTom Mobile (16khz)", "Crea Voce (*.chk - *.vif)",
        "File Audio Wav (*.wav)", "File Voce TomTom (*.chk)", "Fai Click su Salva",
        "Home page", "Riporta Errori", "System Info",
        // messages
        "Nome della voce mancante", "Uno o più dei 59 file wav sono mancanti",
        "Il programma sta eseguendo una operazione, uscire comunque?",
        "Processo completato con successo", "Processo di esportazione terminato", "cancellato1",
        "Creazione Cartella temporanea fallita", "in cartella Temporanea fallita",
        "Errore durante la creazione file ogg", "Errore durante la creazione file",
        "fallita", "Rinominazione file", "Errore eliminazione file temporanei",
        "Errore durante la conversione del file", "Errore durante la creazione del file data",
        "Errore durante eliminazione dei file temporanei", "Errore durante lo spostamento del file",
        "Errore durante la copia", "Errore Spostamento File ogg", "Errore Spostamento File wav",
        "Impossibile avviare", "Impossibile aprire il file", "Impossibile creare il file",
        // where the pack goes, and sending it there
        "voices", "Invia al navigatore...", "Altra cartella...", "Voce inviata",
        "Spazio insufficiente sul navigatore", "riletto dal navigatore è diverso da quanto scritto",
    };
    for (const char* text : texts) QTest::newRow(text) << QString::fromUtf8(text);
  }
  void captionsAndMessages() {
    QFETCH(QString, text);
    QVERIFY2(text_.contains(Squeezed(text)), qPrintable("missing: " + text));
  }

  // The English twin: the same tables, its own prompt table in English
  // (metres), the appendix with every other language, Italian among them, and
  // the English captions.
  void englishGuide() {
    const QString english = GuideText(QStringLiteral(PARLANDA_DIST_DIR "/Guide.pdf"));
    QVERIFY2(!english.isEmpty(), "Guide.pdf was not built or gave no text");
    for (int k = 1; k <= kPromptCount; ++k) {
      const QString row = QString::number(k) + QString::fromStdString(OggName(k) + WavName(k) + NumberedName(k)) +
                          "«" + Squeezed(QString::fromStdString(PromptPhrase(VoiceLanguage::EnglishMetres, k))) + "»";
      QVERIFY2(english.contains(row), qPrintable("missing row " + row));
      const std::string ogg = OggName(k);
      const QString italian = QString::number(k) + QString::fromStdString(ogg.substr(0, ogg.rfind('.'))) + "«" +
                              Squeezed(QString::fromStdString(PromptPhrase(VoiceLanguage::Italian, k))) + "»";
      QVERIFY2(english.contains(italian), qPrintable("missing row " + italian));
    }
    for (const char* text : {"User guide", "Voice Creation", "Voice Name:", "Create Voice (*.chk - *.vif)",
                             "Send to navigator...", "Process completed successfully", "Italiano (it)",
                             "What it says"})
      QVERIFY2(english.contains(Squeezed(QString::fromUtf8(text))), text);
    QVERIFY(!english.contains(Squeezed(QStringLiteral("Che cosa deve dire"))));
  }

 private:
  QString text_;
};

QTEST_GUILESS_MAIN(TestGuide)
#include "tst_guide.moc"
