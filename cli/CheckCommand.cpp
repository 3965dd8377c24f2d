// The check command: argument handling and the two forms of the report.
#include "CheckCommand.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "Catalogue.h"
#include "Files.h"
#include "NumberText.h"
#include "Usage.h"
#include "VoiceLanguage.h"
#include "Workspace.h"

namespace {

// Runs the check job: reads its words, has the recordings folder searched and measured, and
// reports the result as text or as a JSON array. RunCheck leads, from the arguments through
// FindRecordingSet and CheckRecordings to one of the two writers, which only read the finished
// RecordingsCheck. The exit status comes from the same result. Problems are named by ProblemName
// in the text, in the user's language, and by ProblemCode in the JSON. The phrases follow the
// voice language, which starts from the interface language and can be set by option.
constexpr const char* kPrefix = "parlanda-cli: ";
const std::string kLanguageOption = "--voice-language";

// The limits are written out as plain words and not taken from the measuring code, so a changed
// threshold or problem code has to be changed here too.
constexpr const char* kHelp = N_(
    "Uso: parlanda-cli check [--json] [--voice-language CODICE] [--quiet] REGISTRAZIONI\n"
    "\n"
    "Controlla le 59 registrazioni della cartella REGISTRAZIONI prima di farne una\n"
    "voce. La serie è trovata come la trova create: i file con i nomi dei messaggi\n"
    "(After.wav ... Yards.wav) quando ci sono tutti e 59, altrimenti i file\n"
    "numerati (01.wav ... 59.wav).\n"
    "\n"
    "Per ogni messaggio scrive la posizione, il file, la frase che deve dire, la\n"
    "durata, la frequenza e i canali, il picco (dBFS), il volume (LUFS), il\n"
    "silenzio all'inizio e alla fine, e i problemi trovati:\n"
    "  mancante          nessun file, o meno di 128 byte\n"
    "  illeggibile       il file non si legge come audio (è indicato il motivo)\n"
    "  frequenza bassa   frequenza di campionamento sotto 16000 Hz\n"
    "  troppi canali     più di due canali: una voce si fa da registrazioni mono o\n"
    "                    stereo, e create le rifiuta\n"
    "  distorta          3 o più campioni di fila a 0,999 del fondo scala o più in\n"
    "                    un canale (quanti tratti, e dove inizia il primo)\n"
    "  troppo bassa      picco sotto -20 dBFS\n"
    "  volume            volume più di 6 LU sopra o sotto la mediana della serie\n"
    "  silenzio          più di 0,5 s di silenzio all'inizio o alla fine\n"
    "\n"
    "Il volume è il volume integrato di EBU R128. Una registrazione più corta di\n"
    "0,4 s, troppo breve per un blocco di misura, è misurata come un solo blocco\n"
    "sull'intero file, senza soglia (indicato come \"file intero\"). Il silenzio è\n"
    "contato in finestre di 10 ms il cui livello RMS è, in ogni canale, più di 40 dB\n"
    "sotto il picco della registrazione stessa, o sotto -80 dBFS; un file senza\n"
    "suono è indicato come \"nessun suono\".\n"
    "\n"
    "Opzioni:\n"
    "  --json                    scrive un array JSON, un oggetto per messaggio, invece\n"
    "                            della tabella (i problemi con i loro codici: missing,\n"
    "                            unreadable, low-rate, channels, clipping, quiet,\n"
    "                            loudness, silence)\n"
    "  --voice-language CODICE   la lingua in cui è registrata la voce, per le frasi: it\n"
    "                            (Italiano), en-metres, en-yards (English, distanze in\n"
    "                            metri o in iarde), de, fr, es, nl, pt; predefinita:\n"
    "                            quella del programma (it, o en-metres in inglese)\n"
    "  --quiet                   scrive solo le registrazioni con problemi\n"
    "  --help                    scrive questo aiuto\n"
    "\n"
    "Stato d'uscita: 0 quando nessuna registrazione ha problemi, 1 quando qualcuna\n"
    "ne ha, 2 per un errore d'uso.\n");

// The level of pure silence is minus infinity in dB, so a value that isn't finite is shown as "no
// sound" instead of a number.
std::string Level(double db, const char* unit) {
  return std::isfinite(db) ? Fixed(db, 1) + " " + unit : std::string(Tr("nessun suono"));
}

// JSON has no way to write infinity or NaN, so such a value becomes null.
std::string JsonNumber(double value, int decimals) {
  return std::isfinite(value) ? Fixed(value, decimals) : std::string("null");
}

const char* SchemeText(RecordingScheme scheme) {
  return scheme == RecordingScheme::Named ? Tr("serie con i nomi (After.wav ... Yards.wav)")
                                          : Tr("serie numerata (01.wav ... 59.wav)");
}

// A problem in the user's words; the codes are for --json.
const char* ProblemName(Problem problem) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when Problem grows. The "?" below is for a value outside the enum.
  switch (problem) {
    case Problem::Missing: return Tr("mancante");
    case Problem::Unreadable: return Tr("illeggibile");
    case Problem::LowRate: return Tr("frequenza bassa");
    case Problem::Channels: return Tr("troppi canali");
    case Problem::Clipping: return Tr("distorta");
    case Problem::Quiet: return Tr("troppo bassa");
    case Problem::Loudness: return Tr("volume");
    case Problem::Silence: return Tr("silenzio");
  }
  return "?";
}

