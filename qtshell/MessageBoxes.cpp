// Message boxes with a quit guard.
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

// Without a quit source the boxes are always shown.
bool BoxMessages::QuitRequested() const { return quitSource_ && quitSource_->QuitRequested(); }

QString BoxMessages::Title() const { return title_.isEmpty() ? QCoreApplication::applicationName() : title_; }

void BoxMessages::ShowMessage(const std::string& text) {
  // exec() waits for the user in an event loop of its own, so a box opened now would hold up the
  // quit.
  if (QuitRequested()) return;
  QMessageBox box(QMessageBox::NoIcon, Title(), QString::fromStdString(text), QMessageBox::Ok, owner_);
  // Keeps Qt from reading markup in the text, such as a file name holding "<b>".
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

TModalResult BoxMessages::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  // The caller gets the same answer as for a cancelled question, without one being asked.
  if (QuitRequested()) return TModalResult::mrCancel;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (type) {
    case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
    case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
    case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
    case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
  }
  // Any set of buttons other than mbYesNo comes down to a single Ok.
  const bool yesNo = buttons == TMsgDlgButtons::mbYesNo;
  const QMessageBox::StandardButtons choice =
      yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::StandardButtons(QMessageBox::Ok);
  QMessageBox box(icon, Title(), QString::fromStdString(text), choice, owner_);
  box.setTextFormat(Qt::PlainText);
  // Enter then answers No unless the user moves to Yes.
  if (yesNo && defaultNo_) box.setDefaultButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Ok: return TModalResult::mrOk;
    case QMessageBox::Yes: return TModalResult::mrYes;
    case QMessageBox::No: return TModalResult::mrNo;
    default: return TModalResult::mrCancel;
  }
}
