/*
 * Edits a PDF's bytes in two stages that must agree on offsets. First imageObjectIn finds an image
 * object's span and formXObject builds its replacement under the same number, the difference in
 * length being recorded as a Shift. Then shiftedTail applies the shifts to the cross-reference
 * table and startxref, and crossReferencesHold can check the finished document. Bytes that do not
 * match the expected layout are refused with nullopt or false.
 */
#include "report/PdfFormSwap.h"

#include <charconv>
#include <cstdio>

namespace report {

namespace {

// A number as PDF writes one: up to nine significant digits, no exponent.
void appendNumber(std::string& out, double value) {
  char digits[48];
  std::snprintf(digits, sizeof digits, "%.9g", value);
  // %g turns to an exponent below 0.0001 and from a thousand million up, which PDF's syntax does
  // not have: 0.00001 comes out as "1e-05" and is written again as "0.000010".
  if (std::string_view(digits).find('e') != std::string_view::npos) {
    std::snprintf(digits, sizeof digits, "%.6f", value);
  }
  out += digits;
}

// A cross-reference entry's bytes: "0000001234 00000 n \n".
constexpr std::size_t kEntry = 20;

// All of text must be digits: empty text, a sign, a trailing character or a number too large gives
// nullopt. Leading zeros are fine, so a table's "0000001234" reads as 1234.
std::optional<std::size_t> wholeNumber(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole number from text's offset at up to the next space or line end, which end is set
// to; nullopt when there is no such end or no number before it.
std::optional<std::size_t> numberFrom(std::string_view text, std::size_t at, std::size_t& end) {
  end = text.find_first_of(" \n", at);
  if (end == std::string_view::npos) return std::nullopt;
  return wholeNumber(text.substr(at, end - at));
}

// The offset `at` (the writer's count) as the document now has it.
std::size_t shifted(std::size_t at, const std::vector<Shift>& shifts) {
  // The sum is signed because a replacement may be shorter than its image. With shifts of -30 at
  // 100 and +10 at 500, offset 50 stays, 100 becomes 70 and 600 becomes 580; the comparison uses
  // the writer's own offset, not the moved one.
  std::ptrdiff_t moved = 0;
  for (const Shift& shift : shifts) {
    if (shift.at <= at) moved += shift.delta;
  }
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + moved);
}

}  // namespace

std::string formXObject(std::size_t number, const FormFrame& frame, std::string_view deflated) {
  std::string out = std::to_string(number) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Form\n/BBox [";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += ' ';
    appendNumber(out, frame.box[i]);
  }
  out += "]\n/Matrix [";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out += ' ';
    appendNumber(out, frame.matrix[i]);
  }
  // Length counts the compressed bytes alone; the line end put before endstream is not part of the
  // stream.
  out += "]\n/Filter /FlateDecode\n/Length " + std::to_string(deflated.size()) + "\n>>\nstream\n";
  out += deflated;
  out += "\nendstream\nendobj\n";
  return out;
}

std::optional<ObjectSpan> imageObjectIn(std::string_view written) {
  constexpr std::string_view kImage = " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n";
  const std::size_t head = written.find(kImage);
  if (head == std::string_view::npos ||
      written.find(kImage, head + kImage.size()) != std::string_view::npos) {
    return std::nullopt;
  }
  // The number starts the object's line.
  const std::size_t lineStart = written.rfind('\n', head);
  // head points at the space after the number, so the line end before it marks where the object
  // begins; without one the object is the first thing in written.
  const std::size_t begin = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  const auto number = wholeNumber(written.substr(begin, head - begin));
  // Its stream ends the object; nothing in the stream's data is read.
  const std::size_t streamAt = written.find("\n>>\nstream\n", head);
  constexpr std::string_view kEnd = "\nendstream\nendobj\n";
  const std::size_t endAt =
      streamAt == std::string_view::npos ? streamAt : written.find(kEnd, streamAt);
  if (!number || endAt == std::string_view::npos) return std::nullopt;
  return ObjectSpan{*number, begin, endAt + kEnd.size()};
}

std::optional<std::string> shiftedTail(std::string_view tail, std::size_t tailStart,
                                       const std::vector<Shift>& shifts) {
  // tableAt is the line end before "xref", so the table itself starts one byte later, and the
  // object count 8 bytes later, past "\nxref\n0 ".
  const std::size_t tableAt = tail.rfind("\nxref\n0 ");
  const std::size_t startAt = tail.rfind("\nstartxref\n");
  if (tableAt == std::string_view::npos || startAt == std::string_view::npos || startAt < tableAt ||
      tail.find("\nxref\n") != tableAt) {
    return std::nullopt;
  }
  std::size_t countEnd = 0;
  const auto count = numberFrom(tail, tableAt + 8, countEnd);
  const std::size_t entriesAt = countEnd + 1;
  // The entries must end before startxref, so that the loop below reads entries and not the text
  // after them.
  if (!count || *count == 0 || entriesAt + *count * kEntry > startAt) return std::nullopt;

  std::string out(tail.substr(0, entriesAt));
  for (std::size_t i = 0; i < *count; ++i) {
    const std::string_view entry = tail.substr(entriesAt + i * kEntry, kEntry);
    if (entry.ends_with(" f \n")) {  // a free entry
      out += entry;
      continue;
    }
    const auto offset = wholeNumber(entry.substr(0, 10));
    if (!offset || entry[10] != ' ' || !entry.ends_with(" n \n")) return std::nullopt;
    char moved[16];
    // Padding to ten digits keeps an entry at its 20 bytes, so the table's length does not change
    // and what follows it needs no shift of its own.
    std::snprintf(moved, sizeof moved, "%010zu", shifted(*offset, shifts));
    out += moved;
    out += entry.substr(10);
  }
  // Between the table and startxref: the trailer, unchanged.
  const std::size_t afterEntries = entriesAt + *count * kEntry;
  out += tail.substr(afterEntries, startAt - afterEntries);
  out += "\nstartxref\n";
  std::size_t numberEnd = 0;
  const auto table = numberFrom(tail, startAt + 11, numberEnd);
  // The number after startxref must name this very table, which also proves tailStart right: with
  // tailStart 5000 and tableAt 199 it has to read 5200.
  if (!table || *table != tailStart + tableAt + 1) return std::nullopt;
  out += std::to_string(shifted(*table, shifts));
  out += tail.substr(numberEnd);
  return out;
}

bool crossReferencesHold(std::string_view document) {
  const std::size_t startAt = document.rfind("\nstartxref\n");
  if (startAt == std::string_view::npos) return false;
  std::size_t numberEnd = 0;
  const auto table = numberFrom(document, startAt + 11, numberEnd);
  // Here the table is reached through startxref, as a reader of the PDF would reach it, rather
  // than searched for; its count follows 7 bytes on, after "xref\n0 ".
  if (!table || !document.substr(*table).starts_with("xref\n0 ")) return false;
  std::size_t countEnd = 0;
  const auto count = numberFrom(document, *table + 7, countEnd);
  if (!count || countEnd + 1 + *count * kEntry > document.size()) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::string_view entry = document.substr(countEnd + 1 + i * kEntry, kEntry);
    if (entry.ends_with(" f \n")) continue;
    // The table starts at object 0, so entry i describes object i, and an offset that lands on
    // another object's head fails as surely as one that lands inside a stream.
    const auto offset = wholeNumber(entry.substr(0, 10));
    if (!offset || !entry.ends_with(" n \n") ||
        !document.substr(*offset).starts_with(std::to_string(i) + " 0 obj\n")) {
      return false;
    }
  }
  return true;
}

}  // namespace report
