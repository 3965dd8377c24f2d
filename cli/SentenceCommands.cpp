// The say and drive jobs.
#include "SentenceCommands.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <system_error>

#include "Catalogue.h"
#include "Delivery.h"
#include "CheckCommand.h"
#include "JobConsole.h"
#include "Paths.h"
#include "PromptReplace.h"
#include "RecordingSet.h"
#include "Text.h"
#include "Usage.h"
#include "Workspace.h"

// Makes sentences from the prompts of a voice: say joins the prompts named on the command line,
// drive goes through a fixed route and reports on its joins. ParseSentenceArguments fills one kind
// of request for both. Each job then checks that its output file is free, loads the voice through
// LoadVoice into a VoiceSound and sends the sound through WriteWav. The field `out` steers this:
// "-" is standard output, other text is a file, and empty, which can only happen with drive, means
// that no WAV is wanted.
const char* const kSaySynopsis = N_(
    "parlanda-cli say [--out FILE] [--overwrite] SORGENTE MESSAGGIO...\n");
const char* const kDriveSynopsis = N_(
    "parlanda-cli drive [--out FILE] [--json] [--voice-language CODICE] [--overwrite] SORGENTE\n");
const char* const kSaySummary = N_(
    "  Scrive la frase dei messaggi MESSAGGIO... della voce SORGENTE come file WAV\n"
    "  (l'uscita standard, salvo --out FILE), i messaggi uno dopo l'altro.\n");
const char* const kDriveSummary = N_(
    "  Percorre il giro di prova con la voce SORGENTE: ne scrive le frasi e il salto\n"
    "  di volume e il silenzio di ogni giunzione; --out scrive il giro come file\n"
    "  WAV. Stato d'uscita 1 quando una giunzione ha un problema.\n");

