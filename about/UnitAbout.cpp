// The About box.
#include "UnitAbout.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {}
