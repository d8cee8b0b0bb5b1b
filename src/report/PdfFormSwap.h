// A form XObject put in the place of an image object a PDF writer wrote, and the writer's
// cross-reference table moved to match: how a report's dense curves get into Qt's PDF as
// content streams of its own (PdfCurveForms.h). The writer draws a placeholder image where
// the curve goes, "/ImN Do" in its page; the image's object N is replaced, as it passes to
// the file, by a form XObject N (ISO 32000-1, 8.10) holding the curve, which the page then
// draws in the image's place. The objects after it move by the difference in length, and
// their offsets in the cross-reference table with them. Pure functions of bytes; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// A form's bounding box in its own units (left, top, right, bottom) and the matrix from them
// to the unit square an image fills, as PDF writes one: [a b c d e f].
struct FormFrame {
  double box[4] = {0.0, 0.0, 0.0, 0.0};
  double matrix[6] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
};

// Object number as a form XObject of frame whose content stream is deflated (zlib's format),
// from "N 0 obj" to its "endobj" line.
std::string formXObject(std::size_t number, const FormFrame& frame, std::string_view deflated);

// Where the one image object in written (bytes as Qt's writer writes an image: "N 0 obj",
// its dictionary of type /XObject and subtype /Image, its stream) lies: its number and its
// bytes from "N 0 obj" to the end of its "endobj" line. nullopt when there is not one alone.
struct ObjectSpan {
  std::size_t number = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<ObjectSpan> imageObjectIn(std::string_view written);

// A change of length in a document: what its writer wrote from offset `at` on (as the writer
// counted) now lies delta bytes further.
struct Shift {
  std::size_t at = 0;
  std::ptrdiff_t delta = 0;
};

// The document's last bytes, tail, its writer's offset of them tailStart, with every offset in
// its cross-reference table and after its startxref moved by shifts (in increasing order of
// at), the rest byte for byte as it was. nullopt when the tail does not hold one table from
// object 0 and its startxref, laid out as Qt's writer lays them out.
std::optional<std::string> shiftedTail(std::string_view tail, std::size_t tailStart,
                                       const std::vector<Shift>& shifts);

// Whether every object in use in document's cross-reference table (the one its last
// startxref names, from object 0, as Qt's writer writes it) starts where the table says:
// "N 0 obj" at its offset.
bool crossReferencesHold(std::string_view document);

}  // namespace report
