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

#include "CheckCommand.h"
#include "JobConsole.h"
#include "PromptReplace.h"
#include "RecordingSet.h"
#include "Workspace.h"

const char* const kSaySynopsis = "parlanda-cli say [--out FILE] [--overwrite] SOURCE PROMPT...\n";
const char* const kDriveSynopsis = "parlanda-cli drive [--out FILE] [--json] [--overwrite] SOURCE\n";
const char* const kSaySummary =
    "  Writes the sentence of the prompts PROMPT... of the voice SOURCE as a WAV\n"
    "  file (standard output unless --out FILE), the prompts back to back.\n";
const char* const kDriveSummary =
    "  Plays the test drive's route with the voice SOURCE: prints its sentences\n"
    "  and the loudness step and silence of every join; --out writes the route\n"
    "  as a WAV file. Exit status 1 when a join has a problem.\n";

namespace {

const char kSourceHelp[] =
    "    SOURCE            a recordings folder (After.wav ... Yards.wav or\n"
    "                      01.wav ... 59.wav), a pack (.chk), or DEVICE:N, the\n"
    "                      voice N on the navigation device DEVICE\n"
    "    --out FILE        the WAV file to write; - for standard output\n"
    "    --overwrite       replace FILE when it exists (never a file read)\n";
const char kSayDetails[] =
    "    PROMPT            a prompt name as the table spells it (After, 200,\n"
    "                      Meters, TurnLeft), or @K for the prompt at position K\n"
    "  The WAV is 16-bit mono at the voice's rate (the rate most recordings\n"
    "  have); each prompt is brought to that rate and one channel without\n"
    "  changing its level, and nothing is put between prompts. Without --out\n"
    "  the WAV goes to standard output, which must not be a terminal:\n"
    "    parlanda-cli say data61.chk After 200 Meters TurnLeft | aplay\n"
    "  A prompt the voice lacks (missing, unreadable, an incomplete stream) is a\n"
    "  failure, named; nothing is written then.\n";
const char kDriveDetails[] =
    "    --json            the report as one JSON object\n"
    "  The route is a fixed list of sentences, as a navigator builds them, that\n"
    "  says every one of the 59 prompts at least once: above 800 m a manoeuvre's\n"
    "  \"more ahead\" prompt, from 800 m to 50 m After, the nearest distance,\n"
    "  Meters (Yards once across the ferry) and the manoeuvre, then the\n"
    "  manoeuvre alone; two manoeuvres close together joined by Then.\n"
    "  For every join within a sentence it prints the loudness step from the\n"
    "  first prompt to the second (LU, each prompt's loudness measured as check\n"
    "  measures it) and the silence at the join (the first's silence at its end\n"
    "  plus the second's at its start, by check's silence rule). A step of more\n"
    "  than 4 LU or a silence of more than 0.35 s is a problem, named with what\n"
    "  to do. A sentence that needs a prompt the voice lacks is skipped and\n"
    "  counted. In the WAV, 1.5 s of silence lies between sentences; with\n"
    "  --out - the report goes to standard error.\n"
    "  Exit status: 0 when no join has a problem and no sentence is skipped, 1\n"
    "  otherwise, 2 on a usage error.\n";

std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Signed(double value) { return (value >= 0 ? "+" : "") + Fixed(value, 1); }

// The files a source reads, never to be written over.
std::vector<std::string> SourceFiles(const VoiceSource& source) {
  if (source.kind != SourceKind::Recordings) return {source.path};
  const RecordingSet set = FindRecordingSet(source.path);
  return {set.paths.begin(), set.paths.end()};
}

// Writes the WAV through `write` to `out`: "-" is standard output; a file is
// written under a temporary name beside it and renamed when complete.
bool WriteWav(const SentenceRequest& r, Console& console, int rate, int64_t frames,
              const std::function<void(std::ostream&)>& write) {
  if (r.out == "-") {
    WriteWavHeader(std::cout, rate, frames);
    write(std::cout);
    std::cout.flush();
    if (!std::cout) {
      console.msgs.Fail("Impossibile scrivere sullo standard output");
      return false;
    }
    return true;
  }
  const std::string temporary = r.out + ".part-" + std::to_string(::getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file) {
      WriteWavHeader(file, rate, frames);
      write(file);
      file.close();
    }
    if (!file) {
      ::unlink(temporary.c_str());
      console.msgs.Fail("Impossibile scrivere il file " + r.out);
      return false;
    }
  }
  if (std::rename(temporary.c_str(), r.out.c_str()) != 0) {
    ::unlink(temporary.c_str());
    console.msgs.Fail("Impossibile scrivere il file " + r.out);
    return false;
  }
  return true;
}

