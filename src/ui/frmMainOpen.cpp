// Files that come from outside the dialog: a file dropped on the window, and the one named
// on the command line (main.cpp). Both load through LoadAudioFile, from the message loop.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "ui/frmMain.h"

namespace {

// The local file a drag carries: the first of its URLs when that names a local path that is
// not a folder; empty for anything else (web addresses, text, folders).
QString draggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.constFirst().isLocalFile()) return {};
  const QString path = urls.constFirst().toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return {};
  return path;
}

// The file is only read: the drop is taken as a copy (or a link), never as a move, which
// would let the source delete the file once the drop is done. A source that offers only a
// move still has its file loaded; Qt answers only an action the source offered, so the
// answer is then no action at all, and the source leaves its file where it is. False when
// the source offers nothing.
bool takeAsCopy(QDropEvent* event) {
  for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
    if (event->possibleActions().testFlag(action)) {
      event->setDropAction(action);
      return true;
    }
  }
  if (event->possibleActions() == Qt::IgnoreAction) return false;
  event->setDropAction(Qt::IgnoreAction);
  return true;
}

}  // namespace

void TForm1::QueueLoad(const QString& fileName) {
  FLoadQueued = true;
  // Bound to the window: a window destroyed before the loop turns gets no call.
  QTimer::singleShot(0, this, [this, fileName] {
    FLoadQueued = false;
    // A close that ran meanwhile has freed the audio library the load needs.
    if (!FCloseStepsDone) LoadAudioFile(fileName);
  });
}

bool TForm1::LoadQueued() const { return FLoadQueued; }

// The dialog open is the first step of a load too.
bool TForm1::TakesDrops() const {
  return !LoadRunning() && !LoadQueued() && !FileOpenDialog1->isVisible();
}

// Enter and move answer alike, so the cursor shows at once whether a drop would be taken.
void TForm1::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrops() && !draggedFile(event->mimeData()).isEmpty() && takeAsCopy(event)) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = draggedFile(event->mimeData());
  if (!TakesDrops() || file.isEmpty() || !takeAsCopy(event)) {
    event->ignore();
    return;
  }
  event->accept();
  // The load turns the message loop for seconds; the drag source waits for the drop's
  // answer, so the load starts after this returns.
  QueueLoad(file);
}
