// Reading and checking the command line.
#include "Arguments.h"

#include "Catalogue.h"
#include "DeviceCommands.h"
#include "OperandPaths.h"
#include "PrepareArgs.h"
#include "Workspace.h"

#include <optional>
#include <system_error>

namespace {

// Turns the command line into a CliOptions and builds the usage texts. ParseArguments works in
// stages: options ahead of the job, the job word, then the rest. That rest goes to another parser
// (replace, say, drive), is stored unread (check, voices, send, remove), or is read by the loop
// here (create, convert, extract, info). After that loop come the required options, then the
// operand count, and the file system is asked last. The usage strings are only marked with N_ here
// and go through Tr when UsageText puts them together.
const char kCreateUsage[] = N_(
    "parlanda-cli create --voice NOME [--label TESTO] [--chk N] [--quality Q]\n"
    "                         [--device go|mobile] [--trim] [--normalize [--target LUFS]]\n"
    "                         [--overwrite] REGISTRAZIONI DEST\n");
const char kCheckUsage[] = N_("parlanda-cli check [--json] [--voice-language CODICE] REGISTRAZIONI\n");
const char kConvertUsage[] = N_("parlanda-cli convert --device go|mobile [--overwrite] PACCHETTO DEST\n");
const char kExtractUsage[] = N_("parlanda-cli extract [--wav] [--overwrite] PACCHETTO DEST\n");
const char kInfoUsage[] = N_("parlanda-cli info PACCHETTO\n");

const char kCreateHelp[] = N_(
    "  Crea il pacchetto vocale dataN.chk e dataN.vif nella cartella DEST dalle\n"
    "  59 registrazioni WAV della cartella REGISTRAZIONI, con i nomi dei messaggi\n"
    "  (After.wav ... Yards.wav) o numerate (01.wav ... 59.wav).\n"
    "    --voice NOME      il nome della voce (non vuoto)\n"
    "    --label TESTO     come il navigatore elenca la voce, la prima riga di\n"
    "                      dataN.vif (predefinito: il nome della voce)\n"
    "    --chk N           il numero del pacchetto, da 61 a 200 (predefinito 61)\n"
    "    --quality Q       la qualità Ogg Vorbis, da 1 a 10 (predefinita 3)\n"
    "    --device go       TomTom GO/Navigator, 22000 Hz\n"
    "    --device mobile   TomTom Mobile, 16000 Hz (predefinito)\n");
const char kConvertHelp[] = N_(
    "  Codifica di nuovo i messaggi del pacchetto PACCHETTO con qualità 3 per il\n"
    "  navigatore (go: 22000 Hz, mobile: 16000 Hz) e scrive dataN.chk in DEST,\n"
    "  dove N sono le cifre del nome di PACCHETTO (voce2data61.chk dà data261.chk).\n");
const char kExtractHelp[] = N_(
    "  Scrive i 59 messaggi del pacchetto PACCHETTO nella cartella DEST come file\n"
    "  Ogg (After.ogg ... Yards.ogg), o decodificati come file WAV con --wav.\n");
const char kInfoHelp[] = N_(
    "  Scrive sull'uscita standard la struttura del pacchetto PACCHETTO e i suoi\n"
    "  59 messaggi, poi la descrizione che gli sta accanto (\"descrizione: NOME.vif\",\n"
    "  il suo nome con .vif in maiuscole o minuscole, o \"descrizione: nessuna\").\n");
const char kCheckHelp[] = N_(
    "  Misura le 59 registrazioni della cartella REGISTRAZIONI e ne nomina i\n"
    "  problemi (parlanda-cli check --help dice di più); stato d'uscita 0 se\n"
    "  nessuna registrazione ha problemi, 1 se qualcuna ne ha.\n"
    "    --voice-language CODICE   le frasi nella lingua della voce: it, en-metres,\n"
    "                              en-yards, de, fr, es, nl, pt (predefinita: quella\n"
    "                              del programma)\n");
const char kCommon[] = N_(
    "\n"
    "Opzioni di ogni lavoro: --quiet non scrive l'avanzamento né la riga finale,\n"
    "solo gli errori (e l'elenco di info e di voices); --help mostra l'uso del lavoro.\n"
    "--overwrite (create, convert, extract, replace, send, say, drive) lascia che il\n"
    "lavoro sostituisca file già presenti; senza, un lavoro che ne trova uno dice\n"
    "quale e non scrive nulla. Un file che il lavoro legge (il pacchetto, una\n"
    "registrazione) non viene mai sostituito, neanche con --overwrite.\n"
    "L'avanzamento va sull'errore standard; un lavoro che scrive file finisce con\n"
    "una riga sull'uscita standard che li nomina. Un errore è detto sull'errore\n"
    "standard in righe che iniziano con \"parlanda-cli:\", poi il file di cui si\n"
    "tratta, com'è stato dato.\n"
    "Stato d'uscita: 0 se riesce, 1 in caso di errore (check: anche quando una\n"
    "registrazione ha un problema), 2 per un errore d'uso. Fermato da SIGINT,\n"
    "SIGTERM o SIGHUP, un lavoro fa pulizia, lascia DEST com'era e termina per\n"
    "quello stesso segnale (una shell mostra 130, 143 o 129).\n");

// Matches the exact lower-case word. Job::None has no word, so it can't be asked for by name.
std::optional<Job> JobNamed(const std::string& word) {
  if (word == "create") return Job::Create;
  if (word == "convert") return Job::Convert;
  if (word == "extract") return Job::Extract;
  if (word == "info") return Job::Info;
  if (word == "check") return Job::Check;
  if (word == "replace") return Job::Replace;
  if (word == "voices") return Job::Voices;
  if (word == "send") return Job::Send;
  if (word == "remove") return Job::Remove;
  if (word == "say") return Job::Say;
  if (word == "drive") return Job::Drive;
  return std::nullopt;
}

// A whole number in decimal digits within [low, high], given back without
// leading zeros; nullopt otherwise.
std::optional<std::string> NumberText(const std::string& text, int low, int high) {
  // The trip through int is what drops leading zeros: "0100" becomes 100 and comes back as "100".
  const std::optional<int> value = NumberIn(text, low, high);
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

}  // namespace

// Jobs with a case of their own return from the switch. The others, Job::None among them, break
// out of it and get the long text about all jobs.
std::string UsageText(Job job) {
  const std::string usage = UsagePrefix();
  switch (job) {
    case Job::Create:
      return usage + Tr(kCreateUsage) + Tr(kCreateHelp) + Tr(kPrepareOptionsHelp) + Tr(kCommon);
    case Job::Convert:
      return usage + Tr(kConvertUsage) + Tr(kConvertHelp) + Tr(kCommon);
    case Job::Extract:
      return usage + Tr(kExtractUsage) + Tr(kExtractHelp) + Tr(kCommon);
    case Job::Info:
      return usage + Tr(kInfoUsage) + Tr(kInfoHelp) + Tr(kCommon);
    case Job::Replace:
      return ReplaceUsageText() + Tr(kCommon);
    case Job::Say:
      return SayUsageText() + Tr(kCommon);
    case Job::Drive:
      return DriveUsageText() + Tr(kCommon);
    case Job::Check:
    case Job::Voices:
    case Job::Send:
    case Job::Remove:
    case Job::None:
      break;
  }
  // The synopses one under the other, each below the one before.
  const std::string indent(usage.size(), ' ');
  // The first synopsis follows the prefix directly; the later ones get as many blanks as the
  // prefix has bytes, which lines them up as long as the prefix is plain ASCII.
  std::string text = usage;
  for (const char* synopsis : {kCreateUsage, kConvertUsage, kExtractUsage, kInfoUsage, kCheckUsage,
                               kReplaceSynopsis, kVoicesSynopsis, kSendSynopsis, kRemoveSynopsis, kSaySynopsis, kDriveSynopsis}) {
    // Compares addresses, not text. The list holds the pointers of the constants themselves, so
    // the test has to use `synopsis` before Tr has turned it into something else.
    if (synopsis != kCreateUsage) text += indent;
    text += Tr(synopsis);
  }
  // The job names serve as headings and stay untranslated; kDeviceHelp is added without one.
  // kCommon comes once at the end instead of after each job, and kPrepareOptionsHelp is added only
  // to create's own usage.
  return text + indent + Tr("parlanda-cli --help | --version      (e --help dopo ogni lavoro)\n") +
         Tr("\n"
            "Crea e converte pacchetti vocali TomTom senza finestra, nella cartella del\n"
            "programma Parlanda.\n\n") +
         "create\n" + Tr(kCreateHelp) + "convert\n" + Tr(kConvertHelp) + "extract\n" + Tr(kExtractHelp) +
         "info\n" + Tr(kInfoHelp) + "check\n" + Tr(kCheckHelp) + "replace\n" + Tr(kReplaceSummary) +
         Tr(kDeviceHelp) + "say\n" + Tr(kSaySummary) + "drive\n" + Tr(kDriveSummary) + Tr(kCommon);
}

// `i` is the one cursor through all stages. A true return may come early, from --help or
// --version, with the rest of the line unchecked and input and dest still empty, so look at those
// two flags before the other fields. `options` is not reset here, and after a false return it
// keeps what was read up to the error.
bool ParseArguments(int argc, char** argv, CliOptions& options, std::string& error) {
  int i = 1;
  // Options before the job.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // The job is not known yet and stays Job::None, which is what makes UsageText describe all
      // jobs.
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--quiet") {
      // For check, voices, send and remove, a --quiet given before the job is recorded only here;
      // it is not among the words stored for them below.
      options.quiet = true;
      continue;
    }
    // Here a lone "-" and "--" are unknown options too, unlike after the job word. An empty word
    // passes and is then refused as an unknown job.
    if (!arg.empty() && arg[0] == '-') {
      error = Fill(Tr("opzione sconosciuta %1"), {arg});
      return false;
    }
    break;
  }
  if (i == argc) {
    error = Tr("manca il lavoro (create, convert, extract, info, check, replace, voices, send, remove, say o drive)");
    return false;
  }
  const std::optional<Job> job = JobNamed(argv[i]);
  if (!job) {
    error = Fill(Tr("lavoro sconosciuto %1"), {argv[i]});
    return false;
  }
  // Set before the job's own words are read, so that a --help found among them shows the usage of
  // this job.
  options.job = *job;
  ++i;
  if (options.job == Job::Check) {
    // The check command reads its own words, its --help included.
    options.checkArgs.assign(argv + i, argv + argc);
    return true;
  }
  if (options.job == Job::Replace) {
    switch (ParseReplaceArguments({argv + i, argv + argc}, options.replace, options.quiet, error)) {
      case ReplaceParse::Ok:
        return true;
      case ReplaceParse::Help:
        options.help = true;
        return true;
      case ReplaceParse::UsageError:
        return false;
    }
  }
  if (options.job == Job::Say || options.job == Job::Drive) {
    // One parser serves both jobs; its first argument is true for drive and false for say.
    switch (ParseSentenceArguments(options.job == Job::Drive, {argv + i, argv + argc},
                                   options.sentence, options.quiet, error)) {
      case SentenceParse::Ok:
        return true;
      case SentenceParse::Help:
        options.help = true;
        return true;
      case SentenceParse::UsageError:
        return false;
    }
  }
  // These words are stored as typed, with --help and unknown options among them, so true says
  // nothing about whether they are valid.
  if (options.job == Job::Voices || options.job == Job::Send || options.job == Job::Remove) {
    options.deviceArgs.assign(argv + i, argv + argc);
    return true;
  }

  // --help anywhere before "--" shows the job's usage, whatever else is there.
  for (int j = i; j < argc && std::string(argv[j]) != "--"; ++j) {
    // A pass of its own, so that help wins over an earlier mistake: `create --chk 999 --help`
    // shows the usage, not the range error. It also wins over a value, so a voice called "--help"
    // has to be written --voice=--help.
    if (std::string(argv[j]) == "--help" || std::string(argv[j]) == "-h") {
      options.help = true;
      return true;
    }
  }

  const bool create = options.job == Job::Create;
  const bool convert = options.job == Job::Convert;
  std::optional<std::string> voice;
  std::optional<std::string> label;
  std::optional<std::string> device;
  std::vector<std::string> operands;
  // Holds all of argv, program name included, so that an index into `words` is the same as one
  // into argv.
  const std::vector<std::string> words(argv, argv + argc);
  PrepareArgs prepare;
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" every word is an operand, even one with a leading dash. Before it, an empty word
    // and a lone "-" are operands as well.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    // info writes no files, so there --overwrite runs on to the unknown option error below. --wav
    // does the same outside extract.
    if (arg == "--overwrite" && options.job != Job::Info) {
      options.overwrite = true;
      continue;
    }
    if (arg == "--wav" && options.job == Job::Extract) {
      options.wav = true;
      continue;
    }
    if (create) {
      std::size_t at = static_cast<std::size_t>(i);
      const PrepareArgs::Take taken = prepare.TakeOption(words, at, error);
      if (taken == PrepareArgs::Take::Error) return false;
      if (taken == PrepareArgs::Take::Taken) {
        // TakeOption may have moved `at` on to the option's value. The loop's own ++i then steps
        // past it, so `at` has to stand on the last word used, not on the next one.
        i = static_cast<int>(at);
        continue;
      }
    }
    // Options with a value: "--name value" or "--name=value".
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=' only: --label=a=b has the value "a=b". With --voice= the value is
    // present but empty, so it is later reported as empty and not as missing.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Tests the name without its value, and the error shows it that way. A flag given a value,
    // such as --quiet=1 with convert, ends here as unknown because the flag tests above compare
    // the whole word.
    const bool known = (create && (name == "--voice" || name == "--label" || name == "--chk" || name == "--quality")) ||
                       ((create || convert) && name == "--device");
    if (!known) {
      error = Fill(Tr("opzione sconosciuta %1"), {name});
      return false;
    }
    if (!value) {
      if (i + 1 == argc) {
        error = Fill(Tr("manca il valore dopo %1"), {name});
        return false;
      }
      // The next word is the value whatever it looks like: `--voice --trim` names the voice
      // "--trim".
      value = argv[++i];
    }
    // A repeated option overwrites the earlier one. Numbers are checked at each use but the device
    // only after the loop, so `--chk 5 --chk 70` fails while `--device x --device go` passes.
    if (name == "--voice") {
      voice = *value;
    } else if (name == "--label") {
      label = *value;
    } else if (name == "--device") {
      device = *value;
    } else if (name == "--chk") {
      const auto n = NumberText(*value, 61, 200);
      if (!n) {
        error = Fill(Tr("--chk dev'essere un numero da 61 a 200, non \"%1\""), {*value});
        return false;
      }
      options.chkNumber = *n;
    } else {
      // Only --quality can get here, because `known` let through just the names tested above and
      // this one. A name added to `known` needs its own branch, or its value would be read as a
      // quality.
      const auto q = NumberText(*value, 1, 10);
      if (!q) {
        error = Fill(Tr("--quality dev'essere un numero da 1 a 10, non \"%1\""), {*value});
        return false;
      }
      options.quality = *q;
    }
  }

  if (create) {
    // `voice` is an optional so that a missing option and an empty name get different messages.
    if (!voice) {
      error = Tr("manca --voice NOME");
      return false;
    }
    if (voice->empty()) {
      error = Tr("nome della voce vuoto (--voice)");
      return false;
    }
    options.voice = *voice;
    if (label && label->empty()) {
      error = Tr("etichetta vuota (--label)");
      return false;
    }
    // An explicit empty label was refused just above, so an empty options.label means that no
    // --label was given.
    options.label = label.value_or(std::string());
    // Has to wait until the loop has seen all options. The prepared options reach `options` only
    // if Finish succeeds.
    if (!prepare.Finish(error)) return false;
    options.prepare = prepare.options;
  }
  // Only convert insists on a device. create without one keeps the default sampleRate, "16000".
  if (convert && !device) {
    error = Tr("manca --device go|mobile");
    return false;
  }
  if (device) {
    if (*device == "go") {
      options.sampleRate = "22000";
    } else if (*device == "mobile") {
      options.sampleRate = "16000";
    } else {
      error = Fill(Tr("--device dev'essere go o mobile, non \"%1\""), {*device});
      return false;
    }
  }

  const char* inputName = create ? Tr("REGISTRAZIONI") : Tr("PACCHETTO");
  // The job is create, convert, extract or info by now; all but info need DEST after the input.
  const std::size_t wanted = options.job == Job::Info ? 1 : 2;
  if (operands.size() < 1) {
    error = Fill(Tr("manca %1"), {inputName});
    return false;
  }
  if (operands.size() < wanted) {
    error = Fill(Tr("manca %1"), {"DEST"});
    return false;
  }
  // operands[wanted] is the first word too many: `extract a b c` wants 2 and names c.
  if (operands.size() > wanted) {
    error = Fill(Tr("argomento inatteso %1"), {operands[wanted]});
    return false;
  }
  if (create) {
    if (!IsFolder(operands[0])) {
      error = Fill(Tr("%1: REGISTRAZIONI non è una cartella"), {operands[0]});
      return false;
    }
    options.input = FolderPath(operands[0]);
    // Pairs the absolute folder with the form the user typed. Both end in a slash, so one can take
    // the other's place at the start of a longer path, as rec/After.wav for /home/rec/After.wav.
    options.shownPaths.emplace_back(options.input, WithSlash(operands[0]));
  } else {
    // The helper returns a finished message, which becomes the usage error as it is; an empty
    // string means the pack can be used.
    if (const std::string problem = PackOperandProblem(operands[0]); !problem.empty()) {
      error = problem;
      return false;
    }
    options.input = FilePath(operands[0]);
    options.shownPaths.emplace_back(options.input, operands[0]);
  }
  // DEST must already exist, as nothing here creates it. For info, options.dest stays empty.
  if (wanted == 2) {
    if (!IsFolder(operands[1])) {
      error = Fill(Tr("%1: DEST non è una cartella esistente"), {operands[1]});
      return false;
    }
    options.dest = FolderPath(operands[1]);
    options.shownPaths.emplace_back(options.dest, WithSlash(operands[1]));
  }
  return true;
}
