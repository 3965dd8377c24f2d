// The studio's two drawings: the level meter and the waveform.
#pragma once

#include <QWidget>
#include <vector>

// Peak and RMS of the sound coming in, on a dBFS scale from -60 to 0, with a
// mark once the take has clipped.
class LevelMeter final : public QWidget {
  Q_OBJECT
 public:
  explicit LevelMeter(QWidget* parent = nullptr);
  // Linear levels, full scale 1.0.
  void SetLevels(float peak, float rms, bool clipped);
  float Peak() const { return peak_; }
  float Rms() const { return rms_; }
  bool Clipped() const { return clipped_; }
  QSize sizeHint() const override { return {300, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  float peak_ = 0;
  float rms_ = 0;
  bool clipped_ = false;
};

// A take's waveform: the lowest and highest sample of each slice of time,
// the trim points (where the sound starts and ends) and a cursor.
class WaveformView final : public QWidget {
  Q_OBJECT
 public:
  explicit WaveformView(QWidget* parent = nullptr);
  // A whole take: `low` and `high` are equal slices of `duration` seconds.
  void SetWave(std::vector<float> low, std::vector<float> high, double duration);
  void Clear();
  // While recording: one more slice of `sliceSeconds` at the end. The view
  // spans at least `minSpan` seconds.
  void StartLive(double sliceSeconds, double minSpan);
  // Adds a slice without repainting; the caller repaints at its own pace.
  void AppendLive(float low, float high);
  // Sound between `start` and `end` seconds; none when end <= start.
  void SetTrim(double start, double end);
  // The playback position in seconds; negative hides it.
  void SetCursor(double seconds);
  double Cursor() const { return cursor_; }
  int Slices() const { return static_cast<int>(low_.size()); }
  QSize sizeHint() const override { return {600, 100}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double Span() const;
  std::vector<float> low_;
  std::vector<float> high_;
  double sliceSeconds_ = 0;
  double minSpan_ = 0;
  double trimStart_ = 0;
  double trimEnd_ = 0;
  double cursor_ = -1;
};
