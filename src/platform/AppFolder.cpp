#include "platform/AppFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Both set by src/CMakeLists.txt from the install directories of this build.
#ifndef VELLACOR_DATA_DIR
#error "VELLACOR_DATA_DIR: the installed data folder, e.g. /usr/local/share/vellacor"
#endif
#ifndef VELLACOR_DATA_DIR_FROM_BIN
#error \
    "VELLACOR_DATA_DIR_FROM_BIN: the data folder relative to the executable's, e.g. ../share/vellacor"
#endif

namespace platform {

namespace {

QString withTrailingSlash(const QString& folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

}  // namespace

QString firstFolderHolding(const QStringList& candidateFolders, const QString& bundledFile) {
  for (const QString& folder : candidateFolders) {
    if (QFileInfo(QDir(folder).filePath(bundledFile)).isFile()) return withTrailingSlash(folder);
  }
  return candidateFolders.isEmpty() ? QString() : withTrailingSlash(candidateFolders.first());
}

QStringList appFolderCandidates() {
  const QString executableFolder = QCoreApplication::applicationDirPath();
  return {executableFolder,
          QDir::cleanPath(executableFolder + u'/' + QStringLiteral(VELLACOR_DATA_DIR_FROM_BIN)),
          QStringLiteral(VELLACOR_DATA_DIR)};
}

}  // namespace platform
