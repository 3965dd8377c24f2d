// The voices on a navigation device: listing them, sending a pack there,
// removing one.
#include "DeviceCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <system_error>

#include "Catalogue.h"
#include "CheckCommand.h"
#include "Device.h"
#include "OperandPaths.h"
#include "Paths.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// Same words as kProgramName followed by ": ", so lines written straight to `err` here look like
// those ConsoleMessages::Fail prints.
constexpr const char* kPrefix = "parlanda-cli: ";

// N_ only marks the text for the catalogue; the translation happens when RunVoices passes it
// through Tr, so the array itself holds the Italian source text.
const char kVoicesHelp[] = N_(
    "Uso: parlanda-cli voices [--json] [NAVIGATORE]\n"
    "\n"
    "Elenca le voci nella cartella voices del navigatore NAVIGATORE (una cartella\n"
    "che contiene voices/, o la cartella voices stessa), o dell'unico navigatore\n"
    "collegato (montato sotto /media, /run/media o /mnt con una cartella voices o\n"
    "ttgo.bif). Per ogni data<N>.chk: N, che cosa dice il suo .vif (l'etichetta che\n"
    "il navigatore elenca, il nome della voce dove è diverso, genere, codici di\n"
    "lingua e di bandiera; un .vif vecchio di cinque righe è indicato, e c'è un\n"
    "avviso quando il .vif nomina un altro pacchetto), la dimensione, e se è un\n"
    "pacchetto di 59 messaggi il cui indice corrisponde alle pagine e i cui\n"
    "messaggi hanno una sola frequenza di campionamento. La voce N è la coppia\n"
    "data<N>.chk e data<N>.vif, nomi confrontati senza badare a maiuscole e\n"
    "minuscole e con zeri iniziali ammessi (Data070.chk è la voce 70), solo file\n"
    "normali. Un navigatore con ttgo.bif e senza cartella voices ha 0 voci.\n"
    "Ciò che un invio interrotto ha lasciato viene prima completato (la nuova voce\n"
    "è intera) o annullato (torna la voce vecchia), e i suoi file temporanei\n"
    "rimossi; ogni riparazione è detta sull'errore standard, con i byte liberati.\n"
    "send e remove fanno lo stesso. Un solo lavoro alla volta su un navigatore:\n"
    "mentre un altro lo usa, voices aspetta qualche secondo e poi elenca le voci\n"
    "senza riparare nulla, e lo dice; send e remove dicono che il navigatore è\n"
    "occupato e non cambiano nulla.\n"
    "  --json   un oggetto JSON con le voci del navigatore invece della tabella\n"
    "Stato d'uscita: 0 elencate; 1 quando non è indicato un navigatore e non ce\n"
    "n'è nessuno o ce ne sono diversi collegati (sono elencati, con --json come\n"
    "{\"candidates\": [...]}), o NAVIGATORE non ha una cartella voices; 2 errore d'uso.\n");

// The limits told here (0 to 999, next from 61 up) are also in ParseSendWords and in RunSend's
// messages; change them together.
const char kSendHelp[] = N_(
    "Uso: parlanda-cli send [--chk N|next] [--overwrite] PACCHETTO NAVIGATORE\n"
    "\n"
    "Copia il pacchetto PACCHETTO e il .vif accanto (stesso nome) nella cartella\n"
    "voices di NAVIGATORE come data<N>.chk e data<N>.vif. N è il numero del\n"
    "pacchetto stesso (la N del suo nome data<N>.chk), salvo:\n"
    "  --chk N       un altro numero, da 0 a 999 (le voci proprie dei navigatori\n"
    "                usano quelli bassi)\n"
    "  --chk next    il numero più basso da 61 in su che nessuna voce di NAVIGATORE usa\n"
    "  --overwrite   sostituisce la voce che usa già N (altrimenti è rifiutato)\n"
    "Il pacchetto deve avere 59 messaggi completi; un pacchetto senza indice è\n"
    "indicizzato strada facendo (i suoi flussi restano quelli), uno il cui indice\n"
    "non corrisponde è rifiutato. Il .vif deve essere leggibile, e i messaggi tutti\n"
    "a una sola frequenza di campionamento. Un .vif di sette righe nomina il suo\n"
    "pacchetto alla riga 2: quella riga diventa il nome scritto.\n"
    "Una voce sostituita tiene i suoi nomi di file (Data070.chk resta Data070.chk);\n"
    "una cartella o un collegamento che usa N non viene mai spostato né rimosso:\n"
    "l'invio è rifiutato. Lo spazio libero è contato nelle unità di allocazione\n"
    "della scheda.\n"
    "Ogni file è scritto con un nome temporaneo, scaricato sul navigatore, riletto\n"
    "e confrontato prima di prendere il suo nome: in caso di errore il navigatore\n"
    "conserva le voci che aveva; un invio interrotto è completato o annullato dal\n"
    "lavoro seguente che apre il navigatore. Un arresto durante le ridenominazioni\n"
    "finali ha effetto quando sono finite. La riga finale nomina i due file scritti.\n");

