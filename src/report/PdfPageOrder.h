// Putting the last pages of a finished PDF first, for a report whose summary is drawn after
// the pages it sums up (PdfReportStream.h). Qt's writer writes pages in the order they are
// drawn and its page tree after the last; rather than rewrite the document, an update is
// appended to it, as PDF allows (ISO 32000-1, 7.5.6 "Incremental updates"): a new version of
// the page tree with its pages in the new order, a new version of the catalog whose page
// labels number the moved pages i, ii, ... and the rest 1, 2, ... as their footers do, a new
// version of the document's information with its title, known only then, and a
// cross-reference section and trailer for them. Nothing written before changes.
// Pure functions of bytes; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The update to append to a PDF document of size bytes laid out as Qt 6's writer lays one
// out: its information and catalog in head (the document's first bytes), its page tree,
// cross-reference table and trailer in tail (its last bytes), which moves its last `moved`
// pages before the others and, unless title (UTF-8) is empty, gives the document that title.
// Empty when the document is not laid out so, or has no more than `moved` pages, or `moved`
// is not positive: the caller then keeps the order as it is, or fails.
std::string pagesFirstUpdate(std::string_view head, std::string_view tail, std::size_t size,
                             int moved, std::string_view title = {});

}  // namespace report
