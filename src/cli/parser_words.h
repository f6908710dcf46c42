// The option parser in the command's own language: the help's headings and the
// usage errors in Russian, never the parser's English.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace corvane::cli {

// The help of app and of every subcommand added to it afterwards: Russian
// headings, placeholders that say what goes there ("-p,--port PORT",
// "--interface rsgate|pppos") rather than the parser's types, columns lined up
// by characters rather than bytes.
void UseRussianHelp(CLI::App& app);

// A usage error for the user: what is wrong and with which option, in
// Russian; root is the parsed command tree, for the values the user gave.
std::string UsageErrorText(const CLI::ParseError& error, const CLI::App& root);

}  // namespace corvane::cli