namespace {

// Part of the help of both jobs, so a change here must hold for say and for drive.
const char kSourceHelp[] = N_(
    "    SORGENTE          una cartella di registrazioni (After.wav ... Yards.wav o\n"
    "                      01.wav ... 59.wav), un pacchetto (.chk), o NAVIGATORE:N,\n"
    "                      la voce N sul navigatore NAVIGATORE\n"
    "    --out FILE        il file WAV da scrivere; - per l'uscita standard\n"
    "    --overwrite       sostituisce FILE se esiste (mai un file letto)\n");
const char kSayDetails[] = N_(
    "    MESSAGGIO         il nome di un messaggio come lo scrive la tabella (After,\n"
    "                      200, Meters, TurnLeft), o @K per il messaggio alla\n"
    "                      posizione K\n"
    "  Il WAV è mono a 16 bit alla frequenza della voce (quella che ha la maggior\n"
    "  parte delle registrazioni); ogni messaggio è portato a quella frequenza e a\n"
    "  un canale senza cambiarne il livello, e tra i messaggi non si mette nulla.\n"
    "  Senza --out il WAV va sull'uscita standard, che non dev'essere un terminale:\n"
    "    parlanda-cli say data61.chk After 200 Meters TurnLeft | aplay\n"
    "  Un messaggio che manca alla voce (mancante, illeggibile, un flusso\n"
    "  incompleto) è un errore, nominato; allora non si scrive nulla.\n");
const char kDriveDetails[] = N_(
    "    --json            il resoconto come un oggetto JSON\n"
    "    --voice-language CODICE\n"
    "                      la lingua in cui è registrata la voce, per le parole di\n"
    "                      ogni frase: it (Italiano), en-metres, en-yards (English,\n"
    "                      distanze in metri o in iarde), de, fr, es, nl, pt;\n"
    "                      predefinita: quella del programma (it, o en-metres in\n"
    "                      inglese)\n"
    "  Il giro è un elenco fisso di frasi, come le compone un navigatore, che dice\n"
    "  ognuno dei 59 messaggi almeno una volta: sopra 800 m il messaggio \"più\n"
    "  avanti\" di una manovra, da 800 m a 50 m After, la distanza più vicina,\n"
    "  Meters (Yards una volta passato il traghetto) e la manovra, poi la manovra\n"
    "  da sola; due manovre vicine unite da Then.\n"
    "  Per ogni giunzione dentro una frase scrive il salto di volume dal primo\n"
    "  messaggio al secondo (LU, il volume di ogni messaggio misurato come lo\n"
    "  misura check) e il silenzio alla giunzione (il silenzio finale del primo più\n"
    "  quello iniziale del secondo, con la regola del silenzio di check). Un salto\n"
    "  di più di 4 LU o un silenzio di più di 0,35 s è un problema, nominato con\n"
    "  che cosa fare. Una frase che richiede un messaggio che manca alla voce è\n"
    "  saltata e contata. Nel WAV tra le frasi ci sono 1,5 s di silenzio; con\n"
    "  --out - il resoconto va sull'errore standard.\n"
    "  Stato d'uscita: 0 quando nessuna giunzione ha problemi e nessuna frase è\n"
    "  saltata, 1 altrimenti, 2 per un errore d'uso.\n");

// to_chars ignores the locale and writes a decimal point, as JSON needs. An infinite value would
// come out as "inf", so callers test stepLu with isfinite first. A number too long for the buffer
// gives "?".
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A negative number brings its own minus, so just the plus is added: 3.26 becomes "+3.3" and 0
// becomes "+0.0".
std::string Signed(double value) { return (value >= 0 ? "+" : "") + Fixed(value, 1); }

// The files a source reads, never to be written over.
std::vector<std::string> SourceFiles(const VoiceSource& source) {
  // A pack or a device voice is covered by its one path; a folder of recordings has to be spelled
  // out file by file, or one of its recordings could be chosen as the output.
  if (source.kind != SourceKind::Recordings) return {source.path};
  const RecordingSet set = FindRecordingSet(source.path);
  return {set.paths.begin(), set.paths.end()};
}

// Writes the WAV through `write` to `out`: "-" is standard output; a file is
// written in the scratch folder and delivered whole, or not at all.
bool WriteWav(const SentenceRequest& r, Console& console, int rate, int64_t frames,
              const std::function<void(std::ostream&)>& write) {
  if (r.out == "-") {
    // The header goes out first and standard output may be a pipe, which cannot be rewound to
    // correct it. The frame count must therefore be known beforehand, and `write` has to produce
    // exactly that many.
    WriteWavHeader(std::cout, rate, frames);
    write(std::cout);
    // Flushed before the test, since an error in the last buffered bytes shows up only when they
    // are really written.
    std::cout.flush();
    if (!std::cout) {
      console.msgs.Fail(Tr("Impossibile scrivere sullo standard output"));
      return false;
    }
    return true;
  }
  const std::string scratch = ScratchFolder() + "sentence.wav";
  bool written = false;
  {
    std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
    if (file) {
      WriteWavHeader(file, rate, frames);
      write(file);
      // Closing writes out the last buffer and marks the stream as failed if that does not work,
      // so the test below also catches a disk that fills up at the very end. The file is closed
      // before DeliverPack gets it.
      file.close();
    }
    written = static_cast<bool>(file);
  }
  // DeliverPack reports failure by throwing, and its reason goes into the message in brackets.
  // When the scratch file could not be written, delivery is skipped and the message after the try
  // block is given instead, without a reason.
  try {
    if (written) DeliverPack({{scratch, r.out}});
  } catch (const FileError& e) {
    DeleteFile(scratch);
    console.msgs.Fail(Fill(Tr("%1: impossibile scrivere il file"), {r.out}) + " (" + e.what() + ")");
    return false;
  }
  // Done whether or not writing worked, so half a file does not stay in the scratch folder.
  DeleteFile(scratch);
  if (!written) console.msgs.Fail(Fill(Tr("%1: impossibile scrivere il file"), {r.out}));
  return written;
}

// Gets the voice ready in `voice`, whose Rate() is above 0 when this returns true. False covers an
// interruption as well as a failure; the callers ask QuitRequested to tell the two apart.
bool LoadVoice(const SentenceRequest& r, Console& console, const std::vector<int>& positions,
               VoiceSound& voice) {
  if (!EnsureFolder(ScratchFolder())) {
    console.msgs.Fail(Tr("Creazione Cartella temporanea fallita"));
    return false;
  }
  console.progress.Add(Fill(Tr("Lettura voce %1"), {r.source.label}));
  std::string error;
  // The last argument lets the loading be asked to stop when the user quits.
  if (!voice.Load(r.source, positions, ScratchFolder(), error,
                  [&console] { return console.host.QuitRequested(); })) {
    // With an empty error nothing is printed, and the result is left to the caller.
    if (!error.empty()) console.msgs.Fail(error);
    return false;
  }
  // RunDrive divides by the rate and the WAV header needs one, so a voice without a readable
  // prompt has to stop here.
  if (voice.Rate() <= 0) {
    console.msgs.Fail(Fill(Tr("%1: la voce non ha nessun messaggio leggibile"), {r.source.label}));
    return false;
  }
  return true;
}

}  // namespace

