// Opening a voice pack for the studio off the window's thread: its prompts
// decoded on a thread of their own while a progress box, whose "Interrompi"
// stops the opening, keeps the window answering.
#pragma once

#include <QString>
#include <string>

class PackSession;
class QWidget;

// Opens the pack at `path` into `session`, its prompts decoded into
// `scratch`, with a progress box over `parent`. False with `error` when it
// failed, false with `stopped` set when the user stopped it.
bool OpenPackWithProgress(QWidget* parent, const QString& path, const QString& scratch, PackSession& session,
                          std::string& error, bool& stopped);
