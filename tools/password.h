// The password of an encrypted workbook, as the command is given it: from
// --password, from the first line of --password-file's file (or of standard
// input), or asked for on the terminal, without echo.
#pragma once

#include <optional>
#include <string>

#include "cli_options.h"

namespace cli {

// The password that the options give, read once for every file of the run;
// none when they give none. False, with one line in `error`, when its file
// cannot be read.
bool givenPassword(const Options& options, std::optional<std::string>& password, std::string& error);

// Whether the command may ask for a password: standard input is a terminal,
// and the run reads no workbook from it.
bool mayAskPassword(const Options& options);

// Asks for the password of `name` on the terminal (standard error, standard
// input), its echo off while it is typed; none when nothing could be read.
std::optional<std::string> askPassword(const std::string& name);

}  // namespace cli
