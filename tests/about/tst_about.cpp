// The About box: the date in its caption, the marquee, the three links and the
// picture.
#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "DesktopServices.h"
#include "UnitAbout.h"

namespace {

// Keeps what the box asks of the desktop instead of opening anything.
class RecordingDesktop final : public DesktopServices {
 public:
  void OpenUrl(const QUrl& url) override { urls.push_back(url); }
  // Counts the attempt whether or not it is reported as successful, so a test can tell "asked but
  // nothing started" from "never asked".
  bool StartSystemInfo() override {
    ++systemInfoStarts;
    return systemInfoFound;
  }
  std::vector<QUrl> urls;
  int systemInfoStarts = 0;
  bool systemInfoFound = false;
};

const QString kBlank = QStringLiteral(" ");

QString Blanks(int n) { return kBlank.repeated(n); }

}  // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each test and each
// data row. A slot ending in _data supplies the rows for the slot of the same name.
class TestAbout : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    SetDesktop(&desktop_);
    // Assigning a fresh recorder clears the URLs and the count but keeps the object's address, so
    // the pointer just handed to SetDesktop stays good.
    desktop_ = RecordingDesktop();
    SetToday(QDate(2024, 3, 5));
  }
  void cleanup() {
    SetDesktop(nullptr);
    // A null date hands the day back to the real clock, as formatTodayFollowsTheClock relies on.
    SetToday(QDate());
  }

  void formatToday_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("day and month below 10") << QDate(2024, 3, 5) << "05/03/2024";
    QTest::newRow("two-digit day and month") << QDate(2024, 12, 10) << "10/12/2024";
    QTest::newRow("9 and 10 either side") << QDate(2009, 10, 9) << "09/10/2009";
    QTest::newRow("first of January") << QDate(2000, 1, 1) << "01/01/2000";
    QTest::newRow("last of September") << QDate(2031, 9, 30) << "30/09/2031";
    // A fixed four-digit year format would give 0987 here, so this row pins the unpadded year.
    QTest::newRow("year in full, no leading zero") << QDate(987, 6, 15) << "15/06/987";
  }
  void formatToday() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    QCOMPARE(FormatToday(date), text);
    // The overload without an argument must give the same text for the day set here.
    SetToday(date);
    QCOMPARE(FormatToday(), text);
  }

  void formatTodayFollowsTheClock() {
    SetToday(QDate());
    // The date is read on both sides of the call because midnight may fall in between; the text
    // must then match one of the two days.
    const QDate before = QDate::currentDate();
    const QString text = FormatToday();
    const QDate after = QDate::currentDate();
    QVERIFY(text == FormatToday(before) || text == FormatToday(after));
  }

  // Each opening writes the date; a box left open keeps the date it had.
  void captionCarriesTheDateOfTheOpening() {
    TAboutBox box;
    box.show();
    const QString expected = "About" + Blanks(33) + "05/03/2024";
    QCOMPARE(box.windowTitle(), expected);
    // 5 letters, 33 blanks and 10 characters of date make 48.
    QCOMPARE(box.windowTitle().size(), 48);

    SetToday(QDate(2024, 3, 6));  // midnight passes while the box is open
    // A tick moves the marquee but must leave the caption alone.
    box.Timer1Timer();
    QCOMPARE(box.windowTitle(), expected);

    // Closing only hides the box; the second show() of the same object has to write the new date.
    box.accept();
    box.show();
    QCOMPARE(box.windowTitle(), "About" + Blanks(33) + "06/03/2024");
  }

  // The window is always 27 characters wide. Up to step 27 it holds 27 - step blanks and then the
  // first characters of the line; after that it drops step - 27 characters from the front and
  // fills up with blanks. Step 28 thus loses one character and gains one blank.
  void marqueeWindow_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("window");
    const QString credit = QString::fromLatin1(kCreditLine);
    QTest::newRow("1: first character enters at the right") << 1 << Blanks(26) + credit.left(1);
    QTest::newRow("2") << 2 << Blanks(25) + credit.left(2);
    QTest::newRow("26") << 26 << kBlank + credit.left(26);
    QTest::newRow("27: the whole line") << 27 << credit;
    QTest::newRow("28: first character has left") << 28 << credit.mid(1) + kBlank;
    QTest::newRow("53: last character only") << 53 << credit.right(1) + Blanks(26);
    QTest::newRow("54: all blank") << 54 << Blanks(27);
  }
  void marqueeWindow() {
    QFETCH(int, step);
    QFETCH(QString, window);
    // The blank counts in the rows hold only for a credit line of 27 characters, so a changed text
    // fails here first.
    QCOMPARE(QString::fromLatin1(kCreditLine).size(), 27);
    QCOMPARE(MarqueeWindow(step), window);
  }

  // The timer's handler walks the whole cycle and wraps after step 54.
  void ticksRunTheCycleAndWrap() {
    TAboutBox box;
    box.Timer1->stop();  // the test drives the ticks
    box.FormActivate();
    // ScrollStep lives outside the box and carries over from one test to the next, so the
    // activation has to reset it.
    QCOMPARE(ScrollStep, 0);
    for (int tick = 1; tick <= 54; ++tick) {
      box.Timer1Timer();
      QCOMPARE(box.Copyright->text(), MarqueeWindow(tick));
      // Tick 54 still shows the blank window of step 54, but the counter is already back at 0,
      // which makes the next tick step 1 again.
      QCOMPARE(ScrollStep, tick == 54 ? 0 : tick);
    }
    box.Timer1Timer();
    QCOMPARE(ScrollStep, 1);
    QCOMPARE(box.Copyright->text(), Blanks(26) + QString::fromLatin1(kCreditLine).left(1));
  }

  // The label grows with its text, so the whole credit line is on screen.
  void creditLabelShowsTheWholeWindow() {
    TAboutBox box;
    box.Timer1->stop();
    box.FormActivate();
    for (int tick = 0; tick < 27; ++tick) box.Timer1Timer();
    QCOMPARE(box.Copyright->text(), QString::fromLatin1(kCreditLine));
    QVERIFY(box.Copyright->width() >= box.Copyright->fontMetrics().horizontalAdvance(kCreditLine));
    // right() is the last pixel inside the label, so this bound leaves the panel's last column
    // uncovered.
    QVERIFY(box.Copyright->geometry().right() <= box.Panel1->width() - 2);
  }

  void reopeningRestartsTheMarquee() {
    TAboutBox box;
    box.Timer1->stop();
    box.show();
    for (int tick = 0; tick < 30; ++tick) box.Timer1Timer();
    box.accept();
    QVERIFY(!box.isVisible());
    box.Timer1Timer();  // hidden, the marquee goes on
    // 30 ticks while open and one while hidden make 31, short of the wrap at 54.
    QCOMPARE(ScrollStep, 31);

    box.show();
    QCOMPARE(ScrollStep, 0);
    box.Timer1Timer();
    QCOMPARE(box.Copyright->text(), Blanks(26) + QString::fromLatin1(kCreditLine).left(1));
  }

  void timerTicksEvery200msAlsoWhileHidden() {
    TAboutBox box;
    QCOMPARE(box.Timer1->interval(), 200);
    QVERIFY(!box.isVisible());
    ScrollStep = 0;
    // The macro runs the event loop while it waits, which lets the real timer fire. Two ticks take
    // about 400 ms; the 5 seconds are room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(ScrollStep >= 2, 5000);
  }

  void linksHandTheirTargetsToTheDesktop() {
    TAboutBox box;
    box.show();
    // Simulated clicks need the window to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label1, Qt::LeftButton);
    QTest::mouseClick(box.Label2, Qt::LeftButton);
    QCOMPARE(box.Label1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(box.Label2->cursor().shape(), Qt::PointingHandCursor);

    // QCOMPARE leaves the test when it fails, so the indexing below never runs past the end of the
    // list.
    QCOMPARE(desktop_.urls.size(), size_t(2));
    QCOMPARE(desktop_.urls[0], QUrl(QString::fromLatin1(kHomePage)));
    const QUrl mail = desktop_.urls[1];
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), QString::fromLatin1(kErrorMail));
    QCOMPARE(mail.query(QUrl::FullyDecoded), QStringLiteral("Subject=ERRORI Parlanda"));
    // Decoding the complete encoded address also checks how its parts are joined, which the
    // separate checks above do not.
    QCOMPARE(QUrl::fromPercentEncoding(mail.toEncoded()),
             "mailto:" + QString::fromLatin1(kErrorMail) + "?Subject=ERRORI Parlanda");
    QCOMPARE(desktop_.systemInfoStarts, 0);
    QVERIFY(box.isVisible());  // the links leave the box open
  }

  // A right click or a press dragged off the label is not a click.
  void onlyAFullLeftClickOpensALink() {
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label1, Qt::RightButton);
    QTest::mousePress(box.Label2, Qt::LeftButton);
    // The point is relative to the label, so (-5, -5) lies outside its top left corner.
    QTest::mouseRelease(box.Label2, Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(desktop_.urls.empty());
  }

  // "System Info" with no program to start closes the box and shows nothing.
  void systemInfoClosesTheBoxEvenWhenNothingStarts() {
    TAboutBox box;
    // Starts as true so that the test fails if the callback below never runs.
    bool otherWindowShown = true;
    // exec() blocks until the box closes, so the click is queued beforehand and runs once exec()
    // has started its event loop.
    QTimer::singleShot(0, &box, [&] {
      QTest::mouseClick(box.Button1, Qt::LeftButton);
      otherWindowShown = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &box && w->isVisible()) otherWindowShown = true;
    });
    const int result = box.exec();
    // The recorder reports that nothing was started, yet the box must still close as accepted.
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!box.isVisible());
    QCOMPARE(desktop_.systemInfoStarts, 1);
    QVERIFY(desktop_.urls.empty());
    QVERIFY(!otherWindowShown);
  }

  void okClosesTheBox() {
    TAboutBox box;
    // Queued before exec() for the same reason as in the test above.
    QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.OKButton, Qt::LeftButton); });
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    QCOMPARE(desktop_.systemInfoStarts, 0);
  }

  // Every caption is fully visible in its label with the font it is drawn in.
  void captionsFitTheirLabels() {
    TAboutBox box;
    for (QLabel* label : {box.ProductName, box.Version, box.Label3, box.Label1, box.Label2}) {
      // Measured with the label's own font, so a bold caption is judged at its bold width.
      const int needed = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(needed <= label->width(),
               qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3")
                              .arg(label->text())
                              .arg(needed)
                              .arg(label->width())));
      QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
    }
    QVERIFY(box.Label1->font().bold() && box.Label2->font().bold());
    QVERIFY(!box.ProductName->font().bold());
    // The buttons need 8 pixels beyond their text, for the frame and some space around it.
    for (QPushButton* button : {box.OKButton, box.Button1})
      QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width());
  }

  // The picture is linked into the program and is the 70 by 67 JPEG.
  void pictureIsTheEmbeddedJpeg() {
    QImageReader reader(QString::fromLatin1(kProgramPicture));
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(70, 67));
    TAboutBox box;
    QVERIFY(!box.ProgramIcon->pixmap().isNull());
    // The label stretches the picture to its own size, so the two sizes need not agree.
    QVERIFY(box.ProgramIcon->hasScaledContents());
  }

 private:
  // Being a member, the recorder outlives the boxes, which are local to the tests.
  RecordingDesktop desktop_;
};

// Creates the QApplication that widgets need. The .moc include after it is there because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
