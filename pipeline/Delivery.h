// Delivering a finished pack from the scratch folder to the user's folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"

// Shown when a finished pack cannot be delivered.
inline constexpr char kDeliveryError[] = N_("Errore durante lo spostamento del file");

// Delivers the files of one pack so that a pack already at the targets is
// either replaced as a whole or left as it was: every source is first copied
// beside its target under a staged name of its own (hidden, unique to
// this delivery), in the given order, and only when
// all copies are complete are they renamed over their targets, each keeping
// the permissions of the file it replaces. Throws FileError, with the staged
// copies removed and the targets untouched, when any copy fails or a target
// is a folder.
void DeliverPack(const std::vector<std::pair<std::string, std::string>>& files);
