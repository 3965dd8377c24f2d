// The fate of a take, fed as ended takes without a sound server: what is
// kept, dropped or marked, what the line under the table says, which prompt
// is selected next, the previous take set aside and put back, and no take
// lost when setting the previous one aside or preparing the copy fails.
#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

#include "StudioFolder.h"
#include "TakeKeeper.h"

namespace {

constexpr int kRate = 16000;

std::vector<int16_t> Tone(double seconds, double amplitude) {
  std::vector<int16_t> out;
  for (int i = 0; i < static_cast<int>(seconds * kRate); ++i)
    out.push_back(static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * i / kRate))));
  return out;
}

// A sink on a real file whose flush of the prepared copy fails, as on a full disk.
class PreparedCopyFails final : public TakeSink {
 public:
  bool Create(const std::string& path, std::string& error) override { return real_->Create(path, error); }
  bool Append(const char* data, size_t size, std::string& error) override { return real_->Append(data, size, error); }
  bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) override {
    return real_->Overwrite(offset, data, size, error);
  }
  bool Truncate(uint64_t size, std::string& error) override { return real_->Truncate(size, error); }
  bool Close(std::string& error) override { return real_->Close(error); }
  void Drop() override { real_->Drop(); }
  bool Sync(const std::string& path, std::string& error) override {
    if (path.size() > 9 && path.compare(path.size() - 9, 9, ".prepared") == 0) {
      error = "No space left on device";
      return false;
    }
    return real_->Sync(path, error);
  }

 private:
  std::unique_ptr<TakeSink> real_ = MakeFileSink();
};

std::unique_ptr<Take> Recorded(const StudioFolder& folder, int k, const std::vector<int16_t>& samples,
                               std::unique_ptr<TakeSink> sink = nullptr) {
  auto take = folder.StartTake(k, kRate, 1, std::move(sink));
  if (!take->Begin() || !take->Append(samples.data(), static_cast<int64_t>(samples.size()))) return nullptr;
  return take;
}

QByteArray Bytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double Seconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return -1;
  sf_close(file);
  return static_cast<double>(info.frames) / info.samplerate;
}

}  // namespace

class TestTakeKeeper : public QObject {
  Q_OBJECT

 private slots:
  void fateOfATake_data();
  void fateOfATake();
  void deleteAndUndo();
  void onwardsSkipsGoodTakes();
};

void TestTakeKeeper::fateOfATake_data() {
  QTest::addColumn<int>("how");
  QTest::addColumn<double>("tone");        // seconds of tone, then 0.4 s of silence (none after a tone too short)
  QTest::addColumn<double>("amplitude");
  QTest::addColumn<bool>("earlier");       // the prompt has a take already
  QTest::addColumn<bool>("prepare");       // "Rifila il silenzio e uniforma il volume"
  QTest::addColumn<QString>("fault");      // "previous": the previous take cannot be kept; "prepared": the prepared copy fails
  QTest::addColumn<bool>("tooShort");      // its sound is a noise too short for a phrase
  QTest::addColumn<bool>("kept");
  QTest::addColumn<QString>("state");      // the row's state afterwards
  QTest::addColumn<QString>("status");     // the line under the table, or its start
  QTest::addColumn<bool>("problem");
  QTest::addColumn<int>("select");
  QTest::addColumn<QString>("box");        // the start of the box shown (warning or error), if any
  QTest::addColumn<double>("seconds");     // of the prompt's file afterwards (-1: none)

  const int asked = int(TakeEnd::Asked);
  QTest::newRow("asked: kept, on to the next")
      << asked << 1.0 << 0.5 << false << false << "" << false << true << "ok" << "After.wav registrata: ok." << false << 2
      << "" << 1.4;
  QTest::newRow("dropped by Esc: the earlier stays")
      << int(TakeEnd::Discarded) << 1.0 << 0.5 << true << false << "" << false << false << "ok"
      << "Registrazione di After.wav scartata." << false << 1 << "" << 0.7;
  QTest::newRow("too short")
      << asked << 0.1 << 0.5 << true << false << "" << false << false << "ok"
      << "Registrazione di After.wav troppo corta: scartata. Resta la registrazione precedente." << true << 1 << "" << 0.7;
  QTest::newRow("no sound")
      << asked << 0.0 << 0.0 << false << false << "" << false << false << "mancante"
      << "Registrazione di After.wav senza suono: scartata." << true << 1 << "" << -1.0;
  QTest::newRow("a cough in the continuous mode")
      << int(TakeEnd::SpeechEnded) << 0.15 << 0.5 << false << false << "" << true << false << "mancante"
      << "Registrazione di After.wav troppo corta: scartata." << true << 1 << "" << -1.0;
  QTest::newRow("at its limit: too long, stays")
      << int(TakeEnd::Limit) << 1.0 << 0.5 << false << false << "" << false << true << "troppo lunga"
      << "After.wav: troppo lunga: fermata al limite" << true << 1 << "" << 1.4;
  QTest::newRow("source failed: interrupted, kept, a box says why")
      << int(TakeEnd::SourceFailed) << 1.0 << 0.5 << false << false << "" << false << true << "interrotta"
      << "After.wav: interrotta: registrala di nuovo" << true << 1
      << "La registrazione si è interrotta: il sistema audio non risponde. La parte registrata è stata salvata." << 1.4;
  QTest::newRow("speech ended: 0.3 s of the silence kept")
      << int(TakeEnd::SpeechEnded) << 1.0 << 0.5 << false << false << "" << false << true << "ok"
      << "After.wav registrata: ok." << false << 2 << "" << 1.3;
  QTest::newRow("too quiet: kept, stays, says what to do")
      << asked << 1.0 << 0.005 << false << false << "" << false << true << "troppo bassa"
      << "After.wav: troppo bassa: avvicinati al microfono" << true << 1 << "" << 1.4;
  QTest::newRow("previous cannot be kept: the new take is")
      << asked << 1.0 << 0.5 << true << false << "previous" << false << true << "ok" << "After.wav registrata: ok."
      << false << 2 << "La registrazione precedente di After.wav non si è potuta conservare: " << 1.4;
  QTest::newRow("prepared copy fails: the raw take is kept")
      << asked << 1.0 << 0.5 << false << true << "prepared" << false << true << "ok" << "After.wav registrata: ok."
      << false << 2 << "After.wav è stata salvata com'era, senza rifilarla né uniformarne il volume: " << 1.4;
}

