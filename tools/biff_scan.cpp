#include "biff_scan.h"

namespace cli {
namespace {

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool isBofId(uint16_t id) { return id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809; }

constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kBegin = 0x1033;
constexpr uint16_t kEnd = 0x1034;
constexpr size_t kMaxBody = 8225;

}  // namespace

bool startsWithBof(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  const uint16_t length = u16At(data + 2);
  return isBofId(u16At(data)) && length >= 4 && length <= kMaxBody;
}

StreamFacts scanStream(const uint8_t* data, size_t size) {
  StreamFacts facts;
  size_t pos = 0;
  int depth = 0;
  while (size - pos >= 4) {
    const uint16_t id = u16At(data + pos);
    const size_t length = u16At(data + pos + 2);
    if (id == 0 || length > kMaxBody) break;
    const uint8_t* body = data + pos + 4;
    const size_t available = size - pos - 4;
    const size_t have = length < available ? length : available;
    if (id == kBegin) {
      ++depth;
    } else if (id == kEnd) {
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (isBofId(id)) {
        if (have < 4) break;  // the plug-in fails on this record too
        const uint16_t version = u16At(body);
        facts.substreamType = u16At(body + 2);
        if (version == 0x0600) {
          facts.biffVersion = 8;
        } else {
          facts.biffVersion = id == 0x0009 ? 2 : id == 0x0209 ? 3 : id == 0x0409 ? 4 : 7;
        }
      } else if (id == kCodePageRecord && have >= 2) {
        facts.codePage = u16At(body);
      } else if (id == kFilePassRecord) {
        facts.encrypted = true;
      } else if (id == kEof) {
        break;
      }
    }
    if (length > available) break;
    pos += 4 + length;
  }
  return facts;
}

const char* versionName(int biffVersion) {
  switch (biffVersion) {
    case 2:
      return "BIFF2";
    case 3:
      return "BIFF3";
    case 4:
      return "BIFF4";
    case 7:
      return "BIFF5/7";
    case 8:
      return "BIFF8";
    default:
      return "BIFF";
  }
}

}  // namespace cli
