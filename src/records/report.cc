// The form of a report's line, and names shown safely in one.
#include "records/report.h"

#include <cstddef>
#include <cstring>

namespace sequr {
namespace {

// render gives this text for kLongLine whatever the report's own text holds; kAfterClosing has its
// words made there too, from refers.
constexpr std::string_view kLongLineText =
    "warning: line longer than 80 characters; the columns after 80 are ignored "
    "(only the first such line is reported)";

// The largest 64-bit number, 18446744073709551615, has exactly 20 digits; put_decimal writes no
// terminator, so the length comes from the end it returns.
void append_number(std::string& s, std::uint64_t n) {
  char digits[20];
  s.append(digits, static_cast<std::size_t>(put_decimal(digits, n) - digits));
}

void append_hex(std::string& s, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  s.append("\\x").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
}

// The length of the well-formed UTF-8 sequence of two or more bytes at text[i], or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  // lo and hi bound the second byte alone, which the lead bytes e0, ed, f0 and f4 narrow; later
  // bytes may take the full 80 to bf.
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, so the loop below never reads
  // past it.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xbf)) return 0;
  }
  return n;
}

}  // namespace

// The decimal digits of n written at p, two at a time from the last, straight where
// they go; the end of them.
char* put_decimal(char* p, std::uint64_t n) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::size_t width = 1;
  // The digits are counted first so that they can be written backwards into their final place. At
  // width 20 the loop stops before comparing n with ten, which has by then overflowed.
  for (std::uint64_t ten = 10; width < 20 && n >= ten; ten *= 10) ++width;
  char* end = p + width;
  char* q = end;
  // 12345 has width 5: 45 goes to the last two places, 23 before it, and the 1 left over is
  // written below.
  while (n >= 100) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  // One or two digits remain, and q stands just that far past p; n = 0 comes here directly and
  // gives "0".
  if (n >= 10) {
    std::memcpy(q - 2, kPairs + 2 * n, 2);
  } else {
    q[-1] = static_cast<char>('0' + n);
  }
  return end;
}

std::string shown_name(std::string_view name) {
  std::string s;
  s.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(name, i);
      if (n == 0) {
        // Only this byte is escaped, and the scan resumes at the next one, which may begin a valid
        // character: c3 41 becomes "\xc3A".
        append_hex(s, c);
        ++i;
      } else {
        s.append(name.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '\t') {
      s += "\\t";
    } else if (c == '\\') {
      // Doubled, so that a name holding the four characters \x1f does not look like an escaped
      // control byte.
      s += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      append_hex(s, c);
    } else {
      s += name[i];
    }
    ++i;
  }
  return s;
}

char* put_finding(char* p, std::string_view name, std::uint64_t line, std::string_view text) {
  p = copy_short(p, name.data(), name.size());
  *p++ = ':';
  p = put_decimal(p, line);
  *p++ = ':';
  *p++ = ' ';
  p = copy_short(p, text.data(), text.size());
  *p++ = '\n';
  return p;
}

void render_finding(std::string& s, std::string_view name, std::uint64_t line,
                    std::string_view text) {
  char buf[256];
  // The 24 bytes are 20 digits, two colons, a blank and the line feed, so the room is an upper
  // bound and only the bytes written are appended.
  const std::size_t room = finding_room(name, text);
  if (room <= sizeof buf) {
    // The line made whole first: one append of it in place of six.
    s.append(buf, static_cast<std::size_t>(put_finding(buf, name, line, text) - buf));
    return;
  }
  std::string whole(room, ' ');
  s.append(whole.data(),
           static_cast<std::size_t>(put_finding(whole.data(), name, line, text) - whole.data()));
}

// Findings and failures return early because neither has the "sequr: NAME:LINE: " opening the
// other kinds share.
void render(std::string& s, const Report& r, std::string_view name) {
  if (r.key == ReportKey::kFinding) {
    render_finding(s, name, r.line, r.text);
    return;
  }
  if (r.key == ReportKey::kFailure) {
    s.append("sequr: ").append(r.file).append(": ");
    if (!r.op.empty()) s.append(r.op).append(": ");  // none: the file is passed over
    s.append(r.text).append(1, '\n');
    return;
  }
  s.append("sequr: ");
  s.append(name).append(1, ':');
  append_number(s, r.line);
  s.append(": ");
  switch (r.key) {
    case ReportKey::kLongLine: s.append(kLongLineText); break;
    case ReportKey::kAfterClosing:
      s.append("warning: what follows the closing record of line ");
      append_number(s, r.refers);
      s.append(" is not in the output");
      break;
    default: s.append(r.text); break;
  }
  s.append(1, '\n');
}

}  // namespace sequr
