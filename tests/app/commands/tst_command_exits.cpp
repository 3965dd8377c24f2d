// Every way out of the create, convert and extract commands, reached with
// fake tools and scripted answers: what each leaves of Busy, the nine locked
// items and the window, which boxes were shown, and what was delivered.
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include "CommandHarness.h"
#include "FakeTools.h"
#include "PackReader.h"

namespace {

// The commands take just the folder from the name chosen in the save dialog, so this text must not
// turn up as a file. The destination checks below would list it if it did.
const char kSaveName[] = "Fai Click su Salva";

// "kind: text" of every box shown, in order.
QStringList Shown(const BoxLog& log) {
  QStringList out;
  for (const BoxLog::Box& b : log.boxes) out << b.kind + ": " + b.text;
  return out;
}

// The stage's message for each prompt file that the assembly deletes.
QStringList Deleted() {
  QStringList out;
  for (int k = 1; k <= kPromptCount; ++k) out << "message: cancellato" + QString::number(k);
  return out;
}

// Compares box lists; an expected entry ending in '*' matches by prefix.
bool SameBoxes(const QStringList& actual, const QStringList& expected) {
  // The lengths must agree first: an extra or a missing box is a mismatch, and the loop may then
  // index both lists with the same i.
  if (actual.size() != expected.size()) return false;
  for (qsizetype i = 0; i < actual.size(); ++i) {
    const QString& e = expected[i];
    // Each branch of the conditional is true on a mismatch. "message: Impossibile avviare*" loses
    // its last character and accepts any text that begins with the rest; an entry without the star
    // must be equal in full.
    if (e.endsWith('*') ? !actual[i].startsWith(e.chopped(1)) : actual[i] != e) return false;
  }
  return true;
}

QStringList ListLines(const TForm1& form) {
  QStringList out;
  for (int i = 0; i < form.ListBox1->count(); ++i) out << form.ListBox1->item(i)->text();
  return out;
}

// Has the same value as WindowState::Abandoned(), but is used for the sample taken while a command
// is at work. A default WindowState has Busy false and an empty item list, so a sample that was
// not taken cannot pass for this one.
const WindowState kRunning{true, QList<bool>(9, false), true};

// Takes its list by value, so the caller's list keeps its order.
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace

// Each test builds its own CommandHarness and a full set of working fakes, spoils one thing,
// triggers the command and then compares state, boxes, dialogs and files. The _data function
// beside a test supplies its rows through Qt Test's naming rule, so the two must be renamed
// together and their columns must match the QFETCH lines in name and type. No state passes from
// one row to the next except the application object.
class CommandExitsTest : public QObject {
  Q_OBJECT

  enum Way {
    // The order matters, because the tests compare ways with <= and >=. Those up to SdCancelled
    // end before a tool is run; those from SplitFails and from EncodeFails mark how far a command
    // got. A new way has to go at the stage where it ends, or these checks will cover the wrong
    // rows.
    EmptyName,
    OdCancelled,
    SdCancelled,
    SetsIncomplete,
    TooManyChannels,
    ScratchNotMade,
    SplitFails,
    DecodeFails,
    DecodesNothing,
    DecoderFails,
    EncodeFails,
    AssemblyFails,
    DeliveryFails,
    Succeeds,
    UnguardedError,
  };