const char kRemoveHelp[] = N_(
    "Uso: parlanda-cli remove NAVIGATORE N\n"
    "\n"
    "Rimuove la voce N (data<N>.chk e data<N>.vif, maiuscole o minuscole, zeri\n"
    "iniziali ammessi) dalla cartella voices di NAVIGATORE, e nient'altro: una\n"
    "cartella o un collegamento con quel nome resta com'è. Stato d'uscita 1 quando\n"
    "non viene rimosso nessun file.\n");

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// The separator goes in front of a name only once `text` holds something, so {"a", "b"} gives "a
// b", one name stands alone and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names, const char* between = " ") {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

// What to do when an interrupted send could not be repaired.
std::string UnrepairedAdvice(const std::string& record) {
  // %1 stands twice in the text and is filled both times from the single argument. Repair uses
  // this line for a record it had to keep, RunSend for a send refused because of one.
  return Fill(Tr("%1: un invio interrotto non si è potuto riparare e nessun invio parte finché resta: controlla "
                 "i file di quella voce sul navigatore, poi rimuovi %1"),
              {record});
}

// The gender as the listing shows it.
std::string GenderWords(int gender) {
  // Only 1 and 2 have words; another value is shown as its number, so 3 reads "genere 3" and an
  // odd .vif can still be listed.
  if (gender == 1) return Tr("femminile");
  if (gender == 2) return Tr("maschile");
  return Fill(Tr("genere %1"), {std::to_string(gender)});
}

// Finishes or undoes what an interrupted send left in `folder`, and says so
// on `err`, a line per thing done.
device::RepairResult Repair(const std::string& folder, std::ostream& err) {
  // Call it with the card's lock held, as the three callers do: it changes files that another job
  // could be writing. `folder` must end with '/', because file names are appended to it directly
  // below.
  const device::RepairResult repair = device::RepairVoicesFolder(folder);
  const std::string names = Joined(repair.voiceNames, Tr(" e "));
  // Finished and Undone are announced only when the record of the send is gone. While it is kept
  // the repair is not complete, and the advice at the end is printed instead.
  if (repair.send == device::RepairResult::Send::Finished && !repair.recordKept)
    err << kPrefix << Fill(Tr("%1: un invio interrotto di %2 è stato completato"), {folder, names}) << "\n";
  if (repair.send == device::RepairResult::Send::Undone && !repair.recordKept)
    err << kPrefix << Fill(Tr("%1: un invio interrotto di %2 è stato annullato"), {folder, names}) << "\n";
  if (!repair.restored.empty())
    err << kPrefix
        << Fill(Tr("%1: i file messi da parte da un invio interrotto hanno riavuto il loro nome: %2"),
                {folder, Joined(repair.restored)})
        << "\n";
  // TrN picks the singular or plural text by the count. Both forms use the same four placeholders,
  // so one argument list serves either.
  if (!repair.removed.empty())
    err << kPrefix
        << Fill(TrN("%1: rimosso %2 file lasciato da un invio interrotto (%3), %4 byte liberati",
                    "%1: rimossi %2 file lasciati da un invio interrotto (%3), %4 byte liberati",
                    repair.removed.size()),
                {folder, std::to_string(repair.removed.size()), Joined(repair.removed),
                 std::to_string(repair.freedBytes)})
        << "\n";
  // A line for each file, since each needs its full path for the user to find it.
  for (const std::string& name : repair.leftAlone)
    err << kPrefix << Fill(Tr("%1: non è il file scritto dall'invio interrotto: resta com'è"), {folder + name})
        << "\n";
  // Here the user needs two names: the one that is occupied and, from WaitingOf, the one under
  // which the set-aside file stays.
  for (const std::string& name : repair.taken)
    err << kPrefix
        << Fill(Tr("%1: il nome è già preso: il file messo da parte da un invio interrotto resta %2"),
                {folder + name, device::WaitingOf(name)})
        << "\n";
  if (repair.recordUnreadable)
    err << kPrefix
        << Fill(Tr("%1: la registrazione di un invio interrotto non si legge: niente è stato cambiato"),
                {folder + device::kRecordName})
        << "\n";
  if (!repair.error.empty())
    err << kPrefix
        << Fill(Tr("%1: impossibile riparare ciò che un invio interrotto ha lasciato: %2"), {folder, repair.error})
        << "\n";
  // Last on purpose: the lines above say what happened, this one says what to do about it.
  if (repair.recordKept) err << kPrefix << UnrepairedAdvice(folder + device::kRecordName) << "\n";
  // The callers in this file go on whatever the result is. A send that still cannot start is
  // refused later by SendVoice, as SendFailure::Unrepaired.
  return repair;
}

// Takes the card's lock of `folder` for a job that changes the card; false
// after a failure line.
bool LockCard(device::CardLock& lock, const std::string& folder, std::ostream& err) {
  // `lock` belongs to the caller, so the card stays locked after this returns, for as long as the
  // caller's job needs it. `error` is read only on the Failed path.
  int error = 0;
  switch (lock.Take(folder, error)) {
    case device::CardLock::Result::Taken:
      return true;
    case device::CardLock::Result::Busy:
      err << kPrefix << Fill(Tr("%1: il navigatore è occupato da un altro lavoro: riprova quando è finito"), {folder})
          << "\n";
      return false;
    case device::CardLock::Result::Failed:
      break;
  }
  // A read-only card gets its own plain wording; other errors show the system's reason. The text
  // names `folder`, the voices folder, and not the device as typed.
  err << kPrefix
      << (error == EROFS ? Fill(Tr("%1: il navigatore è in sola lettura"), {folder})
                         : Fill(Tr("%1: impossibile bloccare il navigatore per questo lavoro: %2"),
                                {folder, SystemReason(error)}))
      << "\n";
  return false;
}

