/*
 * Turns recognised screen lines into output text: grep-like hits, JSON objects, a plain timeline
 * and WebVTT. The functions keep no state and return strings, so a caller can write line by line
 * or take a whole vector joined in the order given, with no sorting here. JSON and WebVTT text
 * passes through an escaper first; hits and the timeline carry it unchanged.
 */
#include "text/TextFormats.h"

#include <cstdio>

#include "core/TimeText.h"

namespace tvr::text {
namespace {

// Hours are not wrapped, so they may grow past two digits; 3723004 ms gives 01:02:03.004.
std::string VttTime(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

// Cue text may not hold "-->" nor a blank line; '&' and '<' are markup.
std::string VttText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      // With each '>' escaped, "-->" cannot survive in the cue text.
      out += "&gt;";
    } else if (c == '\n' || c == '\r') {
      // One space per character, so "\r\n" leaves two.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the < 0x20 test
    // below; unsigned, they are copied through.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string HitLine(const std::string& file, const TTextLine& line) {
  return file + ":" + FormatTimeText(line.StartMs) + ": " + line.Text;
}

std::string JsonLine(const std::string& file, const TTextLine& line) {
  char numbers[160];
  // The comma ending this piece and the one starting box join them to the text between; box also
  // closes the object.
  std::snprintf(numbers, sizeof numbers, "\"start_ms\":%lld,\"end_ms\":%lld,", static_cast<long long>(line.StartMs),
                static_cast<long long>(line.EndMs));
  char box[160];
  std::snprintf(box, sizeof box, ",\"box\":[%d,%d,%d,%d],\"confidence\":%.1f}", line.Box.X, line.Box.Y, line.Box.W,
                line.Box.H, static_cast<double>(line.Confidence));
  std::string out = "{";
  if (!file.empty()) out += "\"file\":" + JsonString(file) + ",";
  return out + numbers + "\"text\":" + JsonString(line.Text) + box;
}

std::string TimelineLine(const TTextLine& line) {
  return FormatTimeText(line.StartMs) + " --> " + FormatTimeText(line.EndMs) + "  " + line.Text + "\n";
}

std::string TimelineText(const std::vector<TTextLine>& lines) {
  std::string out;
  for (const TTextLine& line : lines) out += TimelineLine(line);
  return out;
}

std::string WebVttHeader() { return "WEBVTT\n\n"; }

std::string WebVttCue(const TTextLine& line) {
  // A WebVTT cue must end after it starts: 5000 to 5000 becomes 5000 to 5001.
  const int64_t end = line.EndMs > line.StartMs ? line.EndMs : line.StartMs + 1;
  return VttTime(line.StartMs) + " --> " + VttTime(end) + "\n" + VttText(line.Text) + "\n\n";
}

std::string WebVtt(const std::vector<TTextLine>& lines) {
  std::string out = WebVttHeader();
  for (const TTextLine& line : lines) out += WebVttCue(line);
  return out;
}

}  // namespace tvr::text