 private slots:
  // Several ways out close the only window, and Qt would by default ask the application to quit at
  // that point, in the middle of the test run.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void createExits_data() {
    // The way travels as an int, hence the int(...) in each row: a value streamed into a row must
    // have the type of its column, and QFETCH asks for that same type.
    QTest::addColumn<int>("way");
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("empty voice name") << int(EmptyName) << WindowState::Idle()
                                      << QStringList{"warning: Nome della voce mancante"};
    QTest::newRow("open dialog cancelled")
        << int(OdCancelled) << WindowState::Idle() << QStringList{};
    QTest::newRow("save dialog cancelled")
        << int(SdCancelled) << WindowState::Idle() << QStringList{};
    // Neither set can be used, yet the box names just the gap in the named one; the absent 59.wav
    // of the numbered set is not reported.
    QTest::newRow("neither set complete")
        << int(SetsIncomplete) << WindowState::Stopped()
        << QStringList{"warning: Uno o più dei 59 file wav sono mancanti\nManca After.wav (meno di 128 byte)"};
    // Refused before anything is staged: the window is usable again.
    QTest::newRow("a recording of six channels")
        << int(TooManyChannels) << WindowState::Idle()
        << QStringList{"warning: Una o più registrazioni hanno più di due canali: una voce si fa da registrazioni "
                       "mono o stereo\nArrive.wav (6 canali)"};
    // Stopped differs from Idle in the nine items alone: Busy is cleared and the window stays
    // open, but the items remain disabled.
    QTest::newRow("scratch folder not made")
        << int(ScratchNotMade) << WindowState::Stopped()
        << QStringList{"message: Creazione Cartella temporanea fallita"};
    // The same failure leaves the window Stopped here and Idle in the convert command, so the two
    // tables cannot share this row.
    QTest::newRow("encoding failed")
        << int(EncodeFails) << WindowState::Stopped()
        << QStringList{"message: Errore durante la conversione del file After.wav"};
    QTest::newRow("assembly failed")
        << int(AssemblyFails) << WindowState::Idle()
        << QStringList{"message: Errore durante la creazione del file data61.chk"};
    // The 59 deletion boxes come first because assembly has already finished; with the failure
    // message that makes 60 boxes. The window closes with its items still disabled.
    QTest::newRow("delivery failed")
        << int(DeliveryFails) << WindowState::EndedLocked()
        << Deleted() + QStringList{"message: Errore durante lo spostamento del file"};
    QTest::newRow("success") << int(Succeeds) << WindowState::EndedUnlocked()
                             << Deleted() +
                                    QStringList{"message: Processo completato con successo"};
    // No box is expected: the error reaches the top-level handler, and Busy stays true with the
    // items disabled.
    QTest::newRow("unguarded error")
        << int(UnguardedError) << WindowState::Abandoned() << QStringList{};
  }

