// Text written between double quotes into a generated batch script.
#pragma once

#include <optional>
#include <string>

// `text` with every '%' doubled, ready for a quoted script argument; nothing
// when it holds a double quote or a control character, which cannot be
// passed safely inside the quotes.
std::optional<std::string> QuoteSafe(const std::string& text);

// A voice name for the script: double quotes and control characters dropped,
// every '%' doubled.
std::string ScriptVoiceName(const std::string& name);
