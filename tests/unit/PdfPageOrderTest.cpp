// The update that puts a finished PDF's last pages first (report/PdfPageOrder.h), on a small
// document laid out as Qt's writer lays one out: its catalog near the start, its page tree,
// cross-reference table and trailer at the end. The update's objects, offsets and trailer are
// literals worked out by hand; a document laid out otherwise gets no update, so the caller
// keeps it as it is. (The cli tests check whole reports with qpdf.)
#include <gtest/gtest.h>

#include <string>

#include "report/PdfPageOrder.h"

namespace {

const std::string kHead =
    "%PDF-1.4\n1 0 obj\n<<\n/Title (t)\n>>\nendobj\n"
    "2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n";

// Three pages, objects 4, 7 and 10; the tree written after them, at the end, as Qt does.
std::string tailWith(const std::string& tree, const std::string& trailer) {
  return "endobj\n" + tree + "xref\n0 11\n0000000000 65535 f \n" + trailer +
         "startxref\n900 \n%%EOF\n";
}

const std::string kTree =
    "3 0 obj\n<<\n/Type /Pages\n/Kids \n[\n4 0 R\n7 0 R\n10 0 R\n]\n/Count 3\n"
    "/ProcSet [/PDF /Text]\n>>\nendobj\n";
const std::string kTrailer = "trailer\n<<\n/Size 11 \n/Info 1 0 R\n/Root 2 0 R\n>>\n";

TEST(PdfPageOrder, TheLastPageGoesFirstInATreeAndCatalogAppendedWithTheirCrossReferences) {
  const std::string tail = tailWith(kTree, kTrailer);
  // The catalog at 1000 (103 bytes), the tree after it at 1103 (95 bytes), the cross-
  // reference section at 1198; the trailer points back to the document's own at 900.
  EXPECT_EQ(report::pagesFirstUpdate(kHead, tail, 1000, 1),
            "2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n"
            "/PageLabels << /Nums [0 << /S /r >> 1 << /S /D >>] >>\n>>\nendobj\n"
            "3 0 obj\n<<\n/Type /Pages\n/Kids \n[\n10 0 R\n4 0 R\n7 0 R\n]\n/Count 3\n"
            "/ProcSet [/PDF /Text]\n>>\nendobj\n"
            "xref\n2 1\n0000001000 00000 n \n3 1\n0000001103 00000 n \n"
            "trailer\n<<\n/Size 11\n/Info 1 0 R\n/Root 2 0 R\n/Prev 900\n>>\n"
            "startxref\n1198\n%%EOF\n");
}

TEST(PdfPageOrder, TwoMovedPagesKeepTheirOrderAndTheLabelsCountFromTheThird) {
  const std::string update = report::pagesFirstUpdate(kHead, tailWith(kTree, kTrailer), 1000, 2);
  EXPECT_NE(update.find("[\n7 0 R\n10 0 R\n4 0 R\n]"), std::string::npos) << update;
  EXPECT_NE(update.find("/Nums [0 << /S /r >> 2 << /S /D >>]"), std::string::npos) << update;
}

// The title, known once the summary is: the information's new version has it in UTF-16 as
// hexadecimal digits (Qt's literal string, an escaped parenthesis in it, replaced whole), the
// rest of it as it was, and the cross-reference section lists the three objects.
TEST(PdfPageOrder, ATitleGivenIsTheInformationsNewTitle) {
  const std::string head =
      "%PDF-1.4\n1 0 obj\n<<\n/Title (a\\)b)\n/Creator (c)\n>>\nendobj\n"
      "2 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n";
  const std::string update =
      report::pagesFirstUpdate(head, tailWith(kTree, kTrailer), 1000, 1, "R\u00e9: 2");
  const std::string information =
      "1 0 obj\n<<\n/Title <FEFF005200E9003A00200032>\n/Creator (c)\n>>\nendobj\n";
  EXPECT_EQ(update.rfind(information, 0), 0u) << update;
  EXPECT_NE(update.find("xref\n1 1\n0000001000 00000 n \n2 1\n"), std::string::npos) << update;
  EXPECT_EQ(report::pagesFirstUpdate(
                kHead, tailWith(kTree, "trailer\n<<\n/Size 11 \n/Root 2 0 R\n>>\n"), 1000, 1, "R"),
            "")
      << "a title and no information to give it to";
}

TEST(PdfPageOrder, ADocumentLaidOutOtherwiseGetsNoUpdate) {
  struct Case {
    const char* what;
    std::string head;
    std::string tail;
    int moved;
  };
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string tail = tailWith(kTree, kTrailer);
  const Case cases[] = {
      {"nothing to move", kHead, tail, 0},
      {"every page moved", kHead, tail, 3},
      {"more pages moved than there are", kHead, tail, 4},
      {"a count that is not the kids'", kHead,
       tailWith(replaced(kTree, "/Count 3", "/Count 4"), kTrailer), 1},
      {"a kid that is no reference", kHead,
       tailWith(replaced(kTree, "7 0 R\n", "<< >>\n"), kTrailer), 1},
      {"a tree of trees", kHead,
       tailWith(replaced(kTree, "/Type /Pages\n", "/Type /Pages\n/Parent 12 0 R\n"), kTrailer), 1},
      {"labels already", replaced(kHead, "/Pages 3 0 R\n", "/Pages 3 0 R\n/PageLabels 9 0 R\n"),
       tail, 1},
      {"no catalog in the head", "%PDF-1.4\n", tail, 1},
      {"a catalog naming another tree", replaced(kHead, "/Pages 3 0 R", "/Pages 5 0 R"), tail, 1},
      {"updated before", kHead,
       tailWith(kTree, replaced(kTrailer, "/Root 2 0 R\n", "/Root 2 0 R\n/Prev 12\n")), 1},
      {"no trailer", kHead, replaced(tail, "trailer\n", "tr\n"), 1},
      {"cut short", kHead, tail.substr(0, tail.size() - 3), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report::pagesFirstUpdate(c.head, c.tail, 1000, c.moved), "") << c.what;
  }
}

}  // namespace