  // Runs one way out of the create command. The set-up would lead to success as it stands, so each
  // case of the switch changes just what its own way needs.
  void createExits() {
    QFETCH(int, way);
    QFETCH(WindowState, state);
    QFETCH(QStringList, boxes);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    // Everything meant for Temp/ has to be put there after this call, since building the window
    // purges that folder.
    TForm1& form = h.Start();
    const QString rec = h.app() + "recordings/";
    const QString dest = h.app() + "dest/";
    QVERIFY(QDir().mkpath(dest));
    // Each recording is 200 bytes long, above the 128 that the command asks for, and holds a text
    // label in place of a WAV header.
    QVERIFY(WriteRecordings(rec, true));
    // An earlier pack of the same number in the destination.
    QVERIFY(h.WriteFile(dest + "data61.chk", "old chk"));
    QVERIFY(h.WriteFile(dest + "data61.vif", "old vif"));
    form.Edit1->setText("Voce di prova");
    // Starts from the wrong filter, so that the later check of odFilter shows that the command
    // sets its own.
    form.OD.Filter = "File Voce TomTom (*.chk)|*.chk";  // as another command left it
    h.AnswerDialogs(rec + "After.wav", dest + kSaveName);

    switch (way) {
      case EmptyName: form.Edit1->clear(); break;
      // A second call replaces both hooks, so the answer that stays the same has to be given
      // again.
      case OdCancelled: h.AnswerDialogs("", dest + kSaveName); break;
      case SdCancelled: h.AnswerDialogs(rec + "After.wav", ""); break;
      case SetsIncomplete:
        // One named recording too short to count, one numbered one missing.
        QVERIFY(WriteRecordings(rec, false));
        // 127 bytes is one below the limit of 128, so the named set counts as incomplete although
        // all its files exist.
        QVERIFY(h.WriteFile(rec + "After.wav", QByteArray(127, 'r')));
        QVERIFY(QFile::remove(rec + "59.wav"));
        break;
      // This one needs a real WAV header, because the channel count is read from it. 4410 frames
      // at 44100 Hz make a tenth of a second.
      case TooManyChannels: QVERIFY(h.WriteFile(rec + "Arrive.wav", MakeWav(44100, 6, 4410))); break;
      // A plain file named Temp occupies the path, so a folder of that name cannot be made.
      case ScratchNotMade: QVERIFY(h.WriteFile(h.app() + "Temp", "a file, not a folder")); break;
      // The fake still runs and writes its log; the failure shows in the .ogg that it does not
      // leave behind.
      case EncodeFails: QVERIFY(tools.Encoder(Fake::WritesNothing)); break;
      case AssemblyFails: QVERIFY(tools.PackTool(Fake::WritesNothing)); break;
      // The create command delivers a .chk and a .vif, so a pack tool that makes the first alone
      // gets through assembly and fails at delivery.
      case DeliveryFails: QVERIFY(tools.PackTool(Fake::ChkOnly)); break;
      // A folder with the name of a recording blocks that name in the scratch folder. Its path is
      // what the error text is checked for below.
      case UnguardedError: QVERIFY(QDir().mkpath(h.scratch() + "After.wav")); break;
    }

    WindowState running;
    // The click returns only when the command has ended, so the state in between is sampled by a
    // zero timer, which fires once the command lets events be handled. With the form as its
    // context, a timer still pending is dropped when the form is destroyed.
    QTimer::singleShot(0, &form, [&] { running = h.State(); });
    form.Button1->click();

    // On a mismatch, prints the boxes that were really shown, one to a line.
    QVERIFY2(SameBoxes(Shown(h.boxes), boxes), qPrintable(Shown(h.boxes).join('\n')));
    QCOMPARE(h.State(), state);
    // The name is checked before any dialog opens, and the open dialog comes before the save
    // dialog, so cancelling the first means the second is not shown.
    QCOMPARE(h.odShown, way == EmptyName ? 0 : 1);
    QCOMPARE(h.sdShown, way == EmptyName || way == OdCancelled ? 0 : 1);
    if (way != EmptyName) QCOMPARE(h.odFilter, QString("File Audio Wav (*.wav)|*.wav"));
    // Compared only for the ways that get as far as the encoder. An earlier end may come before
    // the timer has fired, which would leave the sample at its default.
    if (way >= EncodeFails && way != UnguardedError) QCOMPARE(running, kRunning);
    // The fake encoder writes its log on each run, so the absence of the log proves that it was
    // not started.
    if (way <= SdCancelled) QVERIFY(!QFile::exists(tools.EncoderLog()));

    if (way == UnguardedError) {
      QCOMPARE(h.unhandled.size(), 1);
      QVERIFY2(h.unhandled[0].contains(h.scratch() + "After.wav"), qPrintable(h.unhandled[0]));
    } else {
      QCOMPARE(h.unhandled, QStringList());
    }

    // The destination holds a whole pack, the old one or the new one, and nothing else.
    QCOMPARE(h.Files(dest), (QStringList{"data61.chk", "data61.vif"}));
    if (way == Succeeds) {
      // The fake pack tool writes the number and the name it was given into the .chk, so the
      // content shows both that the old file was replaced and that the arguments arrived.
      QVERIFY(h.ReadFile(dest + "data61.chk").startsWith("pack 61 Voce di prova\n"));
      QCOMPARE(h.ReadFile(dest + "data61.vif"), QByteArray("Voce di prova\r\n61\r\n"));
      QVERIFY(!QFile::exists(h.scratch() + "data61.chk"));
      QVERIFY(!QFile::exists(h.scratch() + "data61.vif"));
    } else {
      // Holds for each way but success. For the failed delivery it means that a new .chk without
      // its .vif must not replace half of the old pack.
      QCOMPARE(h.ReadFile(dest + "data61.chk"), QByteArray("old chk"));
      QCOMPARE(h.ReadFile(dest + "data61.vif"), QByteArray("old vif"));
    }
    // The pack that could not be delivered is kept in the scratch folder and not thrown away.
    if (way == DeliveryFails) QVERIFY(QFile::exists(h.scratch() + "data61.chk"));
  }