// The voices folder of a named device; nullopt after a failure line (the
// exit status in `status`).
// With `fresh`, a device without voices folder yet gives the folder it
// would have.
std::optional<std::string> NamedVoicesFolder(const std::string& device, bool fresh,
                                             std::ostream& err, int& status) {
  // Two kinds of failure: a word that is no folder is a usage error, status 2 with the hint to the
  // help; a folder that is no device is status 1, further down.
  if (!IsFolder(device)) {
    err << kPrefix << SeeHelp(Fill(Tr("%1: NAVIGATORE non è una cartella"), {device})) << "\n";
    status = 2;
    return std::nullopt;
  }
  const std::string folder = sys::AbsolutePath(device);
  // False here, while RunSend passes true and reports an error from the call as a voices folder
  // that could not be created: listing and removing do not ask for one to be made.
  const auto voices = device::VoicesFolderOf(folder, false);
  // The path returned here may not exist yet, so a caller that passes `fresh` must check it with
  // IsFolder before locking or repairing, as RunVoices does.
  if (!voices && fresh && device::IsFreshDevice(folder)) return WithSlash(folder) + "voices/";
  if (!voices) {
    err << kPrefix << Fill(Tr("%1: non è un navigatore: non ha una cartella voices"), {device}) << "\n";
    status = 1;
  }
  // Either the folder or nullopt with `status` set; on success `status` is left as the caller had
  // it.
  return voices;
}

// The switch has no default, so compilers can warn when a new PackState lacks a text. Bad leaves
// the switch and takes the closing return, which adds the reason in parentheses only when there is
// one.
std::string PackText(const device::PackCheck& check) {
  switch (check.state) {
    case device::PackState::Indexed:
      return Tr("59 messaggi, l'indice corrisponde");
    case device::PackState::Plain:
      return Tr("59 messaggi, senza indice (flusso Ogg concatenato semplice)");
    case device::PackState::Disagrees:
      return Tr("l'indice non corrisponde alle pagine Ogg");
    case device::PackState::MixedRates:
      return Fill(Tr("messaggi non tutti alla stessa frequenza di campionamento (%1)"), {check.reason});
    case device::PackState::Bad:
      break;
  }
  return check.reason.empty() ? std::string(Tr("non è un pacchetto di 59 messaggi completi"))
                              : Fill(Tr("non è un pacchetto di 59 messaggi completi (%1)"), {check.reason});
}

// The same states as PackText, but as fixed words for the JSON report. They do not go through Tr,
// so a script reads the same code in each interface language.
const char* PackCode(device::PackState state) {
  switch (state) {
    case device::PackState::Indexed:
      return "indexed";
    case device::PackState::Plain:
      return "plain";
    case device::PackState::Disagrees:
      return "disagrees";
    case device::PackState::MixedRates:
      return "mixed_rates";
    case device::PackState::Bad:
      break;
  }
  return "bad";
}

// What a voice's .vif says: the label the device lists, the voice name when
// it differs, gender and codes, and what may keep the device from finding
// the pack.
std::string VifText(const device::Voice& voice) {
  // The order matters: without a .vif, or with one that cannot be read, there are no fields to
  // show, so both cases return before the label and codes are used.
  if (voice.vifName.empty()) return Tr("nessun .vif");
  const device::VifInfo& vif = voice.vif;
  if (!vif.readable) return Fill(Tr("%1 illeggibile (%2)"), {voice.vifName, vif.error});
  // The escapes are the UTF-8 bytes of the opening and closing angle quotation marks around the
  // label.
  std::string text = "\xc2\xab" + vif.label + "\xc2\xbb";
  if (vif.name != vif.label) text += Fill(Tr(" (voce %1)"), {vif.name});
  text += Fill(Tr(", %1, lingua %2, bandiera %3"),
               {GenderWords(vif.gender), std::to_string(vif.language), std::to_string(vif.flag)});
  if (vif.lines == 5) text += Tr(", .vif vecchio di cinque righe");
  // A pack name that is empty is spelled out as "nessun pacchetto", otherwise the warning would
  // end in a blank.
  if (device::VifNamesOtherPack(vif, voice.number))
    text += Fill(Tr("; attenzione: %1 nomina %2"),
                 {voice.vifName, vif.packName.empty() ? Tr("nessun pacchetto") : vif.packName});
  return text;
}

// Gives a finished JSON value, either the bare word null or a quoted string, so WriteListing must
// not quote it again. The wording is fixed English and not translated, unlike the warning in
// VifText.
std::string VifWarning(const device::Voice& voice) {
  if (!device::VifNamesOtherPack(voice.vif, voice.number)) return "null";
  return JsonString(voice.vifName + " names " + (voice.vif.packName.empty() ? "no pack" : voice.vif.packName));
}

std::string JsonNumberOrNull(bool has, int value) { return has ? std::to_string(value) : "null"; }

