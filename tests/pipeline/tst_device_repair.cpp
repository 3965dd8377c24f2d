// The repair of what an interrupted send left in a voices folder, as one
// table: the folder's files and the send record in, the files left after.
// Voice 61 is sent over an old voice 61; a send that was cut after K of its
// renames, records that are stale, damaged or name other files, and names
// taken meanwhile.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include "DeviceWrite.h"
#include "SendRecord.h"

namespace {

using Files = QMap<QString, QByteArray>;

const QByteArray kOldChk = "old pack of voice 61";
const QByteArray kOldVif = "Vecchia\n1\n2\n114\n1\n";
const QByteArray kNewChk = "the new pack, longer than the old one";
const QByteArray kNewVif = "Nuova\n2\n5\n7\n1\n";
const QByteArray kUsers = "a file the user copied by hand";

// `files` and `more` in one (`more` wins a name both have).
Files With(Files files, const Files& more) {
  files.insert(more);
  return files;
}

device::NewFile Fresh(const char* name, const QByteArray& bytes) {
  device::Digest digest;
  digest.Add(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return {name, static_cast<std::uintmax_t>(bytes.size()), digest.Value()};
}

// The record of the send of kNewChk/kNewVif over data61.chk and data61.vif.
QByteArray Record() {
  device::SendRecord record;
  record.number = 61;
  record.fresh = {Fresh("data61.chk", kNewChk), Fresh("data61.vif", kNewVif)};
  record.old = {"data61.chk", "data61.vif"};
  return QByteArray::fromStdString(device::RecordText(record));
}

QString Part(const char* name) { return QString::fromStdString(device::PartOf(name)); }
QString Waiting(const char* name) { return QString::fromStdString(device::WaitingOf(name)); }

}  // namespace

class DeviceRepairTest : public QObject {
  Q_OBJECT

  static Files Read(const QString& folder) {
    Files files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      QFile file(folder + name);
      if (file.open(QIODevice::ReadOnly)) files.insert(name, file.readAll());
    }
    return files;
  }

