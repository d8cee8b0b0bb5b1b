// Where the program finds its bundled files (the default Quillamore.wav): beside the
// executable in a build tree, else in the data folder it was installed with.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The first of candidateFolders that holds bundledFile, ending in "/"; when none does, the
// first candidate (so a caption still names the place the file was looked for). Folders may
// be given with or without their trailing "/".
QString firstFolderHolding(const QStringList& candidateFolders, const QString& bundledFile);

// The program's folders to look in, in order: the executable's own folder; the data folder at
// the same place relative to the executable as at install time (an installed tree unpacked
// under another root, as a staged `make install DESTDIR=...` or `dpkg -x` leaves it); the
// data folder the build was configured to install to. Call after the application object
// exists.
QStringList appFolderCandidates();

}  // namespace platform