  // The settings of the window reach the stages; only the folder of each chosen name counts.
  void createPassesSettings_data() {
    QTest::addColumn<bool>("goNavigator");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("rate");
    QTest::newRow("Mobile as at start") << false << "3"
                                        << "61"
                                        << "Voce"
                                        << "16000";
    QTest::newRow("GO/Navigator, top limits") << true << "10"
                                              << "200"
                                              << "Mia voce"
                                              << "22000";
    // Three blanks count as a name: only an empty text is refused, as the row for the empty name
    // shows.
    QTest::newRow("blanks-only name, lowest quality") << false << "1"
                                                      << "62"
                                                      << "   "
                                                      << "16000";
  }

  // Reads the settings back from the arguments that the fake encoder and pack tool logged, and so
  // covers the whole way from the window through the stages to the command line.
  void createPassesSettings() {
    QFETCH(bool, goNavigator);
    QFETCH(QString, quality);
    QFETCH(QString, number);
    QFETCH(QString, voice);
    QFETCH(QString, rate);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString rec = h.app() + "recordings/";
    const QString dest = h.app() + "dest/";
    QVERIFY(WriteRecordings(rec, true));
    QVERIFY(QDir().mkpath(dest));
    form.Edit1->setText(voice);
    form.Edit2->setText(number);
    form.Edit3->setText(quality);
    (goNavigator ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    // The file picked need not be a recording; the save name is a folder and a name.
    h.AnswerDialogs(rec + "notes.txt", dest + "ignored.chk");

    form.Button1->click();

    QCOMPARE(h.State(), WindowState::EndedUnlocked());
    const QStringList encoded = FakeTools::Log(tools.EncoderLog()).split('\n', Qt::SkipEmptyParts);
    // The encoder runs may end in any order.
    QStringList expected;
    // For After.wav at the starting settings the line is "-q3 --resample 16000 --downmix", the
    // scratch path of After.wav, then " <- named After.wav". The label is the first line of the
    // file the encoder was given, so it shows which recording was copied under that name.
    for (int k = 1; k <= kPromptCount; ++k)
      expected << "-q" + quality + " --resample " + rate + " --downmix " + h.scratch() + QWav(k) +
                      " <- " + RecordingLabel(true, k);
    QCOMPARE(Sorted(encoded), Sorted(expected));
    // The comparison covers the whole log, so the pack tool must have run exactly once. The blank
    // name arrives as one argument: "join 62" is followed by five blanks, three from the name and
    // two separators.
    QCOMPARE(FakeTools::Log(tools.PackToolLog()),
             "join " + number + " " + voice + " data" + number + ".vif\n");
    QCOMPARE(h.Files(dest), (QStringList{"data" + number + ".chk", "data" + number + ".vif"}));
    // After a success nothing may remain in the scratch folder, neither recordings nor encoded
    // prompts nor the batch file's results.
    QCOMPARE(h.Files(h.scratch()), QStringList());
  }

  // Which recordings become the prompts: a complete named set wins over a
  // complete numbered one, where 50.wav is the named recording of "50.ogg".
  void createPicksRecordingSet_data() {
    // The first two columns say which sets are written; the third says which of them the encoder
    // must have been given.
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("namedUsed");
    QTest::newRow("named only") << false << true << true;
    QTest::newRow("numbered only") << true << false << false;
    QTest::newRow("both complete") << true << true << true;
  }

  // Tells the sets apart by the label in each recording, since the names in the scratch folder are
  // the same for both.
  void createPicksRecordingSet() {
    QFETCH(bool, numbered);
    QFETCH(bool, named);
    QFETCH(bool, namedUsed);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString rec = h.app() + "recordings/";
    // The numbered set has to be written first. Both sets contain 50.wav, so the later one
    // overwrites it; in the opposite order that file would carry the numbered label and the row
    // with both sets would fail on it.
    if (numbered) QVERIFY(WriteRecordings(rec, false));
    if (named) QVERIFY(WriteRecordings(rec, true));
    form.Edit1->setText("Voce");
    // The file picked has a numbered name in every row, also where the named set is expected, so
    // the pick does not decide which set is used.
    h.AnswerDialogs(rec + "01.wav", h.app() + kSaveName);

    form.Button1->click();

    QCOMPARE(h.State(), WindowState::EndedUnlocked());
    const QStringList encoded = FakeTools::Log(tools.EncoderLog()).split('\n', Qt::SkipEmptyParts);
    QStringList expected;
    // Numbered recordings too are expected under the named names: the k-th numbered file becomes
    // the k-th prompt.
    for (int k = 1; k <= kPromptCount; ++k)
      expected << h.scratch() + QWav(k) + " <- " + RecordingLabel(namedUsed, k);
    QStringList got;
    // Keeps what follows the first " --downmix ", that is the path and the label, and leaves out
    // quality and rate, which createPassesSettings checks.
    for (const QString& line : encoded) got << line.section(" --downmix ", 1);
    QCOMPARE(Sorted(got), Sorted(expected));
  }

  void convertExits_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("open dialog cancelled")
        << int(OdCancelled) << WindowState::Idle() << QStringList{};
    QTest::newRow("save dialog cancelled")
        << int(SdCancelled) << WindowState::Idle() << QStringList{};
    // A splitter that runs but leaves no parts is reported through the first prompt it should have
    // made, After.ogg.
    QTest::newRow("split failed")
        << int(SplitFails) << WindowState::Stopped()
        << QStringList{"message: Errore durante la creazione file After.ogg: nessun messaggio in data61.chk"};
    // A decoder that cannot be started gives two boxes, one for the start and one for the
    // conversion. "<T>" marks the scratch path, which is known only once the harness exists.
    QTest::newRow("decoding failed")
        << int(DecodeFails) << WindowState::Idle()
        << QStringList{"message: Impossibile avviare*",
                       "message: Errore durante la conversione del file <T>After.ogg"};
    QTest::newRow("encoding failed")
        << int(EncodeFails) << WindowState::Idle()
        << QStringList{"message: Errore durante la conversione del file After.wav"};
    QTest::newRow("assembly failed")
        << int(AssemblyFails) << WindowState::Idle()
        << QStringList{"message: Errore durante la creazione del file data61.chk"};
    QTest::newRow("delivery failed")
        << int(DeliveryFails) << WindowState::EndedLocked()
        << Deleted() + QStringList{"message: Errore durante lo spostamento del file"};
    QTest::newRow("success") << int(Succeeds) << WindowState::EndedUnlocked()
                             << Deleted() +
                                    QStringList{"message: Processo completato con successo"};
    // A missing pack tool ends as an unguarded error, unlike one that runs and writes nothing,
    // which gives the assembly message.
    QTest::newRow("unguarded error")
        << int(UnguardedError) << WindowState::Abandoned() << QStringList{};
  }

