// Turns the guide's HTML into Guida.pdf (A4) with Qt's own PDF writer.
//
//   make-guide <guida.html> <Guida.pdf>
//
// The HTML holds the marker <!--TABELLA-FRASI-->, which is replaced by the
// table of the 59 prompts built from the program's own prompt table, so the
// guide always lists the names the program expects and the phrases that the
// recordings check prints. Where it holds <!--FRASI-ALTRE-LINGUE-->, that is
// replaced by the phrases of every other voice language, one table each,
// from the same phrase tables the studio and the check read.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QString>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <cstdio>

#include "PromptTable.h"
#include "VoiceLanguage.h"

namespace {

QString Html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The prompt table as HTML rows.
QString PromptTableHtml() {
  QString html =
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"97%\">"
      "<thead><tr><th width=\"5%\">N.</th><th width=\"21%\">File ogg</th>"
      "<th width=\"21%\">File wav</th><th width=\"15%\">Numerato</th>"
      "<th width=\"38%\">Che cosa deve dire</th></tr></thead>";
  for (int k = 1; k <= kPromptCount; ++k) {
    html += QStringLiteral("<tr><td align=\"right\" width=\"5%\">%1</td><td width=\"21%\">%2</td>"
                           "<td width=\"21%\">%3</td><td width=\"15%\">%4</td><td width=\"38%\">%5</td></tr>")
                .arg(k)
                .arg(Html(OggName(k)), Html(WavName(k)), Html(NumberedName(k)),
                     Html("«" + PromptPhrase(k) + "»"));
  }
  return html + "</table>";
}

// The phrases of the voice languages other than Italian: a heading and a
// table of name and phrase for each.
QString OtherLanguagesHtml() {
  QString html;
  for (VoiceLanguage language : kVoiceLanguages) {
    if (language == VoiceLanguage::Italian) continue;
    const std::string_view name = VoiceLanguageName(language);
    const std::string_view code = VoiceLanguageCode(language);
    html += QStringLiteral("<h3>%1 (%2)</h3>")
                .arg(Html(std::string(name)), Html(std::string(code)));
    html +=
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"97%\">"
        "<thead><tr><th width=\"5%\">N.</th><th width=\"25%\">Frase</th>"
        "<th width=\"70%\">Che cosa deve dire</th></tr></thead>";
    for (int k = 1; k <= kPromptCount; ++k) {
      const std::string ogg = OggName(k);
      html += QStringLiteral("<tr><td align=\"right\" width=\"5%\">%1</td><td width=\"25%\">%2</td>"
                             "<td width=\"70%\">%3</td></tr>")
                  .arg(k)
                  .arg(Html(ogg.substr(0, ogg.rfind('.'))), Html("«" + PromptPhrase(language, k) + "»"));
    }
    html += "</table>";
  }
  return html;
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
  html.replace(marker, PromptTableHtml());
  html.replace(QStringLiteral("<!--FRASI-ALTRE-LINGUE-->"), OtherLanguagesHtml());

  // A picture that cannot be read would leave the guide blank: refused instead.
  const QDir folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteDir();
  const QRegularExpression image(QStringLiteral("<img[^>]*\\ssrc=\"([^\"]+)\""));
  for (auto it = image.globalMatch(html); it.hasNext();) {
    const QString picture = it.next().captured(1);
    if (QImage(folder.absoluteFilePath(picture)).isNull()) {
      std::fprintf(stderr, "make-guide: cannot read the picture %s\n", qPrintable(picture));
      return 1;
    }
  }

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
    // Pictures are found beside the HTML.
    const QUrl base = QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    document.setBaseUrl(base);
    document.setMetaInformation(QTextDocument::DocumentUrl, base.toString());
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
