// The Windows side's choice of drives and its space figures, tried here on
// their own: wine has no removable drives nor a card's cluster size to show.
#include <QtTest>

#include <map>

#include "DriveLetters.h"

using sys::DriveKind;

class DriveLettersTest : public QObject {
  Q_OBJECT

 private slots:
  void roots_data() {
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QString>("kinds");  // one letter a drive from C: on: r f n o m u x (none)
    QTest::addColumn<QStringList>("roots");
    const quint32 a = 1u << 0, b = 1u << 1, c = 1u << 2, d = 1u << 3, e = 1u << 4, z = 1u << 25;
    QTest::newRow("no drives") << 0u << "" << QStringList{};
    QTest::newRow("floppies are never devices") << (a | b) << "" << QStringList{};
    QTest::newRow("system disk and a card") << (c | e) << "f.r" << QStringList{"C:/", "E:/"};
    QTest::newRow("optical, network, RAM and unknown left out")
        << (c | d | e | z) << "fon" + QString(21, '.') + "m" << QStringList{"C:/"};
    QTest::newRow("a letter whose root is gone") << (c | d) << "fx" << QStringList{"C:/"};
    QTest::newRow("last letter") << z << QString(23, '.') + "r" << QStringList{"Z:/"};
  }
  void roots() {
    QFETCH(quint32, mask);
    QFETCH(QString, kinds);
    QFETCH(QStringList, roots);
    const std::map<QChar, DriveKind> byLetter{{'r', DriveKind::Removable}, {'f', DriveKind::Fixed},
                                              {'n', DriveKind::Remote},    {'o', DriveKind::Optical},
                                              {'m', DriveKind::RamDisk},   {'x', DriveKind::NoRoot},
                                              {'.', DriveKind::Unknown}};
    QStringList asked;
    const std::vector<std::string> found = sys::DeviceDriveRoots(mask, [&](const std::string& root) {
      asked << QString::fromStdString(root);
      const int at = root[0] - 'C';
      return at >= 0 && at < kinds.size() ? byLetter.at(kinds[at]) : DriveKind::Unknown;
    });
    QStringList got;
    for (const std::string& root : found) got << QString::fromStdString(root);
    QCOMPARE(got, roots);
    // A and B are never touched: asking a floppy drive may stall for seconds.
    QVERIFY(!asked.contains("A:/") && !asked.contains("B:/"));
  }

  void space_data() {
    QTest::addColumn<quint64>("free");
    QTest::addColumn<quint32>("sectors");
    QTest::addColumn<quint32>("bytes");
    QTest::addColumn<quint64>("unit");
    QTest::newRow("FAT32 card, 32 KiB clusters") << quint64(5) << 64u << 512u << quint64(32768);
    QTest::newRow("geometry not told") << quint64(123456789012ull) << 0u << 0u << quint64(1);
  }
  void space() {
    QFETCH(quint64, free);
    QFETCH(quint32, sectors);
    QFETCH(quint32, bytes);
    QFETCH(quint64, unit);
    const sys::VolumeSpace space = sys::SpaceFromClusters(free, sectors, bytes);
    QCOMPARE(quint64(space.available), free);
    QCOMPARE(quint64(space.unit), unit);
  }
};

QTEST_GUILESS_MAIN(DriveLettersTest)
#include "tst_drive_letters.moc"