// Adds details for three problems only: the reason, the channel count, or the clipped stretches.
// The others appear as the bare name.
std::string ProblemText(const PromptCheck& prompt, Problem problem) {
  const RecordingMeasure& m = prompt.measure;
  std::string text = ProblemName(problem);
  switch (problem) {
    case Problem::Unreadable:
      text += " (" + m.error + ")";
      break;
    case Problem::Channels:
      text += " (" + std::to_string(m.channels) + ")";
      break;
    case Problem::Clipping:
      // The count goes in twice: as a number, so that TrN can choose between "tratto" and
      // "tratti", and as text for %1.
      text += " " + Fill(TrN("(%1 tratto, il primo a %2 s)", "(%1 tratti, il primo a %2 s)",
                             static_cast<unsigned long>(m.clippingRuns)),
                         {std::to_string(m.clippingRuns), Fixed(m.firstClip, 2)});
      break;
    default:
      break;
  }
  return text;
}

}  // namespace

// Gives a quoted JSON string that is valid UTF-8 whatever bytes come in, which matters because
// file names need not be UTF-8. ASCII is copied or escaped; longer sequences are checked byte by
// byte before being copied.
std::string JsonString(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  // Read as unsigned because plain char may be signed, and then bytes from 0x80 up would be
  // negative and pass for ASCII below.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is copied; anything else becomes U+FFFD.
    size_t length = 0;
    // The range allowed for the second byte. Some lead bytes narrow it below; later bytes use the
    // full 0x80 to 0xbf.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 could only start overlong forms, and a byte from 0x80 to 0xbf can't start a
    // sequence. Such bytes match no branch and leave length at 0, which marks them invalid.
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      // With a smaller second byte the code point would be below U+0800 and belong in two bytes.
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      // The lower bound keeps out code points that fit in three bytes; the upper one for 0xf4
      // keeps out those above U+10FFFF.
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    }
    // The length test comes first so that the loop never reads past the end: a sequence cut off by
    // the end of the text is invalid.
    bool valid = length > 0 && i + length <= size;
    for (size_t j = 1; valid && j < length; ++j) {
      const unsigned char next = bytes[i + j];
      const unsigned char lo = j == 1 ? low : 0x80;
      const unsigned char hi = j == 1 ? high : 0xbf;
      valid = next >= lo && next <= hi;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      // Skips a single byte, so the next one is judged on its own: 0xc3 followed by 'A' gives
      // U+FFFD and then a normal 'A'.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out + "\"";
}

