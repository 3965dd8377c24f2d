// Our own words for the errno values users meet, through the catalogue.
#include "SystemReason.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "Catalogue.h"
#include "Files.h"

namespace {

// std::errc enumerators have the values of the platform's own errno constants, so the cast gives
// numbers that compare directly with errno.
constexpr int E(std::errc code) { return static_cast<int>(code); }

// Our words for the errno values users meet with files, folders, disks and
// programs. Values that two names share on one system (ENOTSUP and
// EOPNOTSUPP) are found by the first entry.
struct KnownReason {
  int error;
  // The Italian catalogue key, still untranslated. Translating here would run while statics are
  // initialised, before main() has set up the catalogue, so SystemReason calls Tr() at lookup.
  const char* words;
};
// Searched from the top, so order matters only between rows with equal numbers. Different errors
// may share one text, as the two limits on open files do, and then share one catalogue entry.
const KnownReason kKnownReasons[] = {
    {E(std::errc::no_such_file_or_directory), N_("il file o la cartella non esiste")},
    {E(std::errc::permission_denied), N_("accesso negato")},
    {E(std::errc::operation_not_permitted), N_("operazione non permessa")},
    {E(std::errc::read_only_file_system), N_("il disco è in sola lettura")},
    {E(std::errc::no_space_on_device), N_("il disco è pieno")},
    {E(std::errc::file_exists), N_("esiste già")},
    {E(std::errc::not_a_directory), N_("una parte del percorso non è una cartella")},
    {E(std::errc::is_a_directory), N_("è una cartella")},
    {E(std::errc::directory_not_empty), N_("la cartella non è vuota")},
    {E(std::errc::device_or_resource_busy), N_("è in uso")},
    {E(std::errc::text_file_busy), N_("il file è in uso da un programma")},
    {E(std::errc::io_error), N_("errore di lettura o scrittura sul disco")},
    {E(std::errc::filename_too_long), N_("il nome è troppo lungo")},
    {E(std::errc::too_many_symbolic_link_levels), N_("troppi collegamenti simbolici nel percorso")},
    {E(std::errc::too_many_links), N_("troppi collegamenti a questo file")},
    {E(std::errc::cross_device_link), N_("non si può spostare su un altro disco")},
    {E(std::errc::too_many_files_open), N_("troppi file aperti")},
    {E(std::errc::too_many_files_open_in_system), N_("troppi file aperti")},
    {E(std::errc::not_enough_memory), N_("memoria insufficiente")},
    {E(std::errc::file_too_large), N_("il file è troppo grande")},
    {E(std::errc::invalid_argument), N_("nome o valore non valido")},
    {E(std::errc::no_such_device_or_address), N_("il dispositivo non è disponibile")},
    {E(std::errc::no_such_device), N_("il dispositivo non è disponibile")},
    {E(std::errc::resource_unavailable_try_again), N_("risorsa momentaneamente non disponibile, riprova")},
    {E(std::errc::executable_format_error), N_("non è un programma che questo sistema può avviare")},
    {E(std::errc::operation_not_supported), N_("operazione non supportata da questo disco")},
    {E(std::errc::not_supported), N_("operazione non supportata da questo disco")},
    {E(std::errc::function_not_supported), N_("funzione non disponibile su questo sistema")},
    {E(std::errc::interrupted), N_("operazione interrotta")},
    {E(std::errc::broken_pipe), N_("il programma all'altro capo si è chiuso")},
};

// The fallback of both SystemReason overloads: 5000 reads "errore di sistema 5000" in Italian. The
// temporary string lives until Fill returns, so the view Fill takes of it stays valid.
std::string NumberedReason(int number) {
  return Fill(Tr("errore di sistema %1"), {std::to_string(number)});
}

}  // namespace

std::string SystemReason(int error) {
  for (const KnownReason& known : kKnownReasons)
    if (known.error == error) return Tr(known.words);
  std::string text = NumberedReason(error);
  // In English the C library's own words add something; in Italian they would
  // be another language.
  if (CurrentUiLanguage() == UiLanguage::English) text += " (" + sys::EnglishReason(error) + ")";
  return text;
}

// The portable condition is needed because a system code need not be an errno value: Windows' 5
// means access denied, while errno 5 is an input/output error.
std::string SystemReason(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) return SystemReason(condition.value());
  // The number shown is the code's original one, not the condition's. It is no errno value, so the
  // C library's text for that number would describe some other error and is not added.
  return NumberedReason(error.value());
}

// The whole text must match exactly; a trailing newline or a prefix such as a file name gives
// nothing, so the caller passes the bare reason.
std::optional<int> ErrnoOfText(const std::string& text) {
  // Every errno value the C library knows lies well below this.
  constexpr int kLastErrno = 256;
  // Starts at 1 because 0 means success. Should two numbers share a text, the lower one is
  // returned.
  for (int error = 1; error < kLastErrno; ++error)
    if (text == sys::EnglishReason(error) || text == std::strerror(error)) return error;
  return std::nullopt;
}

// The casts go from the most derived type down: filesystem_error is itself a system_error, so
// testing system_error first would lose the path. Pointer casts give null on a mismatch instead of
// throwing.
std::string ErrorText(const std::exception& error) {
  if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    // u8string() gives UTF-8 whatever the native encoding of paths; its char8_t characters do not
    // convert to std::string, hence the copy through iterators.
    const std::u8string utf8 = file->path1().u8string();
    const std::string path(utf8.begin(), utf8.end());
    const std::string reason = SystemReason(file->code());
    // An error raised without a path would otherwise begin with a bare ": ". With one it reads, in
    // Italian, "/tmp/a: accesso negato".
    return path.empty() ? reason : Fill(Tr("%1: %2"), {path, reason});
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return SystemReason(system->code());
  // bad_alloc carries no error code, so it borrows the table's words for not_enough_memory.
  if (dynamic_cast<const std::bad_alloc*>(&error)) return SystemReason(static_cast<int>(std::errc::not_enough_memory));
  return error.what();
}
