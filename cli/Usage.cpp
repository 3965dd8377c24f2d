// The words every job's help and usage errors share.
#include "Usage.h"

#include "Catalogue.h"

std::string UsagePrefix() { return Tr("Uso: "); }

std::string SeeHelp(const std::string& text) { return Fill(Tr("%1 (vedi --help)"), {text}); }
