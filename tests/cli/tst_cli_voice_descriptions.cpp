// parlanda-cli voices reading what each voice's .vif says: the nine voices a
// device carries (seven lines each), ours in both forms, one naming another
// pack, and descriptions that must not reach the screen as they are (control
// characters, a single line of gigabytes, a FIFO).
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "CliHarness.h"
#include "DeviceVoices.h"
#include "ToolHarness.h"

class CliVoiceDescriptionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;
  QString pack_;  // a pack of 59 prompts made by the pack tool
  QByteArray size_;

  QString Device() const { return f_->app() + "device/"; }
  QString Voices() const { return Device() + "voices/"; }

  // A device holding `vifs` (file name to bytes), each beside a copy of the
  // pack named after it.
  bool MakeDevice(const QMap<QString, QByteArray>& vifs) const {
    QDir(Device()).removeRecursively();
    if (!QDir().mkpath(Voices()) || !CliFolder::WriteFile(Device() + "ttgo.bif", "[TomTomGo]\n")) return false;
    for (auto it = vifs.begin(); it != vifs.end(); ++it) {
      const QString chk = it.key().chopped(4) + ".chk";
      if (!CliFolder::WriteFile(Voices() + it.key(), it.value()) || !QFile::copy(pack_, Voices() + chk))
        return false;
    }
    return true;
  }

  // Runs the program with its address space limited to `megabytes` (not in
  // a sanitizer build, whose shadow memory needs more than any such limit).
  CliResult RunInMemory(const QStringList& args, int megabytes) const {
    QProcess p;
    p.setProcessEnvironment(CliFolder::Environment());
    p.setWorkingDirectory(f_->app());
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(megabytes);
    p.start(f_->program(), args);
#else
    p.start("/bin/bash", QStringList{"-c", QString("ulimit -v %1 && exec \"$0\" \"$@\"").arg(megabytes * 1024),
                                     f_->program()} + args);
#endif
    return CliFolder::Finish(p, 120000);
  }

  QString Line(int number, const QString& chk, const QString& vifText) const {
    return QString("%1  %2  %3;  %4 bytes;  59 prompts, index agrees")
        .arg(number, 3)
        .arg(chk, vifText, QString::fromLatin1(size_));
  }

 private slots:
  void initTestCase() {
    // These lines are read in English.
    CliFolder::English() = true;
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(f_->LinkRealTools());
    const QString prompts = f_->app() + "prompts";
    QVERIFY(MakePromptFolder(prompts));
    const ToolRun join = RunTool(kVifTool, {"join", "61", "Voce", "data61.vif"}, prompts);
    QVERIFY2(join.exitCode == 0, join.err.constData());
    pack_ = prompts + "/data61.chk";
    size_ = QByteArray::number(QFileInfo(pack_).size());
  }
  void cleanupTestCase() { f_.reset(); }

  // The device's own voices, and ours in both forms: each listed by the label
  // the device shows, with the voice name where it differs; a description
  // naming another pack is listed with a warning.
  void listsBothForms() {
    QMap<QString, QByteArray> vifs;
    QStringList expected;
    for (const DeviceVoice& v : DeviceVoices()) {
      const QString name = QString("data%1").arg(v.number, 2, 10, QChar('0'));
      vifs.insert(name + ".vif", v.vif);
      expected << Line(v.number, name + ".chk",
                       QString("«%1» (voice %2), %3, language %4, flag %5")
                           .arg(QString::fromUtf8(v.label), QString::fromUtf8(v.name),
                                v.gender == 1 ? "female" : "male")
                           .arg(v.language)
                           .arg(v.flag));
    }
    vifs.insert("data61.vif", "Italiano - Citt\xe0\ndata61.chk\nCitt\xe0\n1\n-1\n-1\n1\n");
    vifs.insert("data70.vif", "Nuova\n2\n5\n7\n1\n");
    vifs.insert("data80.vif", "Maria\r\ndata61.chk\r\nMaria\r\n1\r\n-1\r\n-1\r\n1\r\n");
    vifs.insert("data90.vif", "Paola\ndata90.chk\nPaola\n1\n-1\n-1\n1\n");
    QVERIFY(MakeDevice(vifs));
    for (const int irish : {118, 119})
      QVERIFY(CliFolder::WriteFile(Voices() + QString("data%1.bmp").arg(irish), "BM"));
    expected.insert(7, Line(61, "data61.chk", "«Italiano - Città» (voice Città), female, language -1, flag -1"));
    expected.insert(8, Line(70, "data70.chk", "«Nuova», male, language 5, flag 7, older five-line .vif"));
    expected.insert(9, Line(80, "data80.chk",
                            "«Maria», female, language -1, flag -1; warning: data80.vif names data61.chk"));
    expected.insert(10, Line(90, "data90.chk", "«Paola», female, language -1, flag -1"));

    const CliResult r = f_->Run({"voices", Device()});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(r.OutLines().value(0), Voices() + ": 13 voices");
    QCOMPARE(r.OutLines().mid(1), expected);

    const CliResult json = f_->Run({"voices", "--json", Device()});
    QVERIFY2(json.exitCode == 0, Describe(json).constData());
    QJsonParseError error;
    const QJsonArray voices = QJsonDocument::fromJson(json.out, &error).object()["voices"].toArray();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(voices.size(), 13);
    QMap<int, QJsonObject> byNumber;
    for (const QJsonValue& v : voices) byNumber.insert(v["number"].toInt(), v.toObject());
    const QJsonObject tim = byNumber[4];
    QCOMPARE(tim["label"].toString(), QString("English(UK) - Tim"));
    QCOMPARE(tim["name"].toString(), QString("Tim"));
    QCOMPARE(tim["vif_lines"].toInt(), 7);
    QCOMPARE(tim["vif_chk"].toString(), QString("data04.chk"));
    QCOMPARE(tim["language"].toInt(), 0);
    QCOMPARE(tim["flag"].toInt(), 110);
    QVERIFY(tim["vif_warning"].isNull());
    QCOMPARE(byNumber[118]["label"].toString(), QString("English(IE) - Seán"));
    QCOMPARE(byNumber[118]["flag"].toInt(), -1);
    const QJsonObject older = byNumber[70];
    QCOMPARE(older["label"].toString(), QString("Nuova"));
    QCOMPARE(older["vif_lines"].toInt(), 5);
    QVERIFY(older["vif_chk"].isNull());
    QCOMPARE(byNumber[80]["vif_warning"].toString(), QString("data80.vif names data61.chk"));
  }

  // Control characters in a description reach the screen as '?', in the
  // table and in JSON.
  void controlCharacters() {
    QVERIFY(MakeDevice({{"data71.vif", QByteArray("A\x1b[2J\x1b]0;x\x07" "B") + '\0' + "C\ndata71.chk\nD" + '\0' +
                                           "E\x7f\n1\n-1\n-1\n1\n"}}));
    const CliResult r = f_->Run({"voices", Device()});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(r.OutLines().mid(1),
             QStringList{Line(71, "data71.chk", "«A?[2J?]0;x?B?C» (voice D?E?), female, language -1, flag -1")});
    const CliResult json = f_->Run({"voices", "--json", Device()});
    QVERIFY2(json.exitCode == 0, Describe(json).constData());
    for (const QByteArray& out : {r.out, json.out})
      for (const char c : out) QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\n', out.constData());
    QCOMPARE(QJsonDocument::fromJson(json.out).object()["voices"][0]["label"].toString(),
             QString("A?[2J?]0;x?B?C"));
  }

  // Only the first 4 KiB of a description are read: a single line of two
  // gigabytes is listed as unreadable within a small address space, a
  // description followed by as much is read, and a FIFO holds nothing up.
  void largeOrOddDescriptions() {
    QVERIFY(MakeDevice({{"data72.vif", QByteArray(8192, 'x')},
                        {"data73.vif", "L\ndata73.chk\nV\n2\n0\n110\n1\n"},
                        {"data74.vif", ""}}));
    const qint64 twoGigabytes = qint64(2) << 30;
    for (const char* name : {"data72.vif", "data73.vif"}) {
      QFile file(Voices() + name);
      QVERIFY(file.resize(twoGigabytes));
    }
    QVERIFY(QFile::remove(Voices() + "data74.vif"));
    QVERIFY(::mkfifo(QFile::encodeName(Voices() + "data74.vif").constData(), 0644) == 0);

    const CliResult r = RunInMemory({"voices", Device()}, 256);
    QVERIFY2(r.finished && r.exitCode == 0, Describe(r).constData());
    const QStringList lines = r.OutLines().mid(1);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], Line(72, "data72.chk", "data72.vif unreadable (it holds 1 of its 7 lines)"));
    QCOMPARE(lines[1], Line(73, "data73.chk", "«L» (voice V), male, language 0, flag 110"));
    QVERIFY2(lines[2].startsWith(" 74  data74.chk  ") && !lines[2].contains("«"), qPrintable(lines[2]));
    QVERIFY(r.out.size() < 4096);
  }
};

QTEST_GUILESS_MAIN(CliVoiceDescriptionsTest)
#include "tst_cli_voice_descriptions.moc"
