// Stand-in for the desktop's flag-driven text-drawing call, drawn with QPainter.
// Rectangles and widths are in logical pixels.
#pragma once

#include <QString>
#include <functional>

class QFontMetrics;
class QPainter;
class QRect;

namespace platform {

// Flag values of the text-drawing call; combine one of each group with |.
namespace dt {
constexpr unsigned kLeft = 0x0;
constexpr unsigned kCentre = 0x1;
constexpr unsigned kRight = 0x2;
constexpr unsigned kTop = 0x0;
constexpr unsigned kVerticalCentre = 0x4;  // honoured with kSingleLine only
constexpr unsigned kBottom = 0x8;          // honoured with kSingleLine only
constexpr unsigned kWordBreak = 0x10;
constexpr unsigned kSingleLine = 0x20;
constexpr unsigned kNoPrefix = 0x800;  // else "&" marks the next character as an accelerator
constexpr unsigned kPathEllipsis = 0x4000;
constexpr unsigned kEndEllipsis = 0x8000;
constexpr unsigned kRtlReading = 0x20000;
}  // namespace dt

// Width in pixels of a piece of text as it would be drawn.
using TextWidth = std::function<int(const QString&)>;

// text shortened with "..." in the middle of its folders so that it fits width: the start
// and everything from the last "/" or "\" on (the file name) are kept. Text that fits, or
// has no separator, comes back unchanged; when even "..." and the file name do not fit,
// the result is "..." followed by the whole file name (the drawing clips it).
QString pathEllipsis(const QString& text, int width, const TextWidth& measure);

// text cut at its end and followed by the font's ellipsis ("\u2026") so that it fits width in
// the font of metrics; unchanged if it fits. Qt's elided text: with showAccelerators, "&"
// marks take no room and are kept. (Qt has no path ellipsis, hence pathEllipsis above.)
QString endEllipsis(const QString& text, int width, const QFontMetrics& metrics,
                    bool showAccelerators);

// Draws text into rect with the painter's font and pen, clipped to rect, following flags.
// Without kSingleLine, line breaks in text start new lines and kWordBreak wraps at spaces.
// Returns the height in pixels of the text drawn. text itself is never modified.
int DrawTextExW(QPainter& painter, const QString& text, const QRect& rect, unsigned flags);

}  // namespace platform