// `voices` and `checks` run in parallel: checks[i] is the result for voices[i]. Both must have the
// same length and order, which RunVoices ensures by filling one from the other.
void WriteListing(const std::string& folder, const std::vector<device::Voice>& voices,
                  const std::vector<device::PackCheck>& checks, bool json, std::ostream& out) {
  if (json) {
    out << "{\"voices_folder\": " << JsonString(folder) << ", \"voices\": [";
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const device::Voice& v = voices[i];
      // What comes from inside the .vif is given as null when it could not be read, so a reader of
      // the JSON can tell an unknown label from an empty one.
      const bool read = v.vif.readable;
      // "vif_chk" is given only for a .vif of seven lines, the form that names its pack.
      // "vif_error" has three outcomes: "missing" without a .vif, null when it was read, otherwise
      // the reason. "pack_ok" is true for Indexed and Plain alike, as a pack without index is
      // still complete. "pack_error" carries a reason only for Bad and MixedRates; for Disagrees
      // it is null and "pack" alone tells the problem.
      out << (i ? ",\n" : "\n") << "{\"number\": " << v.number
          << ", \"chk\": " << JsonString(v.chkName)
          << ", \"vif\": " << (v.vifName.empty() ? "null" : JsonString(v.vifName))
          << ", \"label\": " << (read ? JsonString(v.vif.label) : "null")
          << ", \"name\": " << (read ? JsonString(v.vif.name) : "null")
          << ", \"vif_lines\": " << JsonNumberOrNull(read, v.vif.lines)
          << ", \"vif_chk\": " << (read && v.vif.lines == 7 ? JsonString(v.vif.packName) : "null")
          << ", \"vif_warning\": " << VifWarning(v)
          << ", \"gender\": " << (read ? "\"" + device::GenderText(v.vif.gender) + "\"" : "null")
          << ", \"gender_index\": " << JsonNumberOrNull(read, v.vif.gender)
          << ", \"language\": " << JsonNumberOrNull(read, v.vif.language)
          << ", \"flag\": " << JsonNumberOrNull(read, v.vif.flag)
          << ", \"vif_error\": "
          << (v.vifName.empty() ? JsonString("missing") : read ? "null" : JsonString(v.vif.error))
          << ", \"size\": " << v.size << ", \"pack\": \"" << PackCode(checks[i].state) << "\""
          << ", \"pack_ok\": "
          << (checks[i].state == device::PackState::Indexed || checks[i].state == device::PackState::Plain
                  ? "true"
                  : "false")
          << ", \"pack_error\": "
          << (checks[i].state == device::PackState::Bad || checks[i].state == device::PackState::MixedRates
                  ? JsonString(checks[i].reason)
                  : "null")
          << "}";
    }
    // Each object is preceded by a newline, so the closing bracket gets a line of its own only
    // when there were objects; an empty list closes as "[]".
    out << (voices.empty() ? "]}\n" : "\n]}\n");
    return;
  }
  out << Fill(TrN("%1: %2 voce", "%1: %2 voci", voices.size()), {folder, std::to_string(voices.size())}) << "\n";
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const device::Voice& v = voices[i];
    char number[16];
    // Right-aligned to three places so that the columns line up: 7, 70 and 170 take the same
    // width. A longer number widens its line but still fits the buffer, as a 32-bit int needs at
    // most 11 characters.
    std::snprintf(number, sizeof number, "%3d", v.number);
    out << number << "  " << v.chkName << "  " << VifText(v) << ";  "
        << Fill(Tr("%1 byte"), {std::to_string(v.size)}) << ";  "
        << PackText(checks[i]) << "\n";
  }
}

}  // namespace

// A const array at namespace scope has internal linkage in C++ unless an earlier declaration makes
// it extern, so other files can use these texts only through such a declaration in the included
// header.
const char kVoicesSynopsis[] = N_("parlanda-cli voices [--json] [NAVIGATORE]\n");
const char kSendSynopsis[] = N_("parlanda-cli send [--chk N|next] [--overwrite] PACCHETTO NAVIGATORE\n");
const char kRemoveSynopsis[] = N_("parlanda-cli remove NAVIGATORE N\n");

const char kDeviceHelp[] = N_(
    "voices\n"
    "  Elenca le voci sul navigatore NAVIGATORE (o su quello collegato).\n"
    "send\n"
    "  Copia PACCHETTO e il suo .vif nella cartella voices di NAVIGATORE come\n"
    "  data<N>.chk e data<N>.vif (N: quello del pacchetto, --chk N o --chk next),\n"
    "  verificati; una N già usata è rifiutata salvo --overwrite.\n"
    "remove\n"
    "  Rimuove data<N>.chk e data<N>.vif dalla cartella voices di NAVIGATORE.\n");

