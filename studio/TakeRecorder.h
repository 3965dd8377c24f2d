// The take being recorded, as the device the sound source writes into: each
// buffer goes to the take's file, the level meter's figures, the waveform's
// slices and the watch for the end of speech. Tested by writing buffers into
// it; no sound server needed.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <memory>
#include <vector>

#include "Silence.h"
#include "TakeFile.h"

class TakeRecorder final : public QIODevice {
  Q_OBJECT
 public:
  static constexpr double kSliceSeconds = 0.01;  // one waveform slice

  // Records into `take` (begun) what comes in `format`, up to `maxSeconds`.
  // With `endSilence` > 0, that many seconds of silence after sound end the take.
  TakeRecorder(std::unique_ptr<Take> take, const QAudioFormat& format, double maxSeconds, double endSilence,
               QObject* parent = nullptr);
  ~TakeRecorder() override;

  bool isSequential() const override { return true; }

  struct Levels {
    float peak = 0;  // linear, full scale 1.0
    float rms = 0;
    bool clipped = false;  // anywhere in the take so far
  };
  // The levels since the last call.
  Levels TakeLevels();
  // The waveform slices completed since the last call (lowest, highest).
  std::vector<std::pair<float, float>> TakeSlices();

  int64_t Frames() const { return take_ ? take_->Frames() : 0; }
  double Seconds() const { return take_ ? take_->Seconds() : 0; }
  bool Full() const { return full_; }
  bool WriteFailed() const { return take_ && take_->WriteFailed(); }
  bool SpeechEnded() const { return speechEnded_; }
  // Whether any window so far was sound by the silence rule, and where the
  // last sound ended (frames).
  bool HasSound();
  int64_t SoundStart();
  int64_t SoundEnd();
  // The take, for the caller to commit or abandon; nothing is written after.
  std::unique_ptr<Take> Finish();

 signals:
  // Each is sent once, the moment it happens; connect queued, so that the
  // source is never stopped from inside its own write.
  void LimitReached();
  void WriteFailedNow();
  void SpeechEndedNow();

 protected:
  qint64 writeData(const char* data, qint64 size) override;
  qint64 readData(char*, qint64) override { return -1; }

 private:
  void Consume(const int16_t* samples, int64_t frames);
  void Watch(const int16_t* samples, int64_t frames);

  std::unique_ptr<Take> take_;
  QAudioFormat format_;
  int64_t limit_;
  int64_t endSilenceFrames_;
  std::vector<char> carry_;        // bytes of a frame not yet complete
  std::vector<int16_t> convert_;   // samples of a format other than 16-bit
  std::vector<float> floats_;
  SoundFinder finder_;
  int64_t watched_ = 0;  // frames given to the finder
  bool full_ = false;
  bool speechEnded_ = false;
  bool failedSent_ = false;
  float peak_ = 0;
  double squares_ = 0;
  int64_t samples_ = 0;
  bool clipped_ = false;
  int64_t sliceFrames_;
  int64_t sliceFill_ = 0;
  float sliceLow_ = 0;
  float sliceHigh_ = 0;
  std::vector<std::pair<float, float>> slices_;
};
