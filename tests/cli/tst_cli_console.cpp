// The console adapters: what the stages' list operations and messages print
// on standard error, on a terminal and elsewhere, talkative or quiet.
#include <unistd.h>

#include <QtTest>
#include <cstdio>

#include "Console.h"
#include "Runner.h"

namespace {

// Of this host only quit matters to the tests: the "Q" operation sets it, and ConsoleMessages gets
// the host at construction. The two other calls do nothing.
class StubHost final : public RunnerHost {
 public:
  void WaitForAnyExit(int) override {}
  bool QuitRequested() const override { return quit; }
  void ReportStartFailure(const std::string&, const std::string&) override {}
  bool quit = false;
};

// Everything written to standard error while `body` runs.
template <typename Body>
QByteArray CaptureStderr(Body body) {
  // Text already buffered must leave before the descriptors are swapped, or it would end up in the
  // capture.
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  // The copy keeps the real standard error open, so that it can be put back. The swap is made on
  // the descriptor, so it catches stdio output and direct writes alike.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  body();
  // Without this second flush, text still buffered would go to the restored standard error and be
  // missing from the result.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  QByteArray out;
  // The temporary file and the redirected descriptor share one file position, which now stands
  // after the last byte written.
  std::rewind(file);
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
    out.append(buffer, static_cast<qsizetype>(got));
  std::fclose(file);
  return out;
}

}  // namespace

class ConsoleTest : public QObject {
  Q_OBJECT

 private slots:
  void lines_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("quiet");
    // "A:x" add, "R:x" replace the last line, "M:x" plain message,
    // "C" clear, "Q" the quit request arrives.
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QByteArray>("expected");
    const QStringList counter{"A:Conversione wav in ogg", "A:Creazione file ogg 1/59",
                              "R:Creazione file ogg 2/59", "R:Creazione file ogg 59/59"};
    // Away from a terminal a line is printed once, with its last text, when the next line or
    // Finish ends it: 1/59 and 2/59 never appear.
    QTest::newRow("counter, not a terminal")
        << false << false << counter
        << QByteArray("Conversione wav in ogg\nCreazione file ogg 59/59\n");
    // On a terminal each text is printed at once. A carriage return goes back over it, and a
    // newline comes only when the line ends.
    QTest::newRow("counter, terminal")
        << true << false << counter
        << QByteArray(
               "Conversione wav in ogg\nCreazione file ogg 1/59\rCreazione file ogg "
               "2/59\rCreazione file ogg 59/59\n");
    // The first text has 25 characters and the second 22: three blanks wipe the rest, then the
    // text is printed again so that the cursor stops right behind it.
    QTest::newRow("shorter line in place")
        << true << false << QStringList{"A:Creazione File data61.chk", "R:File data61.chk creato"}
        << QByteArray(
               "Creazione File data61.chk\rFile data61.chk creato   \rFile data61.chk creato\n");
    const QStringList notes{"A:Eliminazione dei file temporanei", "M:cancellato1", "M:cancellato2",
                            "M:cancellato59"};
    // The window's notes ("cancellato59") read as the console's other counters.
    QTest::newRow("deletion notes count, not a terminal")
        << false << false << notes
        << QByteArray("Eliminazione dei file temporanei\nEliminazione file ogg 59/59\n");
    QTest::newRow("deletion notes count, terminal")
        << true << false << notes
        << QByteArray("Eliminazione dei file temporanei\nEliminazione file ogg 1/59\rEliminazione file ogg "
                      "2/59\rEliminazione file ogg 59/59\n");
    // The count is the number in the note, not the number of notes seen: two notes arrive, and the
    // line reads 4/59.
    QTest::newRow("deletion notes from the third prompt on")
        << false << false << QStringList{"A:Eliminazione dei file temporanei", "M:cancellato3", "M:cancellato4"}
        << QByteArray("Eliminazione dei file temporanei\nEliminazione file ogg 4/59\n");
    QTest::newRow("failure after a counter, not a terminal")
        << false << false
        << QStringList{"A:Conversione wav in ogg", "A:Creazione file ogg 1/59",
                       "R:Creazione file ogg 29/59",
                       "M:Errore durante la conversione del file Bear.wav"}
        << QByteArray(
               "Conversione wav in ogg\nCreazione file ogg 29/59\n"
               "parlanda-cli: Errore durante la conversione del file Bear.wav\n");
    // The message ends the line in place, so the later replacement finds none to overwrite and
    // starts a line of its own.
    QTest::newRow("failure ends the line in place")
        << true << false << QStringList{"A:Rinominazione file ogg 1/59", "M:boom", "R:after"}
        << QByteArray("Rinominazione file ogg 1/59\nparlanda-cli: boom\nafter\n");
    // A deletion note comes through ShowMessage just as a failure does, yet quiet drops it and
    // keeps the failure.
    QTest::newRow("quiet: only failures")
        << false << true << QStringList{"A:a", "R:b", "M:cancellato1", "M:boom", "A:c"}
        << QByteArray("parlanda-cli: boom\n");
    QTest::newRow("lines before a clear stay")
        << false << false << QStringList{"A:a", "C", "A:b"} << QByteArray("a\nb\n");
    QTest::newRow("no message once stopping")
        << false << false << QStringList{"A:a", "Q", "M:Errore durante la conversione del file x"}
        << QByteArray("a\n");
  }
  void lines() {
    QFETCH(bool, terminal);
    QFETCH(bool, quiet);
    QFETCH(QStringList, ops);
    QFETCH(QByteArray, expected);
    StubHost host;
    ConsoleProgress progress(quiet, terminal);
    ConsoleMessages msgs(progress, host);
    const QByteArray got = CaptureStderr([&] {
      for (const QString& op : ops) {
        const std::string text = op.mid(2).toStdString();
        if (op.startsWith("A:")) progress.Add(text);
        if (op.startsWith("R:")) progress.ReplaceLast(text);
        if (op.startsWith("M:")) msgs.ShowMessage(text);
        if (op == "C") progress.Clear();
        if (op == "Q") host.quit = true;
      }
      // Finish must run inside the capture: away from a terminal the last line is still held back
      // until then.
      progress.Finish();
    });
    QCOMPARE(got, expected);
  }

  // No dialog waits: OK-only dialogs are answered OK, a question No.
  void dialogsAnswerThemselves() {
    StubHost host;
    ConsoleProgress progress(false, false);
    ConsoleMessages msgs(progress, host);
    // Both start from an answer that neither dialog is expected to give, so a result that was not
    // set shows up.
    TModalResult ok = TModalResult::mrCancel, question = TModalResult::mrCancel;
    const QByteArray got = CaptureStderr([&] {
      ok = msgs.MessageDlg("Errore Spostamento File ogg", TMsgDlgType::mtError,
                           TMsgDlgButtons::mbOK);
      question = msgs.MessageDlg("Sicuro?", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo);
      progress.Finish();
    });
    QCOMPARE(ok, TModalResult::mrOk);
    QCOMPARE(question, TModalResult::mrNo);
    QCOMPARE(got, QByteArray("parlanda-cli: Errore Spostamento File ogg\nparlanda-cli: Sicuro?\n"));
    QVERIFY(msgs.Reported());
  }
};

QTEST_GUILESS_MAIN(ConsoleTest)
#include "tst_cli_console.moc"