// Reads the words, settles on one device, repairs it if the lock can be had, then lists and checks
// its voices. A listing that was written returns 0 even when it shows bad packs: their state is in
// the report and not in the status.
int RunVoices(const std::vector<std::string>& args, const std::string& viftool, std::ostream& out,
              std::ostream& err) {
  bool json = false;
  bool optionsDone = false;
  std::vector<std::string> devices;
  // --quiet is accepted and changes nothing here, because the listing is the result itself. Help
  // is answered as soon as it is met, so a wrong option before it is reported first, while one
  // after it is not looked at.
  for (const std::string& arg : args) {
    // Only the first "--" ends the options; a second one, and words such as "-x" after it, are
    // taken as operands.
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && IsHelp(arg)) {
      out << Tr(kVoicesHelp);
      return 0;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg == "--quiet") {
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here: it is one character long and counts as an operand.
      err << kPrefix << SeeHelp(Fill(Tr("opzione sconosciuta %1"), {arg})) << "\n";
      return 2;
    } else {
      devices.push_back(arg);
    }
  }
  // Checked after the loop, so that --help still works when too many words were given.
  if (devices.size() > 1) {
    err << kPrefix << SeeHelp(Fill(Tr("argomento inatteso %1"), {devices[1]})) << "\n";
    return 2;
  }
  std::string device;
  if (devices.empty()) {
    // Without an operand the device is used only when exactly one is connected; with two or more
    // the choice is left to the user.
    const std::vector<std::string> connected = device::ConnectedDevices();
    if (connected.size() != 1) {
      if (connected.empty())
        err << kPrefix << Tr("nessun navigatore collegato: indicane la cartella (voices NAVIGATORE)") << "\n";
      else
        err << kPrefix
            << Fill(Tr("%1 navigatori collegati: indicane uno (voices NAVIGATORE)"),
                    {std::to_string(connected.size())})
            << "\n";
      // The explanation went to `err` and the candidates go to `out`, so a script can read them.
      // With --json and no device connected the output is still a complete object, with an empty
      // list.
      if (json) {
        out << "{\"candidates\": [";
        for (std::size_t i = 0; i < connected.size(); ++i)
          out << (i ? ", " : "") << JsonString(connected[i]);
        out << "]}\n";
      } else {
        for (const std::string& candidate : connected) out << candidate << "\n";
      }
      return 1;
    }
    device = connected.front();
  } else {
    device = devices.front();
  }
  int status = 0;
  // `fresh` is true so that a new device, which has no voices folder yet, is listed with 0 voices
  // and not refused.
  const auto folder = NamedVoicesFolder(device, true, err, status);
  if (!folder) return status;
  // A listing while another job holds the card shows the voices as they
  // are, without repairing anything.
  device::CardLock lock;
  // Stays 0 when Take is not called because the folder does not exist yet. The Failed case uses
  // that to tell a fresh device, about which it says nothing, from a lock that really failed.
  int error = 0;
  switch (IsFolder(*folder) ? lock.Take(*folder, error) : device::CardLock::Result::Failed) {
    // The only case that repairs: without the lock the leftovers may belong to a send that is
    // still running in another process.
    case device::CardLock::Result::Taken:
      Repair(*folder, err);
      break;
    case device::CardLock::Result::Busy:
      err << kPrefix
          << Fill(Tr("%1: il navigatore è occupato da un altro lavoro: le voci sono elencate senza riparare nulla"),
                  {*folder})
          << "\n";
      break;
    case device::CardLock::Result::Failed:
      // Nothing to repair on a fresh device, nothing repairable on a read-only one.
      if (error != 0 && error != EROFS)
        err << kPrefix
            << Fill(Tr("%1: impossibile bloccare il navigatore (%2): le voci sono elencate senza riparare nulla"),
                    {*folder, SystemReason(error)})
            << "\n";
      break;
  }
  // Listed after the repair, so that a send just finished or undone shows as the voice it ended up
  // being. `lock` stays in scope until the return, so when it was taken the pack checks run under
  // it too.
  const std::vector<device::Voice> voices = device::ListVoices(*folder);
  std::vector<device::PackCheck> checks;
  // One check per voice, in the same order, which is what WriteListing relies on to match them by
  // index.
  for (const device::Voice& voice : voices) checks.push_back(device::CheckPack(viftool, *folder + voice.chkName));
  WriteListing(*folder, voices, checks, json, out);
  out.flush();
  return 0;
}

