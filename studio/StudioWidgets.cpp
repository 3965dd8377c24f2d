// The level meter and the waveform.
#include "StudioWidgets.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

namespace {

// Draws the incoming level and a take's waveform, both from values that other code pushes in. The
// setters store what they get and ask for a repaint, and paintEvent works the picture out from the
// stored values; AppendLive stores without asking. The waveform turns seconds into pixels through
// Span(), so live slices, a saved take, the trim marks and the cursor share one time scale.
constexpr double kMeterFloorDb = -60;

// 0 at the floor, 1 at full scale.
double MeterFraction(float linear) {
  // Zero and negative levels have no usable logarithm and count as the floor. Otherwise 0.1 is -20
  // dB, which gives (-20 + 60) / 60, about 0.67 of the bar; a level above 1.0 is clamped to the
  // full bar.
  if (linear <= 0) return 0;
  const double db = 20 * std::log10(static_cast<double>(linear));
  return std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0, 1.0);
}

}  // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(16);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt does not clear the background of this widget, so paintEvent has to cover the whole
  // rectangle, the gap beside the bar included.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::SetLevels(float peak, float rms, bool clipped) {
  if (peak == peak_ && rms == rms_ && clipped == clipped_) return;
  peak_ = peak;
  rms_ = rms;
  clipped_ = clipped;
  update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect all = rect();
  const int clipWidth = fontMetrics().horizontalAdvance(QStringLiteral("CLIP")) + 8;
  const QRect bar = all.adjusted(0, 0, -clipWidth - 4, 0);
  const QRect clip(bar.right() + 4, all.top(), clipWidth, all.height());
  p.fillRect(all, palette().color(QPalette::Window));
  p.fillRect(bar, QColor(30, 30, 30));
  const int rmsWidth = static_cast<int>(bar.width() * MeterFraction(rms_));
  p.fillRect(QRect(bar.left(), bar.top() + 3, rmsWidth, bar.height() - 6), QColor(60, 180, 75));
  const int peakX = bar.left() + static_cast<int>(bar.width() * MeterFraction(peak_));
  // At full scale peakX falls just past the bar, so the mark is held back to keep both its columns
  // inside.
  p.fillRect(QRect(std::min(peakX, bar.right() - 1), bar.top(), 2, bar.height()), QColor(240, 200, 40));
  // Ticks every 10 dB.
  p.setPen(QColor(120, 120, 120));
  for (int db = -50; db < 0; db += 10) {
    const int x = bar.left() + static_cast<int>(bar.width() * (db - kMeterFloorDb) / -kMeterFloorDb);
    p.drawLine(x, bar.bottom() - 3, x, bar.bottom());
  }
  p.fillRect(clip, clipped_ ? QColor(220, 30, 30) : QColor(90, 40, 40));
  p.setPen(clipped_ ? Qt::white : QColor(160, 120, 120));
  p.drawText(clip, Qt::AlignCenter, QStringLiteral("CLIP"));
}

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(80);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaveformView::SetWave(std::vector<float> low, std::vector<float> high, double duration) {
  low_ = std::move(low);
  high_ = std::move(high);
  // A take of 6 s in 1200 slices gives 0.005 s each. The trim points and the cursor are left as
  // they were, so a caller that shows another take calls Clear first.
  sliceSeconds_ = low_.empty() ? 0 : duration / static_cast<double>(low_.size());
  minSpan_ = 0;
  update();
}

void WaveformView::Clear() {
  low_.clear();
  high_.clear();
  sliceSeconds_ = 0;
  trimStart_ = trimEnd_ = 0;
  cursor_ = -1;
  update();
}

void WaveformView::StartLive(double sliceSeconds, double minSpan) {
  // Clear zeroes sliceSeconds_, so it has to come before the new value is set.
  Clear();
  sliceSeconds_ = sliceSeconds;
  minSpan_ = minSpan;
}

void WaveformView::AppendLive(float low, float high) {
  low_.push_back(low);
  high_.push_back(high);
}

void WaveformView::SetTrim(double start, double end) {
  trimStart_ = start;
  trimEnd_ = end;
  update();
}

void WaveformView::SetCursor(double seconds) {
  if (seconds == cursor_) return;
  cursor_ = seconds;
  update();
}

double WaveformView::Span() const {
  // With a minimum of 5 s and slices of 0.05 s, 40 slices cover 2 s and fill two fifths of the
  // view; past 100 slices the span grows and the wave is squeezed.
  return std::max(minSpan_, sliceSeconds_ * static_cast<double>(low_.size()));
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect area = rect();
  p.fillRect(area, QColor(20, 24, 32));
  const int mid = area.center().y();
  const double half = area.height() / 2.0 - 2;
  p.setPen(QColor(70, 70, 90));
  p.drawLine(area.left(), mid, area.right(), mid);
  const double span = Span();
  if (low_.empty() || span <= 0) return;

  const int width = area.width();
  auto xOf = [&](double seconds) { return area.left() + static_cast<int>(seconds / span * width); };
  const bool hasTrim = trimEnd_ > trimStart_;
  if (hasTrim)
    p.fillRect(QRect(QPoint(xOf(trimStart_), area.top()), QPoint(xOf(trimEnd_), area.bottom())),
               QColor(35, 45, 60));

  // One vertical line per pixel column, from the slices under it.
  p.setPen(QColor(90, 170, 230));
  const auto slices = static_cast<double>(low_.size());
  const double slicesPerPixel = span / sliceSeconds_ / width;
  for (int x = 0; x < width; ++x) {
    const auto first = static_cast<size_t>(x * slicesPerPixel);
    if (first >= low_.size()) break;
    // At least one slice per column, even where a column is narrower than a slice: at 0.2 slices
    // per pixel, x = 3 gives first 0 and last 1. The cap keeps rounding from reading past the end.
    const auto last = static_cast<size_t>(std::min(slices, std::max<double>(first + 1, (x + 1) * slicesPerPixel)));
    float lo = 0, hi = 0;
    for (size_t i = first; i < last; ++i) {
      lo = std::min(lo, low_[i]);
      hi = std::max(hi, high_[i]);
    }
    p.drawLine(area.left() + x, mid - static_cast<int>(hi * half), area.left() + x,
               mid - static_cast<int>(lo * half));
  }

  if (hasTrim) {
    p.setPen(QPen(QColor(250, 170, 40), 1, Qt::DashLine));
    p.drawLine(xOf(trimStart_), area.top(), xOf(trimStart_), area.bottom());
    p.drawLine(xOf(trimEnd_), area.top(), xOf(trimEnd_), area.bottom());
  }
  if (cursor_ >= 0) {
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(xOf(cursor_), area.top(), xOf(cursor_), area.bottom());
  }
}