void TestTakeKeeper::fateOfATake() {
  QFETCH(int, how);
  QFETCH(double, tone);
  QFETCH(double, amplitude);
  QFETCH(bool, earlier);
  QFETCH(bool, prepare);
  QFETCH(QString, fault);
  QFETCH(bool, tooShort);
  QFETCH(bool, kept);
  QFETCH(QString, state);
  QFETCH(QString, status);
  QFETCH(bool, problem);
  QFETCH(int, select);
  QFETCH(QString, box);
  QFETCH(double, seconds);

  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  TakeKeeper keeper(folder);
  const std::string path = folder.TakePath(1);
  QByteArray before;
  if (earlier) {
    std::unique_ptr<Take> first = Recorded(folder, 1, Tone(0.7, 0.5));
    QVERIFY(first && first->Commit({}));
    before = Bytes(path);
    folder.RefreshRow(1);
  }
  // A file where the folder of previous takes goes: nothing can be set aside.
  if (fault == "previous") QVERIFY(QFile(dir.path() + "/.precedenti").open(QIODevice::WriteOnly));

  std::vector<int16_t> samples = Tone(tone, amplitude);
  samples.resize(samples.size() + (tone > 0 && tone < 0.3 && !tooShort ? 0 : kRate * 4 / 10), 0);
  std::unique_ptr<Take> take =
      Recorded(folder, 1, samples, fault == "prepared" ? std::make_unique<PreparedCopyFails>() : nullptr);
  QVERIFY(take);
  EndedTake ended;
  ended.how = TakeEnd(how);
  ended.hasSound = tone > 0 && amplitude > 0;
  ended.soundEnd = static_cast<int64_t>(tone * kRate);
  ended.tooShort = tooShort;
  if (ended.how == TakeEnd::SourceFailed) ended.why = "il sistema audio non risponde.";
  PrepareOptions options;
  options.trim = options.normalize = prepare;
  const TakeVerdict verdict = keeper.End(1, std::move(take), ended, options);

  QCOMPARE(verdict.kept, kept);
  QCOMPARE(QString::fromStdString(folder.Row(1).State()), state);
  QVERIFY2(QString::fromStdString(verdict.status).startsWith(status), verdict.status.c_str());
  QCOMPARE(verdict.problem, problem);
  QCOMPARE(verdict.select, select);
  const QString shown = QString::fromStdString(verdict.warning + verdict.error);
  QVERIFY2(box.isEmpty() ? shown.isEmpty() : shown.startsWith(box), qPrintable(shown));
  if (seconds < 0)
    QVERIFY(!QFile::exists(QString::fromStdString(path)));
  else
    QVERIFY2(std::fabs(Seconds(path) - seconds) < 0.011, qPrintable(QString::number(Seconds(path))));
  if (earlier && !kept) QCOMPARE(Bytes(path), before);
  // A take kept over an earlier one sets it aside, where it can be set aside.
  if (earlier && kept && fault.isEmpty()) QCOMPARE(Bytes(folder.PreviousPath(1)), before);
  // Nothing hidden is left behind.
  QCOMPARE(QDir(dir.path()).entryList({".*.take*"}, QDir::Files | QDir::Hidden), QStringList());
}

// "Elimina" sets the take aside; Ctrl+Z puts it back and sets aside what it displaces.
void TestTakeKeeper::deleteAndUndo() {
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  TakeKeeper keeper(folder);
  std::unique_ptr<Take> first = Recorded(folder, 3, Tone(0.7, 0.5));
  QVERIFY(first && first->Commit({}));
  const QByteArray bytes = Bytes(folder.TakePath(3));
  std::string error;
  QVERIFY2(keeper.Delete(3, error), error.c_str());
  QCOMPARE(folder.Row(3).State(), std::string("mancante"));
  QVERIFY(folder.HasPrevious(3));
  QVERIFY2(keeper.Undo(3, error), error.c_str());
  QCOMPARE(Bytes(folder.TakePath(3)), bytes);
  QCOMPARE(folder.Row(3).State(), std::string("ok"));
  QVERIFY(!keeper.Delete(4, error));
  QVERIFY(!keeper.Undo(4, error));
}

// In the continuous mode a good take moves on past prompts whose takes are
// good, to the first without a good take (none, or one with a problem).
void TestTakeKeeper::onwardsSkipsGoodTakes() {
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  TakeKeeper keeper(folder);
  for (int k : {2, 3}) {
    std::unique_ptr<Take> take = Recorded(folder, k, Tone(0.7, k == 3 ? 0.005 : 0.5));
    QVERIFY(take && take->Commit({}));
  }
  folder.Refresh();
  std::unique_ptr<Take> take = Recorded(folder, 1, Tone(0.7, 0.5));
  EndedTake ended;
  ended.hasSound = true;
  ended.soundEnd = static_cast<int64_t>(0.7 * kRate);
  QCOMPARE(keeper.End(1, std::move(take), ended, {}, true).select, 3);
}

QTEST_GUILESS_MAIN(TestTakeKeeper)
#include "tst_take_keeper.moc"
