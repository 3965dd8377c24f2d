// Turns the guide's HTML into Guida.pdf (A4) with Qt's own PDF writer.
//
//   make-guide [--english] <guida.html> <Guida.pdf>
//
// The HTML holds the marker <!--TABELLA-FRASI-->, which is replaced by the
// table of the 59 prompts built from the program's own prompt table, so the
// guide always lists the names the program expects and the phrases that the
// recordings check prints. Where it holds <!--FRASI-ALTRE-LINGUE-->, that is
// replaced by the phrases of every other voice language, one table each,
// from the same phrase tables the studio and the check read. With --english
// the tables speak English and the prompt table gives the English (metres)
// phrases, the appendix every other language, Italian among them.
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
#include <string_view>

#include "PromptTable.h"
#include "VoiceLanguage.h"

namespace {

QString Html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The guide's own language: the words of its tables and the voice language
// of its prompt table.
struct GuideLanguage {
  VoiceLanguage phrases;
  const char* title;
  const char* number;
  const char* oggFile;
  const char* wavFile;
  const char* numbered;
  const char* toSay;
  const char* prompt;
};
constexpr GuideLanguage kItalian{VoiceLanguage::Italian, "Parlanda - Guida", "N.", "File ogg", "File wav",
                                 "Numerato", "Che cosa deve dire", "Frase"};
constexpr GuideLanguage kEnglish{VoiceLanguage::EnglishMetres, "Parlanda - Guide", "No", "Ogg file", "WAV file",
                                 "Numbered", "What it says", "Prompt"};

// The prompt table as HTML rows.
QString PromptTableHtml(const GuideLanguage& guide) {
  QString html = QStringLiteral(
                     "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"97%\">"
                     "<thead><tr><th width=\"5%\">%1</th><th width=\"21%\">%2</th>"
                     "<th width=\"21%\">%3</th><th width=\"15%\">%4</th>"
                     "<th width=\"38%\">%5</th></tr></thead>")
                     .arg(guide.number, guide.oggFile, guide.wavFile, guide.numbered, guide.toSay);
  for (int k = 1; k <= kPromptCount; ++k) {
    html += QStringLiteral("<tr><td align=\"right\" width=\"5%\">%1</td><td width=\"21%\">%2</td>"
                           "<td width=\"21%\">%3</td><td width=\"15%\">%4</td><td width=\"38%\">%5</td></tr>")
                .arg(k)
                .arg(Html(OggName(k)), Html(WavName(k)), Html(NumberedName(k)),
                     Html("«" + PromptPhrase(guide.phrases, k) + "»"));
  }
  return html + "</table>";
}

// The phrases of the voice languages other than the guide's own: a heading
// and a table of name and phrase for each.
QString OtherLanguagesHtml(const GuideLanguage& guide) {
  QString html;
  for (VoiceLanguage language : kVoiceLanguages) {
    if (language == guide.phrases) continue;
    const std::string_view name = VoiceLanguageName(language);
    const std::string_view code = VoiceLanguageCode(language);
    html += QStringLiteral("<h3>%1 (%2)</h3>")
                .arg(Html(std::string(name)), Html(std::string(code)));
    html += QStringLiteral(
                "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"97%\">"
                "<thead><tr><th width=\"5%\">%1</th><th width=\"25%\">%2</th>"
                "<th width=\"70%\">%3</th></tr></thead>")
                .arg(guide.number, guide.prompt, guide.toSay);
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
  const bool english = argc == 4 && std::string_view(argv[1]) == "--english";
  if (argc != 3 && !english) {
    std::fprintf(stderr, "usage: make-guide [--english] <guida.html> <Guida.pdf>\n");
    return 2;
  }
  // files[1] is the HTML, files[2] the PDF.
  char** const files = argv + (english ? 1 : 0);
  const GuideLanguage& guide = english ? kEnglish : kItalian;
  QFile source(QString::fromLocal8Bit(files[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make-guide: cannot read %s\n", files[1]);
    return 1;
  }
  QString html = QString::fromUtf8(source.readAll());
  const QString marker = QStringLiteral("<!--TABELLA-FRASI-->");
  if (!html.contains(marker)) {
    std::fprintf(stderr, "make-guide: %s has no %s marker\n", files[1], qPrintable(marker));
    return 1;
  }
  html.replace(marker, PromptTableHtml(guide));
  html.replace(QStringLiteral("<!--FRASI-ALTRE-LINGUE-->"), OtherLanguagesHtml(guide));

  // A picture that cannot be read would leave the guide blank: refused instead.
  const QDir folder = QFileInfo(QString::fromLocal8Bit(files[1])).absoluteDir();
  const QRegularExpression image(QStringLiteral("<img[^>]*\\ssrc=\"([^\"]+)\""));
  for (auto it = image.globalMatch(html); it.hasNext();) {
    const QString picture = it.next().captured(1);
    if (QImage(folder.absoluteFilePath(picture)).isNull()) {
      std::fprintf(stderr, "make-guide: cannot read the picture %s\n", qPrintable(picture));
      return 1;
    }
  }

  const QString target = QString::fromLocal8Bit(files[2]);
  const QString partial = target + QStringLiteral(".part");
  {
    QPdfWriter writer(partial);
    writer.setTitle(QString::fromUtf8(guide.title));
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
    const QUrl base = QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(files[1])).absoluteFilePath());
    document.setBaseUrl(base);
    document.setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    document.setHtml(html);
    document.print(&writer);
  }
  // Written aside and renamed, so a failed run never leaves a truncated guide.
  QFile::remove(target);
  if (!QFile::rename(partial, target)) {
    std::fprintf(stderr, "make-guide: cannot write %s\n", files[2]);
    QFile::remove(partial);
    return 1;
  }
  return 0;
}
