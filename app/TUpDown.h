// An up-down spinner: two small arrow buttons that step a whole number
// between a minimum and a maximum and show it in an associated edit.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Sets both limits; the position is brought inside them.
  void SetRange(int min, int max);
  // Moves to `position`, held inside the limits, and shows it in the associate.
  void SetPosition(int position);
  // Moves by `steps` (negative goes down); at a limit the value stays put (no wrap).
  void StepBy(int steps);

  // The edit that shows the position; the up and down arrow keys pressed in
  // it step this spinner too.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return associate_; }

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void PositionChanged(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPosition();

  QToolButton* up_;
  QToolButton* down_;
  QLineEdit* associate_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};