 private slots:
  void repairs_data() {
    QTest::addColumn<Files>("before");
    QTest::addColumn<Files>("after");
    QTest::addColumn<bool>("recordKept");

    const QString record = QString::fromLatin1(device::kRecordName);
    const Files notes{{"notes.txt", "not a voice\n"}};
    const Files oldVoice = With(notes, {{"data61.chk", kOldChk}, {"data61.vif", kOldVif}});
    const Files newVoice = With(notes, {{"data61.chk", kNewChk}, {"data61.vif", kNewVif}});
    const Files parts{{Part("data61.chk"), kNewChk}, {Part("data61.vif"), kNewVif}};
    const auto with = With;

    // A send cut after each of its renames: the old voice back, or the new one whole.
    QTest::newRow("cut before the renames")
        << with(with(oldVoice, parts), {{record, Record()}}) << oldVoice << false;
    QTest::newRow("cut after the old .chk moved aside")
        << with(with(notes, parts), {{record, Record()},
                                     {Waiting("data61.chk"), kOldChk},
                                     {"data61.vif", kOldVif}})
        << oldVoice << false;
    QTest::newRow("cut after both moved aside")
        << with(with(notes, parts), {{record, Record()},
                                     {Waiting("data61.chk"), kOldChk},
                                     {Waiting("data61.vif"), kOldVif}})
        << oldVoice << false;
    QTest::newRow("cut after the new .chk moved in")
        << with(notes, {{record, Record()},
                        {"data61.chk", kNewChk},
                        {Part("data61.vif"), kNewVif},
                        {Waiting("data61.chk"), kOldChk},
                        {Waiting("data61.vif"), kOldVif}})
        << oldVoice << false;
    QTest::newRow("cut after both moved in")
        << with(newVoice, {{record, Record()}, {Waiting("data61.chk"), kOldChk}, {Waiting("data61.vif"), kOldVif}})
        << newVoice << false;
    QTest::newRow("cut before removing the record") << with(newVoice, {{record, Record()}}) << newVoice << false;

    // A real name is touched only when it is the file the record says was written.
    const Files stale = with(notes, {{record, Record()}, {"data61.chk", kUsers}});
    QTest::newRow("stale record, a .chk copied by hand") << stale << stale << true;
    const Files sameSize = with(notes, {{record, Record()},
                                        {"data61.chk", QByteArray(kNewChk.size(), 'x')},
                                        {"data61.vif", kNewVif},
                                        {Waiting("data61.vif"), kOldVif}});
    // The .vif that is the send's goes and the old one comes back; the .chk stays.
    QTest::newRow("a .chk of the new size but other bytes")
        << sameSize
        << with(notes, {{record, Record()}, {"data61.chk", QByteArray(kNewChk.size(), 'x')}, {"data61.vif", kOldVif}})
        << true;

    // A record that names anything but the files of its number changes nothing.
    for (const auto& [row, text] : std::initializer_list<std::pair<const char*, QByteArray>>{
             {"record naming notes.txt", QByteArray(Record()).replace("old data61.vif", "old notes.txt")},
             {"record naming ../data61.chk", QByteArray(Record()).replace("old data61.chk", "old ../data61.chk")},
             {"record naming ..\\data61.chk", QByteArray(Record()).replace("old data61.chk", "old ..\\data61.chk")},
             {"record naming another number", QByteArray(Record()).replace("new data61.vif", "new data62.vif")},
             {"record cut short", Record().left(Record().size() - 4)},
             {"record of an older form", "parlanda send 1\nnew .parlanda-data61.chk.part data61.chk\nend\n"}}) {
      const Files damaged = with(with(notes, parts), {{record, text},
                                                      {Waiting("data61.chk"), kOldChk},
                                                      {Waiting("data61.vif"), kOldVif}});
      QTest::newRow(row) << damaged << damaged << true;
    }

    // A name taken while the old file waited: the file set aside stays, and so does the record.
    QTest::newRow("a name taken during the restore")
        << with(with(notes, parts), {{record, Record()},
                                     {"DATA61.CHK", kUsers},
                                     {Waiting("data61.chk"), kOldChk},
                                     {"data61.vif", kOldVif}})
        << with(notes, {{record, Record()},
                        {"DATA61.CHK", kUsers},
                        {Waiting("data61.chk"), kOldChk},
                        {"data61.vif", kOldVif}})
        << true;

    // What a cut send leaves with no record: temporaries go, files set aside come back where they can.
    QTest::newRow("leftovers with no record")
        << with(notes, {{Part("data70.chk"), "part"},
                        {QString::fromLatin1(device::kRecordNewName), "half a record"},
                        {Waiting("data61.chk"), kOldChk},
                        {Waiting("data62.vif"), "kept aside"},
                        {"Data62.VIF", kUsers}})
        << with(notes, {{"data61.chk", kOldChk}, {Waiting("data62.vif"), "kept aside"}, {"Data62.VIF", kUsers}})
        << false;
  }

  void repairs() {
    QFETCH(Files, before);
    QFETCH(Files, after);
    QFETCH(bool, recordKept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/";
    for (auto it = before.begin(); it != before.end(); ++it) {
      QFile file(folder + it.key());
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(it.value()), it.value().size());
    }
    const device::RepairResult repair = device::RepairVoicesFolder(folder.toStdString());
    QCOMPARE(Read(folder), after);
    QCOMPARE(repair.recordKept, recordKept);
    QVERIFY2(repair.error.empty(), repair.error.c_str());
    // A repair that could not end leaves everything for the next one, which decides the same.
    if (recordKept) {
      device::RepairVoicesFolder(folder.toStdString());
      QCOMPARE(Read(folder), after);
    }
  }

  // The record is read back as written, and nothing but a whole record of
  // our own form is taken for one.
  void recordText() {
    device::SendRecord record;
    record.number = 7;
    record.fresh = {Fresh("Data007.CHK", kNewChk), Fresh("data7.vif", kNewVif)};
    record.old = {"Data007.CHK", "DATA07.vif"};
    const auto back = device::ParseRecord(device::RecordText(record));
    QVERIFY(back);
    QCOMPARE(back->number, 7);
    QCOMPARE(back->fresh.size(), std::size_t{2});
    QCOMPARE(back->fresh[0].digest, record.fresh[0].digest);
    QCOMPARE(back->fresh[1].size, record.fresh[1].size);
    QCOMPARE(back->old, record.old);
    // Two .chk and no .vif is no send of ours.
    record.fresh[1].name = "data7.chk";
    QVERIFY(!device::ParseRecord(device::RecordText(record)));
  }
};

QTEST_GUILESS_MAIN(DeviceRepairTest)
#include "tst_device_repair.moc"