// With `quiet` the heading, the recordings without problems and the closing summary are all left
// out, so a set with no problems prints nothing.
void WriteCheckText(const RecordingsCheck& check, std::ostream& out, VoiceLanguage language, bool quiet) {
  const RecordingSet& set = check.set;
  if (!quiet) {
    out << Fill(Tr("Registrazioni: %1"), {set.folder}) << "\n";
    out << Fill(Tr("Serie: %1"), {SchemeText(set.scheme)});
    if (!set.Complete()) out << Tr(", incompleta (nessuna delle due serie ha tutte le 59 registrazioni)");
    out << "\n\n";
  }

  // How many recordings have each problem, keyed by its code. Filled while the prompts are written
  // and read only by the summary.
  std::map<std::string, int> counts;
  for (const PromptCheck& prompt : check.prompts) {
    const RecordingMeasure& m = prompt.measure;
    const int k = prompt.position;
    if (quiet && prompt.problems.empty()) continue;
    out << (k < 10 ? " " : "") << k << "  " << ExtractFileName(prompt.path) << "  «"
        << PromptPhrase(language, k) << "»\n    ";
    // An unreadable or missing recording has no figures to show, so its line goes straight on to
    // the problems.
    if (m.readable) {
      out << Fill(Tr("%1 s, %2 Hz, %3 can.;  picco %4;  %5"),
                  {Fixed(m.duration, 2), std::to_string(m.rate), std::to_string(m.channels),
                   Level(m.peakDbfs, "dBFS"), Level(m.loudnessLufs, "LUFS")});
      if (m.loudnessMethod == LoudnessMethod::WholeFile) out << Tr(" (file intero)");
      out << Fill(Tr(";  silenzio %1 s / %2 s;  "), {Fixed(m.leadingSilence, 2), Fixed(m.trailingSilence, 2)});
    }
    if (prompt.problems.empty()) {
      out << "ok\n";
      continue;
    }
    out << TrN("problema: ", "problemi: ", prompt.problems.size());
    for (size_t i = 0; i < prompt.problems.size(); ++i) {
      out << (i ? ", " : "") << ProblemText(prompt, prompt.problems[i]);
      // A recording adds one to each kind it has, so the kinds can add up to more than the
      // recordings with problems: one that is both clipped and silent gives "1 con problemi
      // (distorta 1, silenzio 1)".
      ++counts[ProblemCode(prompt.problems[i])];
    }
    out << "\n";
  }

  if (quiet) return;
  const int withProblems = check.WithProblems();
  out << "\n"
      << Fill(TrN("%1 registrazione controllata: ", "%1 registrazioni controllate: ", check.prompts.size()),
              {std::to_string(check.prompts.size())});
  if (withProblems == 0) {
    out << Tr("nessun problema");
  } else {
    std::string kinds;
    // Walks the enum by value to list the kinds in their declared order. This relies on the values
    // running from 0 without gaps and on Silence being the last; a problem declared after it would
    // be missing from the summary.
    for (int p = 0; p <= static_cast<int>(Problem::Silence); ++p) {
      const Problem problem = static_cast<Problem>(p);
      const char* code = ProblemCode(problem);
      // count() looks without inserting, so kinds that didn't occur are skipped and not listed
      // with a 0.
      if (!counts.count(code)) continue;
      kinds += (kinds.empty() ? "" : ", ") + std::string(ProblemName(problem)) + " " + std::to_string(counts[code]);
    }
    out << Fill(Tr("%1 con problemi (%2)"), {std::to_string(withProblems), kinds});
  }
  if (std::isfinite(check.medianLoudness))
    out << Fill(Tr("; volume mediano %1"), {Level(check.medianLoudness, "LUFS")}) << "\n";
  else
    out << Tr("; nessun volume misurato") << "\n";
}

