// The About box: product, release and version, today's date, a scrolling
// credit line and the links to the maker.
#pragma once

#include <QDialog>

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};
