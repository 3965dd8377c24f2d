// oggsplit: writes each logical stream of a chained Ogg file to its own file
// beside the input, named <base>.c<NN>.g<MM>.ogg (link NN, stream MM of that
// link, both counted from 01). Pages are copied byte for byte; bytes that are
// not part of a valid page are skipped. Each output is written as a
// temporary that gets its name only when its stream is complete.
#include "Catalogue.h"
#include "SystemReason.h"
#include "OggPages.h"
#include "Text.h"
#include "PartWriter.h"
#include "System.h"
#include "ToolCatalogue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

using namespace oggtools;

namespace {

// The help, in Italian as every text of the tools; the catalogue gives it in
// the user's language.
constexpr const char* kUsage = N_(
    "Uso: oggsplit.exe [--] <file>\n"
    "     oggsplit.exe --help\n"
    "\n"
    "Legge un file Ogg concatenato e scrive ogni flusso logico che contiene,\n"
    "pagina per pagina, in un file suo accanto al file letto:\n"
    "<base>.c<NN>.g<MM>.ogg, dove NN conta gli anelli della catena da 01 e MM i\n"
    "flussi di un anello da 01. I byte che non appartengono a una pagina Ogg\n"
    "valida vengono saltati; un flusso interrotto prima della sua ultima pagina\n"
    "non viene scritto. I file esistenti con quei nomi vengono sostituiti; non\n"
    "scrive nient'altro.\n"
    "\n"
    "Stato d'uscita: 0 se ogni flusso è stato scritto, 1 se non riesce, 2 per un\n"
    "errore d'uso.\n");

struct Options {
  bool help = false;
  std::string input;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "oggsplit: %s\n", Fill(Tr("%1 (vedi --help)"), {what}).c_str());
  return 2;
}

int Fail(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "oggsplit: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

std::string PartName(const std::string& base, const StreamInfo& info) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".c%02d.g%02d.ogg", info.link, info.index);
  return base + suffix;
}

// Outputs of the streams: parts written by the part writer, each committed
// when its stream's last page has been added.
class PartFactory : public OutputFactory {
 public:
  PartFactory(PartWriter& writer, std::string base) : writer_(writer), base_(std::move(base)) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    if (writer_.Failed()) return nullptr;
    return std::make_unique<Output>(*this, writer_.Open(PartName(base_, info)));
  }

  std::string firstIncomplete;  // the first part not written for want of its end

 private:
  class Output : public StreamOutput {
   public:
    Output(PartFactory& owner, PartWriter::Part* part) : owner_(owner), part_(part) {}
    ~Output() override {
      if (part_) owner_.writer_.Discard(part_);
    }
    bool Write(const ogg_page& page) override {
      if (owner_.writer_.Failed()) return false;
      owner_.writer_.Append(part_, page);
      return true;
    }
    bool Finish(bool complete) override {
      PartWriter::Part* part = std::exchange(part_, nullptr);
      if (!complete) {
        if (owner_.firstIncomplete.empty()) owner_.firstIncomplete = PartWriter::NameOf(part);
        owner_.writer_.Discard(part);
        return true;
      }
      owner_.writer_.Commit(part);
      return !owner_.writer_.Failed();
    }

   private:
    PartFactory& owner_;
    PartWriter::Part* part_;
  };

  PartWriter& writer_;
  std::string base_;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  bool optionsEnd = false;
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      error = Fill(Tr("opzione sconosciuta '%1'"), {arg});
      return false;
    } else if (haveInput) {
      error = Tr("più di un file da leggere");
      return false;
    } else {
      options.input = arg;
      haveInput = true;
    }
  }
  if (!haveInput || options.input.empty()) {
    error = Tr("manca il file da leggere");
    return false;
  }
  return true;
}

int Split(const std::string& input) {
  const size_t slash = sys::LastSeparator(input);
  const std::string folder = slash == std::string::npos ? "." : input.substr(0, slash + 1);
  const std::string shownFolder = slash == std::string::npos ? "" : folder;
  const std::string fileName = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = fileName.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  if (base.empty() || base == "." || base == "..") return Fail(Fill(Tr("impossibile leggere %1"), {input}), SystemReason(EISDIR));

  std::string firstIncomplete;
  Fd in(OpenReadOnly(input));
  if (in.get() < 0) return Fail(Fill(Tr("impossibile aprire %1"), {input}), SystemReason(errno));
  if (IsFolder(in.get())) return Fail(Fill(Tr("impossibile leggere %1"), {input}), SystemReason(EISDIR));

  // Outputs are made relative to the folder as opened now, so no name can
  // lead anywhere else.
  Fd dir(OpenFolder(folder));
  if (dir.get() < 0) return Fail(Fill(Tr("impossibile aprire la cartella %1"), {folder}), SystemReason(errno));

  FdSource source(in.get());
  PartWriter writer(dir.get());
  PageReader reader(source, writer);
  SplitResult result;
  {
    PartFactory factory(writer, base);
    result = SplitChain(reader, factory);
    firstIncomplete = factory.firstIncomplete;
  }
  // Parts are written in the order of the input: a failed write came first.
  if (!writer.Finish())
    return Fail(Fill(Tr("impossibile scrivere %1"), {shownFolder + writer.failedName()}), SystemReason(writer.failedErrno()));
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail(Fill(Tr("impossibile leggere %1"), {input}), SystemReason(result.readErrno));
    case SplitResult::Status::OutputError:  // comes with a failed write, reported above
      return Fail(Fill(Tr("impossibile scrivere %1"), {shownFolder + base}), SystemReason(EIO));
    case SplitResult::Status::TooManyStreams:
      return Fail(input, Fill(Tr("più di %1 flussi in un anello della catena"), {std::to_string(kMaxStreamsPerLink)}));
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(input, Tr("nessun dato Ogg"));
  if (!firstIncomplete.empty())
    return Fail(input, Fill(Tr("un flusso finisce senza la sua ultima pagina, %1 non scritto"), {firstIncomplete}));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must show up as a write error, not end the program
  // with temporaries left behind; the output is bytes, not text.
  PrepareProcess();
  SetUpToolCatalogue();

  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(Tr(kUsage), stdout);
    return 0;
  }
  return Split(options.input);
}