std::string SayUsageText() {
  return UsagePrefix() + Tr(kSaySynopsis) + Tr(kSaySummary) + Tr(kSourceHelp) + Tr(kSayDetails);
}

std::string DriveUsageText() {
  return UsagePrefix() + Tr(kDriveSynopsis) + Tr(kDriveSummary) + Tr(kSourceHelp) + Tr(kDriveDetails);
}

// One parser for two jobs: drive takes a source alone, say a source and at least one prompt. The
// operands are judged after the loop because options may stand between or after them. Prompts are
// appended to the request, so it must come in with an empty list.
SentenceParse ParseSentenceArguments(bool drive, const std::vector<std::string>& args,
                                     SentenceRequest& request, bool& quiet, std::string& error) {
  // Help is looked for before anything else is read, so it wins over a wrong option earlier on the
  // line; the search ends at "--".
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return SentenceParse::Help;
  }
  request.drive = drive;
  request.out = drive ? "" : "-";
  // The default has to be set before the loop, where --voice-language may replace it.
  request.language = InterfaceVoiceLanguage();
  OutputWords words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (words.Read(arg)) {
      continue;
    } else if (drive && arg == "--json") {
      // For say this branch is closed, so --json ends up as an unknown option there.
      request.json = true;
    } else if (const OptionRead read = drive ? ReadVoiceLanguageOption(args, i, request.language, error)
                                             : OptionRead::NotThisOption;
               read != OptionRead::NotThisOption) {
      // `read` is fixed at NotThisOption for say, which therefore refuses --voice-language as
      // unknown. When the option was taken there is nothing left to do in this round.
      if (read == OptionRead::UsageError) return SentenceParse::UsageError;
    } else if (arg == "--out" || arg.rfind("--out=", 0) == 0) {
      if (arg == "--out") {
        if (i + 1 == args.size()) {
          error = Fill(Tr("manca il valore dopo %1"), {"--out"});
          return SentenceParse::UsageError;
        }
        // Uses up the value, so in "--out -" the lone "-" is not offered to OutputWords as the
        // next argument.
        request.out = args[++i];
      } else {
        request.out = arg.substr(6);
      }
      // An empty `out` already means "no WAV" inside the request, so it cannot be accepted from
      // the command line, where "--out=" would give it.
      if (request.out.empty()) {
        error = Tr("nome di file vuoto dopo --out");
        return SentenceParse::UsageError;
      }
    } else {
      error = Fill(Tr("opzione sconosciuta %1"), {arg.substr(0, arg.find('='))});
      return SentenceParse::UsageError;
    }
  }
  quiet = quiet || words.quiet;
  request.overwrite = words.overwrite;
  const std::vector<std::string>& operands = words.operands;
  if (operands.empty()) {
    error = Fill(Tr("manca %1"), {Tr("SORGENTE")});
    return SentenceParse::UsageError;
  }
  // This leaves drive with the source alone, so the loop over the prompts below does nothing for
  // it.
  if (drive && operands.size() > 1) {
    error = Fill(Tr("argomento inatteso %1"), {operands[1]});
    return SentenceParse::UsageError;
  }
  if (!drive && operands.size() < 2) {
    error = Fill(Tr("manca %1"), {Tr("MESSAGGIO")});
    return SentenceParse::UsageError;
  }
  // Starts at 1 because operand 0 is the source. Order and repeats are kept, as the same prompt
  // may be said twice in a sentence.
  for (size_t i = 1; i < operands.size(); ++i) {
    const int k = PromptPosition(operands[i]);
    if (k == 0) {
      error = Fill(Tr("messaggio sconosciuto \"%1\" (un nome come After, 200 o TurnLeft, o da @1 a @%2)"),
                   {operands[i], std::to_string(kPromptCount)});
      return SentenceParse::UsageError;
    }
    request.prompts.push_back(k);
  }
  // Comes after the prompts, so a mistyped prompt is reported before the source is looked up.
  if (!FindVoiceSource(operands[0], request.source, error)) return SentenceParse::UsageError;
  // Also reached by a plain say, whose default output is "-". Refusing here spares the user the
  // loading of the voice.
  if (request.out == "-" && sys::IsTerminal(STDOUT_FILENO)) {
    error = Tr("il WAV andrebbe su un terminale: indica --out FILE o manda l'uscita standard in una pipe");
    return SentenceParse::UsageError;
  }
  // "-" and the empty text are marks and not names; made absolute, they would turn into paths and
  // lose their meaning.
  if (!request.out.empty() && request.out != "-") {
    request.out = sys::AbsolutePath(request.out);
  }
  return SentenceParse::Ok;
}

