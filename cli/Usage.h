// The words every job's help and usage errors share.
#pragma once

#include <string>

// "Uso: " (or the same word in the user's language), before a job's synopsis.
std::string UsagePrefix();

// A usage error's text with the pointer to --help after it.
std::string SeeHelp(const std::string& text);
