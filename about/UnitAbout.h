// The About box: product, release and version, today's date, a scrolling
// credit line and the links to the maker.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

#include "Catalogue.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The maker's home page and error-report address, opened by the two links.
inline constexpr char kHomePage[] = "https://parlanda.example.org/";
inline constexpr char kErrorMail[] = "errori@parlanda.example.org";
// Appended to the mail link so that a new report carries the right subject.
inline constexpr char kErrorSubject[] = "?Subject=ERRORI Parlanda";
// The credit line that scrolls through the Copyright label: 27 characters,
// which the marquee's pad, window and cycle below are built on.
inline constexpr char kCreditLine[] = N_("A cura del gruppo Parlanda.");
inline constexpr int kCreditLength = 27;
static_assert(sizeof(kCreditLine) - 1 == kCreditLength);
inline constexpr int kMarqueeCycle = 2 * kCreditLength;
// Resource path of the program's picture (70 by 67 pixels), also the window icon.
inline constexpr char kProgramPicture[] = ":/about/parlanda.jpg";

// The marquee's position, kept between openings of the box; 0 at start.
extern int ScrollStep;

// Today's local date as dd/mm/yyyy (day and month with two digits, the year in full).
QString FormatToday();
QString FormatToday(const QDate& date);
// The date that FormatToday() reports from now on; an invalid date goes back
// to the system clock.
void SetToday(const QDate& date);

// The 27 characters of the padded credit line shown at `step` (1 to 54):
// the credit line enters at the right and leaves at the left.
QString MarqueeWindow(int step);

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QTimer* Timer1 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Label3 = nullptr;

  // Each opening: restarts the marquee and writes today's date into the caption.
  void FormActivate();
  // One marquee step, every 200 ms for the whole run, also while hidden.
  void Timer1Timer();
  // "Home page": the maker's home page in the default browser.
  void Label1Click();
  // "Riporta Errori": a new mail to the maker with the error subject.
  void Label2Click();
  // "System Info": the system information program, if the machine has one.
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
