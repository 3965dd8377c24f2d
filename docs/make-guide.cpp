// Turns the guide's HTML into Guida.pdf (A4) with Qt's own PDF writer.
//
//   make-guide <guida.html> <Guida.pdf>
//
// The HTML holds the marker <!--TABELLA-FRASI-->, which is replaced by the
// table of the 59 prompts built from the program's own prompt table, so the
// guide always lists the names the program expects.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>
#include <QTextStream>
#include <cstdio>

#include "PromptTable.h"

namespace {

// What each prompt should say, by its name without extension.
const QHash<QString, QString>& Phrases() {
  static const QHash<QString, QString> phrases = {
      {"After", "«dopo»"},
      {"50", "«cinquanta»"},
      {"80", "«ottanta»"},
      {"100", "«cento»"},
      {"200", "«duecento»"},
      {"300", "«trecento»"},
      {"400", "«quattrocento»"},
      {"500", "«cinquecento»"},
      {"600", "«seicento»"},
      {"700", "«settecento»"},
      {"800", "«ottocento»"},
      {"Meters", "«metri»"},
      {"Arrive", "«sei arrivato a destinazione»"},
      {"TurnRight", "«svolta a destra»"},
      {"2ndLeft", "«prendi la seconda a sinistra»"},
      {"2ndRight", "«prendi la seconda a destra»"},
      {"3rdLeft", "«prendi la terza a sinistra»"},
      {"3rdRight", "«prendi la terza a destra»"},
      {"AhExit", "«più avanti, prendi l'uscita»"},
      {"AhExitLeft", "«più avanti, prendi l'uscita a sinistra»"},
      {"AhExitRight", "«più avanti, prendi l'uscita a destra»"},
      {"AhFerry", "«più avanti, prendi il traghetto»"},
      {"AhKeepLeft", "«più avanti, mantieni la sinistra»"},
      {"AhKeepRight", "«più avanti, mantieni la destra»"},
      {"AhLeftTurn", "«più avanti, svolta a sinistra»"},
      {"AhRightTurn", "«più avanti, svolta a destra»"},
      {"AhUTurn", "«più avanti, fai inversione a U»"},
      {"BearLeft", "«tieniti a sinistra»"},
      {"BearRight", "«tieniti a destra»"},
      {"Charge", "«strada a pedaggio»"},
      {"Depart", "«partenza: segui il percorso»"},
      {"KeepLeft", "«mantieni la sinistra»"},
      {"KeepRight", "«mantieni la destra»"},
      {"LnLeft", "«usa la corsia di sinistra»"},
      {"LnRight", "«usa la corsia di destra»"},
      {"MwEnter", "«entra in autostrada»"},
      {"MwExit", "«esci dall'autostrada»"},
      {"MwExitLeft", "«esci dall'autostrada a sinistra»"},
      {"MwExitRight", "«esci dall'autostrada a destra»"},
      {"RbBack", "«alla rotonda, torna indietro»"},
      {"RbCross", "«alla rotonda, prosegui dritto»"},
      {"RbExit1", "«alla rotonda, prendi la prima uscita»"},
      {"RbExit2", "«alla rotonda, prendi la seconda uscita»"},
      {"RbExit3", "«alla rotonda, prendi la terza uscita»"},
      {"RbExit4", "«alla rotonda, prendi la quarta uscita»"},
      {"RbExit5", "«alla rotonda, prendi la quinta uscita»"},
      {"RbExit6", "«alla rotonda, prendi la sesta uscita»"},
      {"RbLeft", "«alla rotonda, svolta a sinistra»"},
      {"RbRight", "«alla rotonda, svolta a destra»"},
      {"RoadEnd", "«alla fine della strada»"},
      {"SharpLeft", "«svolta stretta a sinistra»"},
      {"SharpRight", "«svolta stretta a destra»"},
      {"Straight", "«prosegui dritto»"},
      {"TakeFerry", "«prendi il traghetto»"},
      {"Then", "«poi»"},
      {"TryUTurn", "«appena possibile, fai inversione a U»"},
      {"TurnLeft", "«svolta a sinistra»"},
      {"UTurn", "«fai inversione a U»"},
      {"Yards", "«iarde»"},
  };
  return phrases;
}

QString Html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The prompt table as HTML rows; empty when a prompt has no phrase.
QString PromptTableHtml() {
  QString html =
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"97%\">"
      "<thead><tr><th width=\"5%\">N.</th><th width=\"21%\">File ogg</th>"
      "<th width=\"21%\">File wav</th><th width=\"15%\">Numerato</th>"
      "<th width=\"38%\">Che cosa deve dire</th></tr></thead>";
  for (int k = 1; k <= kPromptCount; ++k) {
    const QString base = QString::fromStdString(OggName(k)).section('.', 0, 0);
    const auto phrase = Phrases().constFind(base);
    if (phrase == Phrases().cend()) {
      std::fprintf(stderr, "make-guide: no phrase for the prompt %s\n", OggName(k).c_str());
      return {};
    }
    html += QStringLiteral("<tr><td align=\"right\" width=\"5%\">%1</td><td width=\"21%\">%2</td>"
                           "<td width=\"21%\">%3</td><td width=\"15%\">%4</td><td width=\"38%\">%5</td></tr>")
                .arg(k)
                .arg(Html(OggName(k)), Html(WavName(k)), Html(NumberedName(k)), phrase->toHtmlEscaped());
  }
  return html + "</table>";
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-guide <guida.html> <Guida.pdf>\n");
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make-guide: cannot read %s\n", argv[1]);
    return 1;
  }
  QString html = QString::fromUtf8(source.readAll());
  const QString marker = QStringLiteral("<!--TABELLA-FRASI-->");
  if (!html.contains(marker)) {
    std::fprintf(stderr, "make-guide: %s has no %s marker\n", argv[1], qPrintable(marker));
    return 1;
  }
  const QString table = PromptTableHtml();
  if (table.isEmpty()) return 1;
  html.replace(marker, table);

  const QString target = QString::fromLocal8Bit(argv[2]);
  const QString partial = target + QStringLiteral(".part");
  {
    QPdfWriter writer(partial);
    writer.setTitle(QStringLiteral("Parlanda - Guida"));
    writer.setCreator(QStringLiteral("Parlanda"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    writer.setResolution(300);

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    // Plain glyphs, no ligatures: the PDF's text stays searchable and copyable
    // letter for letter ("file", not a single "fi" glyph).
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.print(&writer);
  }
  // Written aside and renamed, so a failed run never leaves a truncated guide.
  QFile::remove(target);
  if (!QFile::rename(partial, target)) {
    std::fprintf(stderr, "make-guide: cannot write %s\n", argv[2]);
    QFile::remove(partial);
    return 1;
  }
  return 0;
}