Outcome RunSay(const SentenceRequest& r, Console& console) {
  // Standard output has no file to protect. For a file, the sources are passed along so that the
  // job cannot write over what it reads, even with --overwrite.
  if (r.out != "-" && !OutputsFree({r.out}, SourceFiles(r.source), r.overwrite, console))
    return Outcome::Failed;
  VoiceSound voice;
  if (!LoadVoice(r, console, r.prompts, voice))
    return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
  const Sentence sentence{r.prompts};
  // MissingIn gives the position of a prompt the voice lacks, or 0 when the sentence is complete.
  // This is settled before anything is written, so a missing prompt leaves no WAV behind.
  if (const int k = voice.MissingIn(sentence)) {
    console.msgs.Fail(Fill(Tr("%1: la voce non ha il messaggio %2 (%3)"), {r.source.label, PromptName(k), voice.Prompt(k).why}));
    return Outcome::Failed;
  }
  // The whole sentence is held in memory, which gives the frame count for the header before the
  // first byte goes out. The sound is mono, so one sample is one frame.
  const std::vector<float> samples = voice.Render(sentence);
  console.progress.Finish();
  if (!WriteWav(r, console, voice.Rate(), static_cast<int64_t>(samples.size()),
                [&](std::ostream& out) { WriteWavSamples(out, samples); }))
    return Outcome::Failed;
  // With "-" standard output carries the WAV, so no closing line is given.
  if (r.out != "-") console.Result(Fill(Tr("Processo completato con successo: %1"), {r.out}));
  return Outcome::Done;
}

