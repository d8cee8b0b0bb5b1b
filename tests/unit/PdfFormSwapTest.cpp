// A form XObject in the place of an image object Qt's writer wrote (report/PdfFormSwap.h), on
// bytes laid out as Qt lays them out: the image found alone in what was written while it was
// drawn, the form's object written out, and the cross-reference table's offsets moved by the
// change of length, each worked out by hand; a table laid out otherwise, or one that does
// not match its startxref, is not changed. (The cli tests check whole reports with qpdf.)
#include <gtest/gtest.h>

#include <string>

#include "report/PdfFormSwap.h"

namespace {

// What Qt writes for a 1 x 1 image, its length an object of its own after it.
const std::string kImage =
    "7 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width 1\n/Height 1\n"
    "/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Length 8 0 R\n/Filter /FlateDecode\n>>\n"
    "stream\nxyz\nendstream\nendobj\n";
const std::string kLength = "8 0 obj\n3\nendobj\n";

TEST(PdfFormSwap, TheImageAloneIsFoundFromItsNumberToItsEndobj) {
  const std::string written = kImage + kLength;
  const auto image = report::imageObjectIn(written);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->number, 7u);
  EXPECT_EQ(image->begin, 0u);
  EXPECT_EQ(image->end, kImage.size());

  // After other bytes, its number's line found back.
  const auto later = report::imageObjectIn("endobj\n" + written);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->begin, 7u);
  EXPECT_EQ(later->end, 7u + kImage.size());
}

TEST(PdfFormSwap, NoImageTwoImagesOrAnUnendedOneAreNotFound) {
  EXPECT_FALSE(report::imageObjectIn(kLength));
  EXPECT_FALSE(report::imageObjectIn(kImage + kImage));
  EXPECT_FALSE(report::imageObjectIn(kImage.substr(0, kImage.size() - 8)));
  EXPECT_FALSE(report::imageObjectIn("x" + kImage));  // no number at the line's start
}

TEST(PdfFormSwap, TheFormHasItsFrameAndItsDeflatedContent) {
  report::FormFrame frame;
  frame.box[0] = 10;
  frame.box[1] = 20;
  frame.box[2] = 30;
  frame.box[3] = 60;
  const double matrix[6] = {0.05, 0, 0, -0.025, -0.5, 1.5};
  std::copy(std::begin(matrix), std::end(matrix), std::begin(frame.matrix));
  EXPECT_EQ(report::formXObject(7, frame, "ab\ncd"),
            "7 0 obj\n<<\n/Type /XObject\n/Subtype /Form\n/BBox [10 20 30 60]\n"
            "/Matrix [0.05 0 0 -0.025 -0.5 1.5]\n/Filter /FlateDecode\n/Length 5\n>>\n"
            "stream\nab\ncd\nendstream\nendobj\n");
}

// Objects 1 at 15 and 2 at 100 before the change at 300, 3 at 300 (its start stays) and 4
// at 500 after it; the table itself at 900.
const std::string kTable =
    "xref\n0 5\n0000000000 65535 f \n0000000015 00000 n \n0000000100 00000 n \n"
    "0000000300 00000 n \n0000000500 00000 n \n";
const std::string kTrailer = "trailer\n<<\n/Size 5 \n/Info 1 0 R\n/Root 2 0 R\n>>\n";

TEST(PdfFormSwap, OffsetsAfterAChangeMoveByItsLengthAndTheRestStays) {
  // The tail starts at 880 as the writer counts: the table at 880 + 20.
  const std::string tail =
      "endobj\n012345678901\n" + kTable + kTrailer + "startxref\n900 \n%%EOF\n";
  ASSERT_EQ(tail.find("xref\n0 5"), 20u);
  const auto moved = report::shiftedTail(tail, 880, {{350, 42}, {600, -2}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved,
            "endobj\n012345678901\n"
            "xref\n0 5\n0000000000 65535 f \n0000000015 00000 n \n0000000100 00000 n \n"
            "0000000300 00000 n \n0000000542 00000 n \n" +
                kTrailer + "startxref\n940 \n%%EOF\n");
}

TEST(PdfFormSwap, ATableLaidOutOtherwiseOrNotWhereStartxrefSaysIsNotChanged) {
  const std::string end = kTrailer + "startxref\n900 \n%%EOF\n";
  const std::string before = "endobj\n012345678901\n";
  // startxref names another place.
  EXPECT_FALSE(report::shiftedTail(before + kTable + end, 870, {{350, 42}}));
  // A table from object 1, an entry cut short, two tables.
  EXPECT_FALSE(report::shiftedTail(before + "xref\n1 4\n" + kTable.substr(30) + end, 880, {}));
  EXPECT_FALSE(report::shiftedTail(before + kTable.substr(0, kTable.size() - 3) + end, 880, {}));
  EXPECT_FALSE(report::shiftedTail("\n" + kTable + before + kTable + end, 880, {}));
}

TEST(PdfFormSwap, CrossReferencesHoldWhenEachObjectIsWhereTheTableSays) {
  const std::string body = "%PDF-1.4\n1 0 obj\n<<\n>>\nendobj\n2 0 obj\n<<\n>>\nendobj\n";
  const std::string table =
      "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n"
      "0000000030 00000 n \n";
  const std::string end = "trailer\n<<\n/Size 3 \n>>\nstartxref\n51 \n%%EOF\n";
  ASSERT_EQ(body.size(), 51u);
  EXPECT_TRUE(report::crossReferencesHold(body + table + end));
  std::string moved = body;
  moved.insert(9, " ");
  EXPECT_FALSE(report::crossReferencesHold(moved + table + end));
}

}  // namespace
