#include "file_names.h"

#include <cstdint>

namespace cli {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool reservedOnWindows(std::string_view name) {
  const std::string base = lower(name.substr(0, name.find('.')));
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

constexpr size_t kMostBytes = 200;

}  // namespace

std::string safeFileName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto b = static_cast<uint8_t>(ch);
    const bool bad = b < 0x20 || b == 0x7F || ch == '/' || ch == '\\' || ch == ':' || ch == '*' ||
                     ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|';
    out.push_back(bad ? '_' : ch);
  }
  if (out.size() > kMostBytes) {
    size_t cut = kMostBytes;
    while (cut > 0 && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (!out.empty() && out.front() == '.') out.front() = '_';
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  if (out.empty() || reservedOnWindows(out)) out.insert(out.begin(), '_');
  return out;
}

std::string fileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string NameSet::take(const std::string& name) {
  std::string candidate = name;
  for (unsigned n = 2; !taken_.insert(lower(candidate)).second; ++n)
    candidate = name + "-" + std::to_string(n);
  return candidate;
}

}  // namespace cli