bool LoadVoice(const SentenceRequest& r, Console& console, const std::vector<int>& positions,
               VoiceSound& voice) {
  if (!EnsureFolder(ScratchFolder())) {
    console.msgs.Fail("Creazione Cartella temporanea fallita");
    return false;
  }
  console.progress.Add("Lettura voce " + r.source.label);
  std::string error;
  if (!voice.Load(r.source, positions, ScratchFolder(), error,
                  [&console] { return console.host.QuitRequested(); })) {
    if (!error.empty()) console.msgs.Fail(error);
    return false;
  }
  if (voice.Rate() <= 0) {
    console.msgs.Fail("la voce " + r.source.label + " non ha nessun prompt leggibile");
    return false;
  }
  return true;
}

}  // namespace

std::string SayUsageText() {
  return std::string("Usage: ") + kSaySynopsis + kSaySummary + kSourceHelp + kSayDetails;
}

std::string DriveUsageText() {
  return std::string("Usage: ") + kDriveSynopsis + kDriveSummary + kSourceHelp + kDriveDetails;
}

SentenceParse ParseSentenceArguments(bool drive, const std::vector<std::string>& args,
                                     SentenceRequest& request, bool& quiet, std::string& error) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return SentenceParse::Help;
  }
  request.drive = drive;
  request.out = drive ? "" : "-";
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--overwrite") {
      request.overwrite = true;
    } else if (drive && arg == "--json") {
      request.json = true;
    } else if (arg == "--out" || arg.rfind("--out=", 0) == 0) {
      if (arg == "--out") {
        if (i + 1 == args.size()) {
          error = "missing value after --out";
          return SentenceParse::UsageError;
        }
        request.out = args[++i];
      } else {
        request.out = arg.substr(6);
      }
      if (request.out.empty()) {
        error = "empty file name after --out";
        return SentenceParse::UsageError;
      }
    } else {
      error = "unknown option " + arg.substr(0, arg.find('='));
      return SentenceParse::UsageError;
    }
  }
  if (operands.empty()) {
    error = "missing SOURCE";
    return SentenceParse::UsageError;
  }
  if (drive && operands.size() > 1) {
    error = "unexpected argument " + operands[1];
    return SentenceParse::UsageError;
  }
  if (!drive && operands.size() < 2) {
    error = "missing PROMPT";
    return SentenceParse::UsageError;
  }
  for (size_t i = 1; i < operands.size(); ++i) {
    const int k = PromptPosition(operands[i]);
    if (k == 0) {
      error = "unknown prompt \"" + operands[i] +
              "\" (a prompt name such as After, 200 or TurnLeft, or @1 to @" +
              std::to_string(kPromptCount) + ")";
      return SentenceParse::UsageError;
    }
    request.prompts.push_back(k);
  }
  if (!FindVoiceSource(operands[0], request.source, error)) return SentenceParse::UsageError;
  if (request.out == "-" && ::isatty(STDOUT_FILENO) == 1) {
    error = "the WAV would go to a terminal: give --out FILE or send standard output to a pipe";
    return SentenceParse::UsageError;
  }
  if (!request.out.empty() && request.out != "-") {
    std::error_code ec;
    request.out = std::filesystem::absolute(request.out, ec).lexically_normal().string();
  }
  return SentenceParse::Ok;
}

Outcome RunSay(const SentenceRequest& r, Console& console) {
  if (r.out != "-" && !OutputsFree({r.out}, SourceFiles(r.source), r.overwrite, console))
    return Outcome::Failed;
  VoiceSound voice;
  if (!LoadVoice(r, console, r.prompts, voice))
    return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
  const Sentence sentence{r.prompts};
  if (const int k = voice.MissingIn(sentence)) {
    console.msgs.Fail("la voce non ha il prompt " + PromptName(k) + " (" + voice.Prompt(k).why + ")");
    return Outcome::Failed;
  }
  const std::vector<float> samples = voice.Render(sentence);
  console.progress.Finish();
  if (!WriteWav(r, console, voice.Rate(), static_cast<int64_t>(samples.size()),
                [&](std::ostream& out) { WriteWavSamples(out, samples); }))
    return Outcome::Failed;
  if (r.out != "-") console.Result("Processo completato con successo: " + r.out);
  return Outcome::Done;
}

