// Not a test: saves a picture of the studio for the user guide
// (tests/studio/screenshot.sh), on a folder of made-up takes: eight recorded,
// one of them with a second of silence at its start, the third selected.
// With "continuous", the studio is in its continuous mode between two
// prompts: eight takes made, listening for the ninth.
//   studio-shot <folder for the takes> <picture.png> [continuous]
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTableWidget>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Catalogue.h"
#include "QtText.h"
#include "StudioWindow.h"
#include "TakeProgram.h"

namespace {

constexpr int kRate = 44100;

// Something like a spoken phrase: syllables of a voiced sound between short
// pauses, `lead` and `tail` seconds of near silence around it.
std::vector<int16_t> Phrase(double seconds, double lead, double tail, double level, int seed) {
  std::vector<int16_t> out;
  const auto total = static_cast<int>((lead + seconds + tail) * kRate);
  unsigned noise = 12345u + static_cast<unsigned>(seed);
  for (int i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / kRate - lead;
    noise = noise * 1103515245u + 12345u;
    double v = ((noise >> 16) & 0x7fff) / 32768.0 * 0.0006;
    if (t >= 0 && t < seconds) {
      const double syllable = std::pow(std::fabs(std::sin(M_PI * t * (2.5 + seed * 0.3))), 0.7);
      const double fade = std::min(1.0, std::min(t, seconds - t) * 20);
      const double f0 = 150 + 25 * std::sin(2 * M_PI * 0.7 * t + seed);
      double voiced = 0;
      for (int h = 1; h <= 6; ++h) voiced += std::sin(2 * M_PI * f0 * h * t + h) / h;
      v += level * syllable * fade * voiced / 2.4;
    }
    out.push_back(static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767));
  }
  return out;
}

bool WriteTake(const StudioFolder& folder, int position, const std::vector<int16_t>& samples) {
  auto take = folder.StartTake(position, kRate, 1);
  return take->Begin() && take->Append(samples.data(), static_cast<int64_t>(samples.size())) &&
         take->Commit({});
}

}  // namespace

int main(int argc, char** argv) {
  // The studio speaks the language of the environment, as the program does.
  SetUpCatalogue(PARLANDA_DIST_DIR "/");
  QApplication app(argc, argv);
  InstallQtCatalogue(app);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: studio-shot <folder> <picture.png> [continuous]\n");
    return 2;
  }
  const bool continuous = argc == 4 && QByteArray(argv[3]) == "continuous";
  SetTakeProgram(PARLANDA_DIST_DIR "/parlanda-rec");
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  StudioFolder takes;
  takes.Open(QFile::encodeName(folder).toStdString());
  for (int k = 1; k <= 8; ++k) {
    const double lead = k == 5 ? 1.2 : 0.15 + 0.05 * (k % 3);
    if (!WriteTake(takes, k, Phrase(0.8 + 0.15 * (k % 4), lead, 0.25, 0.55 + 0.04 * (k % 3), k))) {
      std::fprintf(stderr, "studio-shot: cannot write the takes\n");
      return 1;
    }
  }

  StudioWindow studio;
  studio.resize(1000, 760);
  studio.OpenFolder(folder);
  studio.ContinuousBox->setChecked(continuous);
  studio.SelectPrompt(continuous ? 9 : 3);
  studio.Table->scrollToTop();
  studio.show();
  if (continuous) QTimer::singleShot(300, &studio, [&] { studio.StartListening(); });
  QTimer::singleShot(continuous ? 3000 : 1500, &studio, [&] {
    const QString target = QString::fromLocal8Bit(argv[2]);
    const int rc = studio.grab().save(target) ? 0 : 1;
    if (rc != 0) std::fprintf(stderr, "studio-shot: cannot save %s\n", argv[2]);
    QApplication::exit(rc);
  });
  return app.exec();
}
