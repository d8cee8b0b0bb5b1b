// Where the window's exports (PNG, CSV, PDF) and the analyser's reports land. A regular file,
// or a name not yet taken, is replaced whole or not at all: the bytes go to a temporary file beside
// it, renamed over it. A named pipe or a character device (a terminal, a null device) is written
// straight, as any program writing to it would: it is never replaced, so the pipe's reader gets the
// bytes and the device node stays. Anything else (a folder, a socket, a block device) is refused.
// The calling thread writes; a pipe's writes wait for its reader.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace report {

// Writes bytes to path as above. Returns an empty string, or what went wrong, for the user.
QString writeExportFile(const QString& path, const QByteArray& bytes);

// Encodes image as PNG and writes it to path as above. Returns an empty string, or what went
// wrong, for the user.
QString writePngFile(const QString& path, const QImage& image);

}  // namespace report