Outcome RunDrive(const SentenceRequest& r, Console& console, std::ostream& report) {
  if (!r.out.empty() && r.out != "-" &&
      !OutputsFree({r.out}, SourceFiles(r.source), r.overwrite, console))
    return Outcome::Failed;
  VoiceSound voice;
  if (!LoadVoice(r, console, {}, voice))
    return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
  console.progress.Finish();

  const RoutePlan plan = PlanRoute(voice, DriveSentences());
  const std::vector<RouteSentence>& route = plan.sentences;
  const double rate = voice.Rate();

  const char* kind = r.source.kind == SourceKind::Recordings ? "recordings"
                     : r.source.kind == SourceKind::Pack     ? "pack"
                                                             : "device voice";
  if (r.json) {
    report << "{\"source\": " << JsonString(r.source.path) << ", \"kind\": \"" << kind
           << "\", \"rate\": " << voice.Rate() << ", \"sentences\": [\n";
    for (size_t i = 0; i < route.size(); ++i) {
      const RouteSentence& s = route[i];
      report << "{\"number\": " << i + 1 << ", \"prompts\": [";
      for (size_t p = 0; p < s.sentence.prompts.size(); ++p)
        report << (p ? ", " : "") << JsonString(PromptName(s.sentence.prompts[p]));
      report << "], \"words\": " << JsonString(SentenceWords(s.sentence))
             << ", \"skipped\": " << (s.missing ? "true" : "false")
             << ", \"missing\": " << (s.missing ? JsonString(PromptName(s.missing)) : "null")
             << ", \"start\": " << (s.missing ? "null" : Fixed(static_cast<double>(s.start) / rate, 3)) << ", \"joins\": [";
      for (size_t j = 0; j < s.joins.size(); ++j) {
        const Join& join = s.joins[j];
        report << (j ? ", " : "") << "{\"first\": " << JsonString(PromptName(join.first))
               << ", \"second\": " << JsonString(PromptName(join.second)) << ", \"step_lu\": "
               << (std::isfinite(join.stepLu) ? Fixed(join.stepLu, 2) : "null")
               << ", \"silence\": " << Fixed(join.silence, 3)
               << ", \"problem\": " << (join.Problem() ? JsonString(join.advice) : "null") << "}";
      }
      report << "]}" << (i + 1 < route.size() ? ",\n" : "\n");
    }
    report << "], \"joins\": " << plan.joins << ", \"problems\": " << plan.problems
           << ", \"skipped\": " << plan.skipped << "}\n";
  } else {
    report << "Voice: " << r.source.path << " (" << kind << ", " << voice.Rate() << " Hz)\n\n";
    for (size_t i = 0; i < route.size(); ++i) {
      const RouteSentence& s = route[i];
      report << (i + 1 < 10 ? " " : "") << i + 1 << "  " << SentenceNames(s.sentence) << "  «"
             << SentenceWords(s.sentence) << "»\n";
      if (s.missing) {
        report << "      skipped: " << PromptName(s.missing) << " is missing ("
               << voice.Prompt(s.missing).why << ")\n";
        continue;
      }
      for (const Join& j : s.joins) {
        report << "      " << PromptName(j.first) << " + " << PromptName(j.second) << ": "
               << (std::isfinite(j.stepLu) ? Signed(j.stepLu) + " LU" : std::string("no loudness"))
               << ", silence " << Fixed(j.silence, 2) << " s";
        if (j.Problem()) report << ";  problem: " << j.advice;
        report << "\n";
      }
    }
    report << "\n" << route.size() << " sentences, " << plan.joins << " joins: ";
    if (plan.problems == 0 && plan.skipped == 0)
      report << "no problems";
    else
      report << plan.problems << (plan.problems == 1 ? " join" : " joins") << " with problems, "
             << plan.skipped << (plan.skipped == 1 ? " sentence" : " sentences") << " skipped";
    report << "\n";
  }
  report.flush();

  if (!r.out.empty()) {
    const bool written = WriteWav(r, console, voice.Rate(), plan.frames, [&](std::ostream& out) {
      WriteRouteSamples(out, voice, plan);
    });
    if (!written) return Outcome::Failed;
  }
  return plan.problems == 0 && plan.skipped == 0 ? Outcome::Done : Outcome::Failed;
}