// `quiet` is a copy of the caller's setting: --quiet among the words can turn it on, nothing here
// turns it off.
int RunRemove(const std::vector<std::string>& args, bool quiet, std::ostream& out, std::ostream& err) {
  std::vector<std::string> words;
  bool optionsDone = false;
  for (const std::string& arg : args) {
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && IsHelp(arg)) {
      out << Tr(kRemoveHelp);
      return 0;
    } else if (!optionsDone && arg == "--quiet") {
      quiet = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << kPrefix << SeeHelp(Fill(Tr("opzione sconosciuta %1"), {arg})) << "\n";
      return 2;
    } else {
      words.push_back(arg);
    }
  }
  // The message depends on the count: no word misses NAVIGATORE, one word misses N, and from three
  // up the third is named as unexpected.
  if (words.size() != 2) {
    err << kPrefix
        << SeeHelp(words.size() < 2 ? Fill(Tr("manca %1"), {words.empty() ? Tr("NAVIGATORE") : "N"})
                                    : Fill(Tr("argomento inatteso %1"), {words[2]}))
        << "\n";
    return 2;
  }
  // The range is wider than the 0 to 999 of send, so a voice that got a higher number in some
  // other way can still be removed. The upper bound still fits in a 32-bit int.
  const auto number = NumberIn(words[1], 0, 999999999);
  if (!number) {
    err << kPrefix << SeeHelp(Fill(Tr("N dev'essere un numero intero, non \"%1\""), {words[1]})) << "\n";
    return 2;
  }
  int status = 0;
  // `fresh` is false: a device without a voices folder has nothing to remove, so it ends here with
  // status 1.
  const auto folder = NamedVoicesFolder(words[0], false, err, status);
  if (!folder) return status;
  device::CardLock lock;
  if (!LockCard(lock, *folder, err)) return 1;
  // Comes after the lock, because it changes the card, and before the removal, so that RemoveVoice
  // finds whole voices and not the halves of an interrupted send.
  Repair(*folder, err);
  const device::RemoveResult result = device::RemoveVoice(*folder, *number);
  // Printed before the error is looked at, so these entries are reported even when the removal
  // failed.
  for (const std::string& kept : result.kept)
    err << kPrefix << Fill(Tr("%1: non è un file normale: resta com'è"), {*folder + kept}) << "\n";
  if (!result.error.empty()) {
    err << kPrefix << Fill(Tr("impossibile rimuovere %1"), {result.error}) << "\n";
    return 1;
  }
  // Status 1 when no file was removed. The line saying there is no such voice is left out when
  // something was kept, because the lines above have already explained why nothing went.
  if (result.removed.empty()) {
    if (result.kept.empty())
      err << kPrefix
          << Fill(Tr("%1: nessuna voce %2 sul navigatore: qui non c'è né data%2.chk né data%2.vif"),
                  {*folder, std::to_string(*number)})
          << "\n";
    return 1;
  }
  // Half a voice is still removed: with only data70.chk present the missing .vif is mentioned and
  // the status is 0.
  for (const std::string& missing : result.missing)
    err << kPrefix << Fill(Tr("%1: mancava"), {missing}) << "\n";
  // Quiet drops only this success line; what was missing or kept is still told on `err`.
  if (!quiet) out << Fill(Tr("Rimossi da %1: %2"), {*folder, Joined(result.removed)}) << "\n";
  return 0;
}

// Returns -1 when `options` is ready for RunSend, otherwise the exit status: 0 after the help, 2
// after a usage error. In those cases `options` may be partly filled and should not be used.
int ParseSendWords(const std::vector<std::string>& args, SendOptions& options, std::ostream& out,
                   std::ostream& err) {
  std::vector<std::string> operands;
  bool optionsDone = false;
  // Goes by index because --chk takes the word after it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    // Operands are sorted out first, so the tests below see only words of two or more characters
    // that start with '-' and come before "--".
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (IsHelp(arg)) {
      out << Tr(kSendHelp);
      return 0;
    }
    if (arg == "--overwrite") {
      options.overwrite = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    std::optional<std::string> value;
    // Both spellings end in `value`: "--chk=70" gives "70" by skipping the six characters of
    // "--chk=", and "--chk 70" takes the next word.
    if (arg.rfind("--chk=", 0) == 0) {
      value = arg.substr(6);
    } else if (arg == "--chk") {
      if (i + 1 == args.size()) {
        err << kPrefix << SeeHelp(Fill(Tr("manca il valore dopo %1"), {"--chk"})) << "\n";
        return 2;
      }
      // The next word is the value whatever it looks like: in "--chk --quiet" the word --quiet is
      // judged as a number and does not act as an option.
      value = args[++i];
    } else {
      err << kPrefix << SeeHelp(Fill(Tr("opzione sconosciuta %1"), {arg})) << "\n";
      return 2;
    }
    // Each form clears the other, so the last one given counts: "--chk next --chk 70" ends with
    // chk 70 and next false.
    if (*value == "next") {
      options.next = true;
      options.chk.reset();
    } else if (const auto n = NumberIn(*value, 0, 999)) {
      options.chk = n;
      options.next = false;
    } else {
      err << kPrefix << SeeHelp(Fill(Tr("--chk dev'essere un numero da 0 a 999 o next, non \"%1\""), {*value}))
          << "\n";
      return 2;
    }
  }
  if (operands.size() != 2) {
    err << kPrefix
        << SeeHelp(operands.empty()        ? Fill(Tr("manca %1"), {Tr("PACCHETTO")})
                   : operands.size() == 1 ? Fill(Tr("manca %1"), {Tr("NAVIGATORE")})
                                          : Fill(Tr("argomento inatteso %1"), {operands[2]}))
        << "\n";
    return 2;
  }
  if (!IsFile(operands[0])) {
    err << kPrefix << SeeHelp(Fill(Tr("%1: PACCHETTO non è un file"), {operands[0]})) << "\n";
    return 2;
  }
  if (!IsFolder(operands[1])) {
    err << kPrefix << SeeHelp(Fill(Tr("%1: NAVIGATORE non è una cartella"), {operands[1]})) << "\n";
    return 2;
  }
  // From here on the work uses absolute paths; the words as typed are kept only for the messages.
  options.pack = sys::AbsolutePath(operands[0]);
  options.device = sys::AbsolutePath(operands[1]);
  // The pack, the files beside it (its .vif) and the device as they were given.
  const std::string givenFolder = ExtractFilePath(operands[0]);
  // Pairs in the form ConsoleMessages::ShowPathsAs takes. For p/data70.chk typed in /home/u they
  // turn /home/u/p/data70.chk back into p/data70.chk, and the .vif beside it through the folder
  // pair. For a file named alone `givenFolder` is empty and the folder simply vanishes from the
  // line.
  options.shownPaths = {{options.pack, operands[0]},
                        {ExtractFilePath(options.pack), givenFolder},
                        {options.device, operands[1]}};
  // Without --chk the number comes from the pack's own name: data70.chk is sent as voice 70. A
  // pack with another kind of name needs --chk.
  if (!options.chk && !options.next) {
    const auto own = device::ChkNumberOf(ExtractFileName(options.pack));
    if (!own) {
      err << kPrefix
          << SeeHelp(Fill(Tr("%1: il pacchetto non si chiama data<N>.chk: indicane il numero con --chk N o --chk next"),
                          {operands[0]}))
          << "\n";
      return 2;
    }
    // A number read from the file name has not passed the NumberIn limit that --chk has, so the
    // same upper bound is applied here.
    if (*own > 999) {
      err << kPrefix
          << SeeHelp(Fill(Tr("%1: il numero del pacchetto, %2, è oltre 999: indicane un altro con --chk N"),
                          {operands[0], std::to_string(*own)}))
          << "\n";
      return 2;
    }
    // From here either `next` is true or `chk` has a value; RunSend dereferences `chk` on the
    // strength of that.
    options.chk = own;
  }
  return -1;
}

