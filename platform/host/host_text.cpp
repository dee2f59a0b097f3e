// Code pages of the host backend: OEM (German DOS, code page 850) to Windows-1252, and
// Windows-1252 to and from UTF-8, without the C library's locales.
#include "platform/platform.h"
#include "code_pages.h"
#include "host_control.h"

namespace {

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