// Writes one object for each prompt, with or without problems, and each object has the same keys,
// so a reader can rely on them being there.
void WriteCheckJson(const RecordingsCheck& check, std::ostream& out, VoiceLanguage language) {
  out << "[\n";
  for (size_t i = 0; i < check.prompts.size(); ++i) {
    const PromptCheck& prompt = check.prompts[i];
    const RecordingMeasure& m = prompt.measure;
    // Guards the measured fields: without a readable file they are null, not the numbers left in
    // the struct. first_clip is also null when nothing clipped, as there is no first stretch to
    // place.
    const bool read = m.readable;
    out << "{\"position\": " << prompt.position << ", \"file\": " << JsonString(ExtractFileName(prompt.path))
        << ", \"path\": " << JsonString(prompt.path) << ", \"phrase\": " << JsonString(PromptPhrase(language, prompt.position))
        << ", \"format\": " << (read ? JsonString(m.format) : "null")
        << ", \"duration\": " << (read ? Fixed(m.duration, 3) : "null")
        << ", \"rate\": " << (read ? std::to_string(m.rate) : "null")
        << ", \"channels\": " << (read ? std::to_string(m.channels) : "null")
        << ", \"peak_dbfs\": " << (read ? JsonNumber(m.peakDbfs, 2) : "null")
        << ", \"loudness_lufs\": " << (read ? JsonNumber(m.loudnessLufs, 2) : "null")
        << ", \"loudness_method\": "
        << (!read || m.loudnessMethod == LoudnessMethod::None
                ? "null"
                : m.loudnessMethod == LoudnessMethod::Integrated ? "\"integrated\"" : "\"whole-file\"")
        << ", \"leading_silence\": " << (read ? Fixed(m.leadingSilence, 3) : "null")
        << ", \"trailing_silence\": " << (read ? Fixed(m.trailingSilence, 3) : "null")
        << ", \"clipping_runs\": " << (read ? std::to_string(m.clippingRuns) : "null")
        << ", \"first_clip\": " << (read && m.clippingRuns > 0 ? Fixed(m.firstClip, 3) : "null")
        << ", \"problems\": [";
    // The codes are put between quotes without going through JsonString, so they must stay free of
    // quotes, backslashes and control characters.
    for (size_t p = 0; p < prompt.problems.size(); ++p)
      out << (p ? ", " : "") << '"' << ProblemCode(prompt.problems[p]) << '"';
    // The reason is given only for a file that is there but can't be read. The comma depends on
    // the index because JSON allows none after the last object.
    out << "], \"error\": " << (m.present && !read ? JsonString(m.error) : "null") << "}"
        << (i + 1 < check.prompts.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

// An English interface gets the phrases in metres; those in yards have to be asked for with
// --voice-language en-yards.
VoiceLanguage InterfaceVoiceLanguage() {
  return CurrentUiLanguage() == UiLanguage::English ? VoiceLanguage::EnglishMetres : VoiceLanguage::Italian;
}

// Moves `i` only when the value is a separate word, leaving it on that value so that the caller's
// ++i goes past both. `language` changes only when the result is Read, and `error` only on
// UsageError.
OptionRead ReadVoiceLanguageOption(const std::vector<std::string>& args, std::size_t& i,
                                   VoiceLanguage& language, std::string& error) {
  const std::string& arg = args[i];
  // The '=' is part of the prefix test, so a longer name such as --voice-languages is not mistaken
  // for this option.
  if (arg != kLanguageOption && arg.rfind(kLanguageOption + "=", 0) != 0) return OptionRead::NotThisOption;
  std::string code;
  if (arg != kLanguageOption) {
    // The option name has 16 characters and the '=' one more, so for --voice-language=de the code
    // starts at 17 and is "de".
    code = arg.substr(kLanguageOption.size() + 1);
  } else if (i + 1 < args.size()) {
    code = args[++i];
  } else {
    error = Fill(Tr("manca il valore dopo %1"), {kLanguageOption}) + " (" + VoiceLanguageCodes() + ")";
    return OptionRead::UsageError;
  }
  const std::optional<VoiceLanguage> parsed = ParseVoiceLanguage(code);
  if (!parsed) {
    error = Fill(Tr("lingua della voce sconosciuta \"%1\" (una tra %2)"), {code, VoiceLanguageCodes()});
    return OptionRead::UsageError;
  }
  language = *parsed;
  return OptionRead::Read;
}

// Returns 0, 1 or 2 as the help says, or kCheckStopped. The report and the help go to `out`, usage
// errors to `err`.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const StopRequested& stop) {
  bool json = false;
  bool quiet = false;
  // The phrases in the language the program speaks, unless asked otherwise.
  VoiceLanguage language = InterfaceVoiceLanguage();
  bool optionsDone = false;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string optionError;
    // After "--" the option reader is not asked, so even "--voice-language" can be a folder name.
    // The reader may advance `i` past `arg`, but only with results that leave this pass at once,
    // so `arg` is still the current word further down.
    const OptionRead read = optionsDone ? OptionRead::NotThisOption
                                        : ReadVoiceLanguageOption(args, i, language, optionError);
    if (read == OptionRead::UsageError) {
      err << kPrefix << optionError << "\n";
      return 2;
    }
    if (read == OptionRead::Read) continue;
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      // Answers as soon as it is met: a wrong option before it is reported instead, and the words
      // after it are not looked at.
      out << Tr(kHelp);
      return 0;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg == "--quiet") {
      quiet = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << kPrefix << SeeHelp(Fill(Tr("opzione sconosciuta %1"), {arg})) << "\n";
      return 2;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.empty()) {
    err << kPrefix << SeeHelp(Fill(Tr("manca %1"), {Tr("REGISTRAZIONI")})) << "\n";
    return 2;
  }
  if (folders.size() > 1) {
    err << kPrefix << SeeHelp(Fill(Tr("argomento inatteso %1"), {folders[1]})) << "\n";
    return 2;
  }
  // Settled before any measuring, so that a mistyped path is a usage error with status 2 and not a
  // report on the recordings.
  if (!sys::StatusOf(folders[0]).folder) {
    err << kPrefix << SeeHelp(Fill(Tr("%1: REGISTRAZIONI non è una cartella"), {folders[0]})) << "\n";
    return 2;
  }

  const RecordingsCheck check = CheckRecordings(FindRecordingSet(folders[0]), stop);
  // A stopped check has not covered the whole set, so no report is written and the caller gets a
  // value of its own to tell this from a result.
  if (check.stopped) return kCheckStopped;
  if (json)
    WriteCheckJson(check, out, language);
  else
    WriteCheckText(check, out, language, quiet);
  // Pushes the report out before the caller acts on the status.
  out.flush();
  return check.WithProblems() == 0 ? 0 : 1;
}