// Writes the report first and the WAV after it, so a WAV that fails still leaves a full report.
// With --out - the caller must pass a `report` other than standard output, or the text would end
// up inside the WAV. Failed does not have to mean that the job broke down: a route with a problem
// or a skipped sentence returns it too.
Outcome RunDrive(const SentenceRequest& r, Console& console, std::ostream& report) {
  // Two cases need no free file: an empty `out`, where no WAV is made, and standard output.
  if (!r.out.empty() && r.out != "-" &&
      !OutputsFree({r.out}, SourceFiles(r.source), r.overwrite, console))
    return Outcome::Failed;
  VoiceSound voice;
  if (!LoadVoice(r, console, {}, voice))
    return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
  console.progress.Finish();

  // The plan holds the sentences, the joins, the totals and the length in frames. Report and WAV
  // both draw on it, so they describe the same route.
  const RoutePlan plan = PlanRoute(voice, DriveSentences());
  const std::vector<RouteSentence>& route = plan.sentences;
  // A double, so that the start times keep their fraction: frame 66150 at 44100 Hz is 1.500 s,
  // where whole numbers would give 1.
  const double rate = voice.Rate();

  // The kind by its code in the JSON, in words in the text.
  const char* kind = r.source.kind == SourceKind::Recordings ? "recordings"
                     : r.source.kind == SourceKind::Pack     ? "pack"
                                                             : "device voice";
  // Translated, unlike the codes above, which must read the same to a program whatever the
  // language of the interface.
  const char* kindText = r.source.kind == SourceKind::Recordings ? Tr("registrazioni")
                         : r.source.kind == SourceKind::Pack     ? Tr("pacchetto")
                                                                 : Tr("voce sul navigatore");
  if (r.json) {
    // The JSON is put together by hand, so names, paths and words go through JsonString for
    // quoting; `kind` can go in as it is because it is one of three fixed words.
    report << "{\"source\": " << JsonString(r.source.path) << ", \"kind\": \"" << kind
           << "\", \"rate\": " << voice.Rate() << ", \"sentences\": [\n";
    for (size_t i = 0; i < route.size(); ++i) {
      const RouteSentence& s = route[i];
      report << "{\"number\": " << i + 1 << ", \"prompts\": [";
      for (size_t p = 0; p < s.sentence.prompts.size(); ++p)
        report << (p ? ", " : "") << JsonString(PromptName(s.sentence.prompts[p]));
      // The words follow the language the voice is recorded in, not that of the interface.
      report << "], \"words\": " << JsonString(SentenceWords(s.sentence, r.language))
             << ", \"skipped\": " << (s.missing ? "true" : "false")
             << ", \"missing\": " << (s.missing ? JsonString(PromptName(s.missing)) : "null")
             << ", \"start\": " << (s.missing ? "null" : Fixed(static_cast<double>(s.start) / rate, 3)) << ", \"joins\": [";
      for (size_t j = 0; j < s.joins.size(); ++j) {
        // The comma goes before each join but the first, so a sentence without joins gives an
        // empty list. JSON has no infinity or NaN, so a step that is not finite becomes null.
        const Join& join = s.joins[j];
        report << (j ? ", " : "") << "{\"first\": " << JsonString(PromptName(join.first))
               << ", \"second\": " << JsonString(PromptName(join.second)) << ", \"step_lu\": "
               << (std::isfinite(join.stepLu) ? Fixed(join.stepLu, 2) : "null")
               << ", \"silence\": " << Fixed(join.silence, 3)
               << ", \"problem\": " << (join.Problem() ? JsonString(join.advice) : "null") << "}";
      }
      // The last sentence gets no comma, which JSON would not allow before the closing bracket.
      report << "]}" << (i + 1 < route.size() ? ",\n" : "\n");
    }
    report << "], \"joins\": " << plan.joins << ", \"problems\": " << plan.problems
           << ", \"skipped\": " << plan.skipped << "}\n";
  } else {
    report << Fill(Tr("Voce: %1 (%2, %3 Hz)"), {r.source.path, kindText, std::to_string(voice.Rate())}) << "\n\n";
    for (size_t i = 0; i < route.size(); ++i) {
      const RouteSentence& s = route[i];
      // The extra space lines up " 9" with "10".
      report << (i + 1 < 10 ? " " : "") << i + 1 << "  " << SentenceNames(s.sentence) << "  «"
             << SentenceWords(s.sentence, r.language) << "»\n";
      // A skipped sentence shows its missing prompt and the reason in place of the joins.
      // `missing` is a position, so 0 means complete.
      if (s.missing) {
        report << "      "
               << Fill(Tr("saltata: manca %1 (%2)"), {PromptName(s.missing), voice.Prompt(s.missing).why}) << "\n";
        continue;
      }
      for (const Join& j : s.joins) {
        // Rounded more than in the JSON, so a value near a limit can look harmless: a step of 4.04
        // LU is over the 4 LU named in the help, yet reads "+4.0 LU".
        report << "      " << PromptName(j.first) << " + " << PromptName(j.second) << ": "
               << (std::isfinite(j.stepLu) ? Signed(j.stepLu) + " LU" : std::string(Tr("nessun volume")))
               << Fill(Tr(", silenzio %1 s"), {Fixed(j.silence, 2)});
        if (j.Problem()) report << Fill(Tr(";  problema: %1"), {j.advice});
        report << "\n";
      }
    }
    report << "\n"
           << Fill(Tr("%1 frasi, %2 giunzioni: "), {std::to_string(route.size()), std::to_string(plan.joins)});
    // As soon as one of the two counts is above 0 both are shown, so a line may say 0 joins with
    // problems and 1 sentence skipped. TrN chooses singular or plural for each count by itself.
    if (plan.problems == 0 && plan.skipped == 0)
      report << Tr("nessun problema");
    else
      report << Fill(TrN("%1 giunzione con problemi", "%1 giunzioni con problemi", plan.problems),
                     {std::to_string(plan.problems)})
             << ", "
             << Fill(TrN("%1 frase saltata", "%1 frasi saltate", plan.skipped), {std::to_string(plan.skipped)});
    report << "\n";
  }
  // Pushes the report out before the WAV, which may take another stream, begins.
  report.flush();

  if (!r.out.empty()) {
    // plan.frames goes into the header before the first sample, so WriteRouteSamples must write
    // just that many, the silences between sentences included. Unlike say, no buffer with the
    // whole sound is built here.
    const bool written = WriteWav(r, console, voice.Rate(), plan.frames, [&](std::ostream& out) {
      WriteRouteSamples(out, voice, plan);
    });
    if (!written) return Outcome::Failed;
  }
  // A skipped sentence counts as much as a bad join, since its joins could not be judged.
  return plan.problems == 0 && plan.skipped == 0 ? Outcome::Done : Outcome::Failed;
}
