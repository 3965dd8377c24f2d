// The tools speak the language of the user who runs them, from the program
// folder's catalogues.
#pragma once

#include <string>

namespace oggtools {

// The folder, ending with '/', whose locale/ holds the catalogues for a tool
// in `toolFolder` (ending with '/'): that folder itself or one of the two
// above it (a tool lies in Data/, Data/viftool/ or, copied for a job, in the
// scratch folder Temp/). Empty when none of them holds the catalogues.
std::string CatalogueFolderFor(const std::string& toolFolder);

// Sets up the language from the environment and binds the catalogues found
// from the tool's own folder, once the first text is needed (a run that
// prints nothing does without); without them the texts stay Italian. Call
// first thing in main().
void SetUpToolCatalogue();

}  // namespace oggtools