  // Runs one way out of the convert command that converti1 triggers, which goes through splitter,
  // decoder, encoder and pack tool in turn.
  void convertExits() {
    QFETCH(int, way);
    QFETCH(WindowState, state);
    QFETCH(QStringList, boxes);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString source = h.app() + "packs/data61.chk";
    const QString dest = h.app() + "dest/";
    // The content need not be a real pack, because the fake splitter uses only the path of its
    // input.
    QVERIFY(h.WriteFile(source, QByteArray(300, 'p')));
    QVERIFY(QDir().mkpath(dest));
    form.OD.Filter = "File Audio Wav (*.wav)|*.wav";  // as the create command left it
    h.AnswerDialogs(source, dest + kSaveName);
    // Has to be done before the comparison, which knows nothing of "<T>".
    for (QString& b : boxes) b.replace("<T>", h.scratch());

    switch (way) {
      case OdCancelled: h.AnswerDialogs("", dest + kSaveName); break;
      case SdCancelled: h.AnswerDialogs(source, ""); break;
      case SplitFails: QVERIFY(tools.Splitter(Fake::WritesNothing)); break;
      case DecodeFails: QVERIFY(tools.Decoder(Fake::Missing)); break;
      case EncodeFails: QVERIFY(tools.Encoder(Fake::WritesNothing)); break;
      case AssemblyFails: QVERIFY(tools.PackTool(Fake::WritesNothing)); break;
      // This command delivers the .chk alone, so a lacking .vif would not stop it; a folder that
      // already has the pack's name does.
      case DeliveryFails: QVERIFY(QDir().mkpath(dest + "data61.chk")); break;
      case UnguardedError: QVERIFY(tools.PackTool(Fake::Missing)); break;
    }

    WindowState running;
    QTimer::singleShot(0, &form, [&] { running = h.State(); });
    form.converti1->trigger();

    QCOMPARE(h.State(), state);
    QVERIFY2(SameBoxes(Shown(h.boxes), boxes), qPrintable(Shown(h.boxes).join('\n')));
    QCOMPARE(h.odShown, 1);
    QCOMPARE(h.sdShown, way == OdCancelled ? 0 : 1);
    QCOMPARE(h.odFilter, QString("File Voce TomTom (*.chk)|*.chk"));
    // The unguarded error is included here, because it comes at the pack tool, after the other
    // tools have run.
    if (way >= SplitFails) QCOMPARE(running, kRunning);
    if (way == UnguardedError) {
      QCOMPARE(h.unhandled.size(), 1);
      QVERIFY2(h.unhandled[0].contains("viftool.exe"), qPrintable(h.unhandled[0]));
    } else {
      QCOMPARE(h.unhandled, QStringList());
    }
    // After a failed delivery the entry is the blocking folder itself, since Files() lists folders
    // as well as files.
    QCOMPARE(h.Files(dest),
             way == Succeeds || way == DeliveryFails ? QStringList{"data61.chk"} : QStringList{});
    if (way == Succeeds) QVERIFY(h.ReadFile(dest + "data61.chk").startsWith("pack 61 ZariDU\n"));
  }

