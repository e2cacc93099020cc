// Reads (format, value) pairs, one a line as `format<TAB>value[<TAB>1904]`
// (the value a number as JavaScript writes it, or `text:` and a text), and
// writes the text each shows, one a line: the engine's side of the comparison
// with a peer (compare_ssf.py). A format's TABs and line ends are written \t
// and \n, and backslashes \\; the texts out are escaped the same way. With
// --built-ins: the built-in formats' strings, 0 to 49.
#include <charconv>
#include <iostream>
#include <string>

#include "reading/number_format.h"

namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--built-ins") {
    for (uint32_t i = 0; i < 50; ++i) std::cout << cellsift::reading::builtInFormat(i) << "\n";
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cout << "\n";
      continue;
    }
    const std::string format = unescape(line.substr(0, tab));
    std::string value = line.substr(tab + 1);
    bool date1904 = false;
    if (const size_t second = value.find('\t'); second != std::string::npos) {
      date1904 = value.substr(second + 1) == "1904";
      value.resize(second);
    }
    const cellsift::reading::NumberFormat parsed(format);
    std::string shown;
    if (value.starts_with("text:")) {
      shown = parsed.showText(unescape(value.substr(5)));
    } else {
      double number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      shown = parsed.show(number, date1904);
    }
    std::cout << escape(shown) << "\n";
  }
  return 0;
}
