// Text broken into the lines that fit a width, for the report's pages: at word boundaries,
// or anywhere in a word longer than the line (a path without spaces), with the last line
// elided in the middle when more lines would be needed than allowed. Nothing laid out this
// way reaches past its width. Thread of the painter's device.
#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QString>
#include <QStringList>

namespace report {

// The lines of text in font on device, each at most width wide; at most maxLines (at least
// one), the last elided with "…" when the text needs more. A line break in text starts a new
// line.
QStringList fittedLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width,
                        int maxLines);

}  // namespace report