  // Both convert commands: their own rate, quality 3, "ZariDU" and the number
  // from the source's name, whatever the window shows; only the .chk is delivered.
  void convertPassesFixedSettings_data() {
    QTest::addColumn<bool>("mobile");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("rate");
    // The digits before and after "data" are joined: 2 and 61 give 261.
    QTest::newRow("GO/Navigator") << false << "voce2data61.chk"
                                  << "261"
                                  << "22000";
    QTest::newRow("Mobile") << true << "data61.chk"
                            << "61"
                            << "16000";
  }

  // Gives the window a name, number, quality and device that all differ from the expected ones, so
  // a setting that leaked into the conversion would show in a log.
  void convertPassesFixedSettings() {
    QFETCH(bool, mobile);
    QFETCH(QString, sourceName);
    QFETCH(QString, number);
    QFETCH(QString, rate);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString source = h.app() + "packs/" + sourceName;
    const QString dest = h.app() + "dest/";
    QVERIFY(h.WriteFile(source, QByteArray(300, 'p')));
    // A .vif of the same number waits in the destination; it must come through unchanged, as the
    // command does not deliver one.
    QVERIFY(h.WriteFile(dest + "data" + number + ".vif", "old vif"));
    form.Edit1->setText("Altra voce");
    form.Edit2->setText("200");
    form.Edit3->setText("10");
    (mobile ? form.RadioButton1 : form.RadioButton2)->setChecked(true);
    h.AnswerDialogs(source, dest + kSaveName);

    (mobile ? form.ConvertiVoceperTomTommobile1 : form.converti1)->trigger();

    QCOMPARE(h.State(), WindowState::EndedUnlocked());
    const QStringList encoded = FakeTools::Log(tools.EncoderLog()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(encoded.size(), kPromptCount);
    // The runs may end in any order, so each line is checked for its fixed start and the file
    // names are left aside.
    for (const QString& line : encoded)
      QVERIFY2(line.startsWith("-q3 --resample " + rate + " --downmix "), qPrintable(line));
    QCOMPARE(FakeTools::Log(tools.PackToolLog()),
             "join " + number + " ZariDU data" + number + ".vif\n");
    QCOMPARE(h.Files(dest), (QStringList{"data" + number + ".chk", "data" + number + ".vif"}));
    QCOMPARE(h.ReadFile(dest + "data" + number + ".vif"), QByteArray("old vif"));
    QCOMPARE(h.Files(h.scratch()), QStringList());
  }

  void extractExits_data() {
    QTest::addColumn<bool>("asWav");
    QTest::addColumn<int>("way");
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<QStringList>("boxes");
    // The rows in this loop apply to both extract commands. Decoding failures follow separately,
    // because only the WAV command decodes.
    for (bool asWav : {false, true}) {
      const char* kind = asWav ? "wav: " : "ogg: ";
      // Returns the new row with its first column filled, so each use has to stream exactly the
      // three that remain: way, state and boxes.
      auto row = [&](const char* name) -> QTestData& {
        return QTest::newRow(qPrintable(kind + QString(name))) << asWav;
      };
      row("open dialog cancelled") << int(OdCancelled) << WindowState::Idle() << QStringList{};
      row("save dialog cancelled") << int(SdCancelled) << WindowState::Idle() << QStringList{};
      row("split failed") << int(SplitFails) << WindowState::Stopped()
                          << QStringList{"message: Errore durante la creazione file After.ogg: nessun "
                                         "messaggio in data61.chk"};
      row("success") << int(Succeeds) << WindowState::EndedUnlocked()
                     << QStringList{"information: Processo di esportazione terminato"};
    }
    QTest::newRow("wav: decoding failed")
        << true << int(DecodeFails) << WindowState::Stopped()
        << QStringList{"message: Impossibile avviare*",
                       "message: Errore durante la conversione del file <T>After.ogg"};
    // The decoder runs but writes nothing: the decode fails as one that cannot start.
    QTest::newRow("wav: decoder writes nothing")
        << true << int(DecodesNothing) << WindowState::Stopped()
        << QStringList{"message: Errore durante la conversione del file <T>After.ogg"};
    // It writes part of a WAV and ends with a failure: the decode fails the
    // same way, with the same box.
    QTest::newRow("wav: decoder writes 200 bytes and fails")
        << true << int(DecoderFails) << WindowState::Stopped()
        << QStringList{"message: Errore durante la conversione del file <T>After.ogg"};
  }

  // Runs one way out of either extract command; asWav selects the menu item, the extension and the
  // expected result.
  void extractExits() {
    QFETCH(bool, asWav);
    QFETCH(int, way);
    QFETCH(WindowState, state);
    QFETCH(QStringList, boxes);
    CommandHarness h;
    QVERIFY(h.isValid());
    FakeTools tools(h);
    QVERIFY(tools.All());
    TForm1& form = h.Start();
    const QString source = h.app() + "packs/data61.chk";
    const QString dest = h.app() + "dest/";
    const QString ext = asWav ? ".wav" : ".ogg";
    QVERIFY(h.WriteFile(source, QByteArray(300, 'p')));
    // A file of a prompt's name already in the destination.
    QVERIFY(h.WriteFile(dest + "After" + ext, "old"));
    form.OD.Filter = "File Audio Wav (*.wav)|*.wav";  // as the create command left it
    h.AnswerDialogs(source, dest + kSaveName);
    for (QString& b : boxes) b.replace("<T>", h.scratch());

    switch (way) {
      case OdCancelled: h.AnswerDialogs("", dest + kSaveName); break;
      case SdCancelled: h.AnswerDialogs(source, ""); break;
      case SplitFails: QVERIFY(tools.Splitter(Fake::WritesNothing)); break;
      // The three decoder cases differ in how far the tool gets: it cannot start, it runs without
      // output, or it writes 200 bytes and exits with 1. The last shows that an existing WAV is
      // not enough to count as decoded.
      case DecodeFails: QVERIFY(tools.Decoder(Fake::Missing)); break;
      case DecodesNothing: QVERIFY(tools.Decoder(Fake::WritesNothing)); break;
      case DecoderFails: QVERIFY(tools.Decoder(Fake::WritesAndFails)); break;
    }

    WindowState running;
    QTimer::singleShot(0, &form, [&] { running = h.State(); });
    (asWav ? form.ModificaVoce1 : form.Estraiaudiowavdalchk1)->trigger();

    QCOMPARE(h.State(), state);
    QVERIFY2(SameBoxes(Shown(h.boxes), boxes), qPrintable(Shown(h.boxes).join('\n')));
    QCOMPARE(h.odShown, 1);
    QCOMPARE(h.sdShown, way == OdCancelled ? 0 : 1);
    QCOMPARE(h.odFilter, QString("File Voce TomTom (*.chk)|*.chk"));
    if (way >= SplitFails) QCOMPARE(running, kRunning);
    if (way == UnguardedError) {
      QCOMPARE(h.unhandled.size(), 1);
      QVERIFY2(h.unhandled[0].contains(h.scratch() + "After.wav"), qPrintable(h.unhandled[0]));
    } else {
      QCOMPARE(h.unhandled, QStringList());
    }

    if (way == Succeeds) {
      QStringList expected;
      // The 59 names are the full content expected, so a file left over from the work or an
      // unrenamed part would fail the comparison.
      for (int k = 1; k <= kPromptCount; ++k) expected << (asWav ? QWav(k) : QOgg(k));
      expected.sort();
      QCOMPARE(h.Files(dest), expected);
      // The size tells where the file came from: the fake decoder writes 300 bytes, the fake
      // splitter 200, and the file that was there before has 3.
      QCOMPARE(h.ReadFile(dest + "After" + ext).size(), asWav ? 300 : 200);
      // The whole list is compared, so a counter such as 59/59 must take one line that is updated
      // in place; a new line for each file would fail here.
      QStringList lines = {"Cartella temporanea Creata",
                           "Copia file data61.chk in cartella Temporanea",
                           "Estrazione file ogg da data61.chk", "Rinominazione file ogg 59/59",
                           "Eliminazione file temporanei completata"};
      // The two decoding lines belong between the clean-up and the move, so they are added before
      // the last line.
      if (asWav)
        lines << "Conversione ogg in wav"
              << "Conversione file 59/59";
      lines << "Spostamento file 59/59";
      QCOMPARE(ListLines(form), lines);
    } else {
      // A way out before delivery leaves the destination as it was, with the old file neither
      // replaced nor joined by others.
      QCOMPARE(h.Files(dest), QStringList{"After" + ext});
      QCOMPARE(h.ReadFile(dest + "After" + ext), QByteArray("old"));
    }
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(CommandExitsTest)
#include "tst_command_exits.moc"
