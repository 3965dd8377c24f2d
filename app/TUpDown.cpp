// An up-down spinner built from two arrow buttons.
#include "TUpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace {

// The arrows take no focus, so clicking one leaves the keyboard where it was; auto-repeat makes a
// held arrow send clicked again and again, each one a step.
QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRepeat(true);
  return button;
}

}  // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(MakeArrow(this, Qt::UpArrow)), down_(MakeArrow(this, Qt::DownArrow)) {
  setFocusPolicy(Qt::NoFocus);
  resize(16, 21);
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  // A maximum below the minimum is raised to it, because std::clamp needs ordered limits:
  // SetRange(5, 2) gives 5 to 5 and moves the position to 5.
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
  const int clamped = std::clamp(position, min_, max_);
  const bool changed = clamped != position_;
  position_ = clamped;
  // Runs even when the number is unchanged, so that other text in the edit is replaced by the
  // position; the signal is kept for real changes.
  ShowPosition();
  if (changed) emit PositionChanged(position_);
}

void TUpDown::StepBy(int steps) {
  // Computed in a wider type so that a large step cannot overflow.
  const long long target = static_cast<long long>(position_) + steps;
  // With limits 0 to 100 and position 98, a step of 5 aims at 103 and ends at 100.
  SetPosition(static_cast<int>(std::clamp<long long>(target, min_, max_)));
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  if (associate_) associate_->removeEventFilter(this);
  associate_ = edit;
  if (associate_) associate_->installEventFilter(this);
  ShowPosition();
}

void TUpDown::ShowPosition() {
  if (associate_) associate_->setText(QString::number(position_));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      StepBy(key == Qt::Key_Up ? 1 : -1);
      // The key stops here and the edit never sees it; while the spinner is disabled, it goes on
      // to the edit.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The up arrow takes the upper half, the down arrow the rest.
void TUpDown::resizeEvent(QResizeEvent*) {
  // An odd height gives the spare pixel to the down arrow: 21 splits into 10 and 11.
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}