// Finds or creates the voices folder, locks and repairs the card, fills in the request, and leaves
// the copying to SendVoice; the rest turns its result into one message and an Outcome. Expects
// options that ParseSendWords accepted with -1.
Outcome RunSend(const SendOptions& o, Console& console) {
  // Prints the failure through the console's messages, which finish the progress line and show
  // paths as typed. `second` is a detail printed as it is on a line of its own. Returning Failed
  // lets each case be a single return.
  auto fail = [&](const std::string& text, const std::string& second = std::string()) {
    console.msgs.Fail(text);
    if (!second.empty()) std::fprintf(stderr, "%s\n", second.c_str());
    return Outcome::Failed;
  };
  int error = 0;
  const auto folder = device::VoicesFolderOf(o.device, true, &error);
  // The order of the three tests picks the message: a read-only card first, then another system
  // error, and only without any error the conclusion that this is not a device. IsReadOnly covers
  // a card whose error was not EROFS.
  if (!folder && (error == EROFS || device::IsReadOnly(o.device)))
    return fail(Fill(Tr("%1: il navigatore è in sola lettura"), {o.device}));
  if (!folder && error != 0)
    return fail(Fill(Tr("%1: impossibile creare la cartella voices: %2"), {o.device, SystemReason(error)}));
  if (!folder) return fail(Fill(Tr("%1: non è un navigatore: non ha una cartella voices"), {o.device}));
  device::CardLock lock;
  int lockError = 0;
  // Not LockCard, because failures here must go through `console`, which ends the progress line
  // and records that one was reported.
  switch (lock.Take(*folder, lockError)) {
    case device::CardLock::Result::Taken:
      break;
    case device::CardLock::Result::Busy:
      return fail(Fill(Tr("%1: il navigatore è occupato da un altro lavoro: riprova quando è finito"), {*folder}));
    case device::CardLock::Result::Failed:
      return fail(lockError == EROFS ? Fill(Tr("%1: il navigatore è in sola lettura"), {o.device})
                                     : Fill(Tr("%1: impossibile bloccare il navigatore per questo lavoro: %2"),
                                            {*folder, SystemReason(lockError)}));
  }
  // Before a number is chosen or checked, so that the voices counted are the ones left once an
  // interrupted send is settled. It writes straight to standard error, so its lines show absolute
  // paths.
  Repair(*folder, std::cerr);

  device::SendRequest request;
  request.pack = o.pack;
  request.vif = device::VifBeside(o.pack);
  // Checked here so that the message can name the file expected beside the pack: for data70.chk it
  // is data70.vif.
  if (request.vif.empty())
    return fail(Fill(Tr("%1: manca la descrizione del pacchetto"), {ChangeFileExt(o.pack, ".vif")}));
  request.voicesFolder = *folder;
  request.replace = o.overwrite;
  request.viftool = DataFolder() + "viftool/viftool.exe";
  request.scratch = ScratchFolder();
  if (o.next) {
    // Chosen while the card is locked, so another job that takes the lock cannot use the same
    // number before SendVoice writes. Without a free number up to 999 the send ends here.
    const auto free = device::NextFreeNumber(*folder);
    if (!free) return fail(Fill(Tr("%1: nessun numero libero da 61 a 999 sul navigatore"), {o.device}));
    request.number = *free;
  } else {
    request.number = *o.chk;
  }

  device::SendProgress progress;
  // Each step SendVoice reports becomes a progress line. The lambda holds `console` by reference,
  // which is fine because `progress` lives only as long as this call.
  progress.step = [&](const std::string& step) { console.progress.Add(step); };
  const device::SendResult result = device::SendVoice(request, progress);
  const std::string n = std::to_string(request.number);
  switch (result.failure) {
    case device::SendFailure::None:
      console.Result(Fill(Tr("Inviati: %1 %2; ora si può scollegare il navigatore"),
                          {result.written[0], result.written[1]}));
      return Outcome::Done;
    // A stop can arrive when the voice is already in place. `written` is filled in that case, and
    // the user is told so, but the outcome is still Interrupted.
    case device::SendFailure::Stopped:
      if (!result.written.empty())
        std::fprintf(stderr, "%s%s\n", kPrefix,
                     Fill(Tr("%1 %2: fermato quando la voce era già al suo posto"),
                          {result.written[0], result.written[1]}).c_str());
      return Outcome::Interrupted;
    case device::SendFailure::ReadOnly:
      return fail(Fill(Tr("%1: il navigatore è in sola lettura"), {o.device}));
    case device::SendFailure::InTheWay:
      return fail(Fill(Tr("%1: usa il numero %2 e non è un file normale: non viene né spostato né rimosso; "
                          "spostalo prima altrove"),
                       {result.file, n}));
    case device::SendFailure::UnreadableVif:
      return fail(Fill(Tr("%1: la descrizione del pacchetto non si legge (%2)"), {result.file, result.detail}));
    case device::SendFailure::MixedRates:
      return fail(Fill(Tr("%1: i messaggi non sono tutti alla stessa frequenza di campionamento (%2)"),
                       {o.pack, result.detail}));
    case device::SendFailure::MissingVif:
      return fail(Fill(Tr("%1: manca la descrizione del pacchetto"), {ChangeFileExt(o.pack, ".vif")}));
    case device::SendFailure::SameFile:
      return fail(Fill(Tr("%1: il pacchetto sostituirebbe se stesso: è la voce %2 del navigatore"), {result.file, n}));
    // `usedBy` is dereferenced only for this failure. The number may be held by a .vif alone, so
    // the voice is named by its .vif when it has no .chk; the label is added only if the .vif
    // could be read.
    case device::SendFailure::NumberUsed: {
      const device::Voice& v = *result.usedBy;
      const std::string user = (v.chkName.empty() ? v.vifName : v.chkName) +
                               (v.vif.readable ? " \xc2\xab" + v.vif.label + "\xc2\xbb" : std::string());
      return fail(Fill(Tr("%1: il numero %2 è già usato da %3 (--overwrite la sostituisce, --chk next prende "
                          "un numero libero)"),
                       {o.device, n, user}));
    }
    // `detail` goes on a second line, unchanged, and not inside the message, as in the two cases
    // that follow.
    case device::SendFailure::BadPack:
      return fail(Fill(Tr("%1: non è un pacchetto di 59 messaggi completi"), {o.pack}), result.detail);
    case device::SendFailure::Disagrees:
      return fail(Fill(Tr("%1: l'indice non corrisponde alle pagine Ogg: converti prima il pacchetto"), {o.pack}),
                  result.detail);
    case device::SendFailure::IndexFailed:
      return fail(Fill(Tr("%1: impossibile indicizzare il pacchetto"), {o.pack}), result.detail);
    // When removing the old voice first would make enough room, the message gives the command for
    // it: %1 and %4 appear again there as the device and the number. Otherwise it states only the
    // bytes needed and free.
    case device::SendFailure::NoSpace:
      return fail(result.roomIfRemoved
                      ? Fill(Tr("%1: spazio libero insufficiente: la voce richiede %2 byte, ne sono liberi %3; la "
                                "voce %4 che viene sostituita fa spazio solo quando è rimossa: esegui prima "
                                "parlanda-cli remove %1 %4"),
                             {o.device, std::to_string(result.needed), std::to_string(result.available), n})
                      : Fill(Tr("%1: spazio libero insufficiente: la voce richiede %2 byte, ne sono liberi %3"),
                             {o.device, std::to_string(result.needed), std::to_string(result.available)}));
    case device::SendFailure::WriteFailed:
      return fail(Fill(Tr("%1: impossibile scrivere (%2); il navigatore conserva le voci che aveva"),
                       {result.file, result.detail}));
    case device::SendFailure::Unrepaired:
      return fail(UnrepairedAdvice(result.file));
    case device::SendFailure::LeftAside:
      return fail(Fill(Tr("%1: un file messo da parte da un invio precedente occupa questo nome: niente è stato "
                          "inviato; spostalo altrove o rimuovilo"),
                       {result.file}));
    // Two reasons are shown: why the write failed and why undoing it did. Unlike WriteFailed, the
    // text does not promise that the old voices are intact.
    case device::SendFailure::UndoFailed:
      return fail(Fill(Tr("%1: impossibile scrivere (%2), e l'invio non si è potuto annullare del tutto (%3): il "
                          "prossimo lavoro sul navigatore lo ripara"),
                       {result.file, result.detail, result.undoDetail}));
    // Counts as Failed although the new voice is in place, because the send's last step is still
    // open; the next job that opens the device completes it through Repair.
    case device::SendFailure::NotConcluded:
      return fail(Fill(Tr("%1: impossibile concludere l'invio (%2): la nuova voce è al suo posto; il prossimo "
                          "lavoro sul navigatore conclude l'invio"),
                       {result.file, result.detail}));
    case device::SendFailure::ReadBackDiffers:
      return fail(Fill(Tr("%1: riletto dal navigatore differisce da ciò che è stato scritto; il navigatore "
                          "conserva le voci che aveva"),
                       {result.file}));
  }
  // Each case above returns, so this is reached only by a value outside them. Leaving out a
  // default lets compilers warn when a new SendFailure has no message.
  return Outcome::Failed;
}
