// "Prova su strada" from the studio: the route played from the takes of a
// folder (or of an opened pack's decoded prompts) in a window of its own.
#pragma once

#include <QString>

#include "VoiceLanguage.h"

class DriveWindow;
class QWidget;

// Opens and starts playing the test drive of the takes in `folder` (ends
// with '/'), named `label`, over `parent`; the window deletes itself when
// closed. Null with the reason in `why` when the takes cannot be read.
DriveWindow* StartTestDrive(QWidget* parent, const QString& folder, const QString& label, VoiceLanguage language,
                            QString& why);
