// How wide UTF-8 text shows on a terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace cli {

// Display width of UTF-8 text: one column a character, two for the wide
// characters of East Asian scripts.
size_t displayWidth(std::string_view s);

}  // namespace cli
