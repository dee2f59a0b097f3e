// Code pages of the host backend: OEM (German DOS, code page 850) to Windows-1252, and
// Windows-1252 to and from UTF-8, without the C library's locales.
#include "platform/platform.h"
#include "host_control.h"

namespace {

// Unicode of the Windows-1252 bytes 0x80-0x9F (0 where the code page has no character).
const uint16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Unicode of the code page 850 bytes 0x80-0xFF.
const uint16_t k850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

uint32_t unicodeOf1252(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return k1252High[c - 0x80];
  return c;
}

// The Windows-1252 byte of a Unicode character, or -1.
int ansiOfUnicode(uint32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return int(u);
  for (int i = 0; i < 32; i++) {
    if (k1252High[i] == u && u != 0) return 0x80 + i;
  }
  return -1;
}

// Box-drawing and block characters have no Windows-1252 form; the nearest ASCII stands in.
char nearestAscii(uint32_t u) {
  if (u == 0x2500 || u == 0x2550) return '-';
  if (u == 0x2502 || u == 0x2551) return '|';
  if (u >= 0x2500 && u <= 0x257F) return '+';
  if (u == 0x0131) return 'i';
  if (u == 0x2017) return '_';
  return '?';
}

}  // namespace

void sysOemToAnsi(char* text, int32_t length) {
  for (int32_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    uint32_t u = k850High[c - 0x80];
    int ansi = ansiOfUnicode(u);
    text[i] = ansi >= 0 ? char(ansi) : nearestAscii(u);
  }
}

std::string ansiToUtf8(const std::string& ansi) {
  std::string out;
  for (unsigned char c : ansi) {
    uint32_t u = unicodeOf1252(c);
    if (u == 0) u = 0xFFFD;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string utf8ToAnsi(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t u;
    size_t n;
    if (c < 0x80) {
      u = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      n = 3;
    } else {
      u = c & 0x07;
      n = 4;
    }
    if (i + n > utf8.size()) {
      out += '?';
      break;
    }
    for (size_t k = 1; k < n; k++) u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    int ansi = ansiOfUnicode(u);
    out += ansi >= 0 ? char(ansi) : '?';
    i += n;
  }
  return out;
}

// Case folding of Windows-1252 letters, as a case-insensitive comparison needs it.
static unsigned char upperAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0x9A || c == 0x9C || c == 0x9E) return c - 16;
  if (c == 0xFF) return 0x9F;
  return c;
}

int sysEqualIgnoringCase(const char* a, const char* b) {
  for (;; a++, b++) {
    if (upperAnsi(static_cast<unsigned char>(*a)) != upperAnsi(static_cast<unsigned char>(*b))) return 0;
    if (*a == 0) return 1;
  }
}
