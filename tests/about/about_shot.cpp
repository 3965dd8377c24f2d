// Shows the About box as the program does and saves two pictures: the box's
// client area, and the same area with the place of every part drawn over it
// in red, for checking the layout by eye.
//
//   about-shot <box.png> <outlined.png>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "UnitAbout.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: about-shot <box.png> <outlined.png>\n");
    return 2;
  }
  SetToday(QDate(2024, 3, 5));
  TAboutBox box;
  bool saved = false;
  // Step 27: the whole credit line is on show.
  QTimer::singleShot(27 * 200 + 100, &box, [&] {
    const QPixmap shot = box.grab();
    QPixmap outlined = shot;
    QPainter painter(&outlined);
    painter.setPen(QColor(255, 0, 0, 160));
    const QPoint panel = box.Panel1->pos();
    painter.drawRect(box.Panel1->geometry().adjusted(0, 0, -1, -1));
    for (QLabel* part : {box.ProgramIcon, box.ProductName, box.Version, box.Copyright, box.Comments,
                         box.Label1, box.Label2, box.Label3})
      painter.drawRect(part->geometry().translated(panel).adjusted(0, 0, -1, -1));
    painter.drawRect(box.OKButton->geometry().adjusted(0, 0, -1, -1));
    painter.drawRect(box.Button1->geometry().adjusted(0, 0, -1, -1));
    painter.end();
    saved = shot.save(QString::fromLocal8Bit(argv[1])) && outlined.save(QString::fromLocal8Bit(argv[2]));
    std::printf("caption: \"%s\"\nposition: %d,%d size %dx%d\n", qPrintable(box.windowTitle()), box.x(),
                box.y(), box.width(), box.height());
    box.accept();
  });
  box.exec();
  return saved ? 0 : 1;
}
