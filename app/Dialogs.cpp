// The window's adapters: the file dialogs and the progress list.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

#include "Form1.h"
#include "Runner.h"

namespace {

// "Description (*.a)|*.a|Other|*.b;*.c" in Qt's form: one "Description (*.a)"
// per pair, the patterns blank-separated.
QStringList NameFilters(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Qt reads the patterns from the last parentheses; the shown ones go.
    description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.simplified());
  }
  return filters;
}

}  // namespace

bool TFileDialog::Execute(QWidget* parent) {
  if (QuitSource && QuitSource->QuitRequested()) return false;
  if (ExecuteHook) return ExecuteHook(*this);

  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);  // no check that the chosen file exists
  if (kind_ == Kind::Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
  }
  const QStringList filters = NameFilters(Filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!FileName.isEmpty()) {
    const QFileInfo last(FileName);
    if (!last.isRelative()) dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath());
  return true;
}

// Paints a changed counter line: the first change at once, then at most one
// paint per interval with the latest text.
class ListBoxProgress::CounterPainter final : public QObject {
 public:
  explicit CounterPainter(QListWidget* list) : QObject(list), list_(list) {
    cooldown_.setSingleShot(true);
    cooldown_.setInterval(kCounterPaintMs);
    connect(&cooldown_, &QTimer::timeout, this, [this] {
      if (pending_) PaintNow();
    });
  }

  // The last line's text has changed without the view being told.
  void Changed() {
    if (cooldown_.isActive())
      pending_ = true;
    else
      PaintNow();
  }

  // Schedules what is pending with the next paint, as any other change.
  void Flush() {
    if (pending_) UpdateLast();
    pending_ = false;
  }
  void Drop() { pending_ = false; }

 private:
  void PaintNow() {
    pending_ = false;
    UpdateLast();
    cooldown_.start();
  }
  void UpdateLast() {
    const int count = list_->count();
    if (count > 0) list_->viewport()->update(list_->visualItemRect(list_->item(count - 1)));
  }

  QListWidget* list_;
  QTimer cooldown_;
  bool pending_ = false;
};

ListBoxProgress::ListBoxProgress(QListWidget* list)
    : list_(list), counter_(list ? new CounterPainter(list) : nullptr) {}

void ListBoxProgress::Add(const std::string& line) {
  counter_->Flush();
  list_->addItem(QString::fromStdString(line));
  list_->scrollToBottom();
}

// The counter lines change with every tool run: the last item takes the new
// text in place, which has the same effect as removing it and adding a new
// one. The view is not told (it would lay out and paint the line each time);
// the counter painter shows the change.
void ListBoxProgress::ReplaceLast(const std::string& line) {
  const int count = list_->count();
  if (count == 0) {
    Add(line);
    return;
  }
  {
    const QSignalBlocker quiet(list_->model());
    list_->item(count - 1)->setText(QString::fromStdString(line));
  }
  counter_->Changed();
}

// Lines only ever change at the end of the list, so painting the last row now
// shows what changed; anything else pending is painted with the next events.
// A stage may refresh for every file it handles, far more often than the
// screen shows a new frame: within kRefreshMs of the last paint the row is
// painted with the next events instead.
void ListBoxProgress::Refresh() {
  counter_->Drop();
  const int count = list_->count();
  QWidget* viewport = list_->viewport();
  const QRect row = count == 0 ? viewport->rect() : list_->visualItemRect(list_->item(count - 1));
  if (lastRefresh_.isValid() && !lastRefresh_.hasExpired(kRefreshMs)) {
    viewport->update(row);
    return;
  }
  viewport->repaint(row);
  lastRefresh_.start();
}

void ListBoxProgress::Clear() {
  counter_->Drop();
  list_->clear();
}
