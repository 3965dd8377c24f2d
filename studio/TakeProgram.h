// What the studio and its take program, parlanda-rec, agree on: the exit
// status that says why the microphone failed, and where the studio finds
// the program.
#pragma once

#include <QString>

enum TakeProgramStatus {
  kTakeAsked = 0,         // standard input closed: the take ended as asked
  kTakeUsage = 2,
  kTakeNoMicrophone = 3,  // no input with the id given
  kTakeOpenFailed = 4,
  kTakeReadFailed = 5,
  kTakeServerGone = 6,
};

// Why a take ended with `status`, in words for the user.
QString TakeProgramReason(int status);

// The take program: parlanda-rec beside the running program file, or the
// one set here (tests); an empty text restores the default.
void SetTakeProgram(const QString& path);
QString TakeProgram();
