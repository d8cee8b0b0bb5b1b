/*
 * Lists events as rows of time and level, where a row's number is its event's index in events_, so
 * that a chosen row can be reported by number alone. setEvents brings the summary, the rows and
 * the button into step with one another. Clicks and keys only emit signals, leaving it to the
 * receiver to move playback. select marks a row without emitting eventChosen, which hangs on
 * clicks and activation and not on the current item.
 */
#include "ui/history/TruePeakList.h"

#include <QAction>
#include <QHeaderView>
#include <QLocale>
#include <QVBoxLayout>
#include <utility>

#include "ui/history/HistoryText.h"

namespace history {

namespace {

constexpr int kWidth = 200;  // logical pixels

}  // namespace

TruePeakList::TruePeakList(QWidget* parent)
    : QWidget(parent),
      summary_(new QLabel(this)),
      list_(new QTreeWidget(this)),
      next_(new QPushButton(QStringLiteral("Next true peak"), this)) {
  setObjectName(QStringLiteral("TruePeakList"));
  summary_->setObjectName(QStringLiteral("TruePeakSummary"));
  summary_->setWordWrap(true);
  list_->setObjectName(QStringLiteral("TruePeakEvents"));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("True peak")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->header()->setStretchLastSection(true);
  next_->setObjectName(QStringLiteral("NextTruePeakButton"));
  next_->setToolTip(QStringLiteral("Move playback to the next moment above the ceiling (F3, N)"));
  // F3 whatever has the focus; N where no text box or list takes the letter for itself. Only
  // while the list is shown.
  auto* nextKey = new QAction(this);
  nextKey->setShortcuts({QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_N)});
  nextKey->setShortcutContext(Qt::WindowShortcut);
  addAction(nextKey);
  // The action stays enabled when the list is empty, so the keys check the button's state to
  // follow the same rule as a click on it.
  connect(nextKey, &QAction::triggered, this, [this] {
    if (next_->isEnabled()) emit nextRequested();
  });
  setFixedWidth(kWidth);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 4, 6, 4);
  layout->addWidget(summary_);
  layout->addWidget(list_, 1);
  layout->addWidget(next_);

  connect(next_, &QPushButton::clicked, this, &TruePeakList::nextRequested);
  // A double click can raise both itemActivated and itemClicked, so a receiver must cope with the
  // same index coming more than once.
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    emit eventChosen(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    emit eventChosen(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
  });
}

void TruePeakList::setEvents(std::vector<TruePeakEvent> events, double ceilingDb, bool known) {
  // The old events are kept for the comparison below, since the rows hold only formatted text, in
  // which two different events can look alike.
  const std::vector<TruePeakEvent> previous = std::exchange(events_, std::move(events));
  const QLocale locale;
  const QString ceiling = levelText(ceilingDb, "dBTP", locale);
  // Tested before emptiness, so that a feed without per-step peaks does not read as one that stays
  // below the ceiling.
  if (!known) {
    summary_->setText(QStringLiteral("No true peak over time for this file."));
  } else if (events_.empty()) {
    summary_->setText(QStringLiteral("Nothing above %1").arg(ceiling));
  } else {
    summary_->setText(QStringLiteral("%1 above %2").arg(events_.size()).arg(ceiling));
  }
  // Only what changed is listed anew, so that a growing history (a live measurement) keeps
  // the list's place and the item chosen.
  int same = 0;
  // Counts the leading rows whose events are unchanged. If A, B, C become A, a longer B, and D,
  // same stops at 1: rows B and C are taken out and deleted, and the new B and D are appended. In
  // a live run that only extends its last event, just that row is replaced.
  while (same < list_->topLevelItemCount() && static_cast<std::size_t>(same) < events_.size() &&
         same < static_cast<int>(previous.size()) && previous[same] == events_[same]) {
    ++same;
  }
  while (list_->topLevelItemCount() > same) delete list_->takeTopLevelItem(same);
  QList<QTreeWidgetItem*> items;
  for (std::size_t i = static_cast<std::size_t>(same); i < events_.size(); ++i) {
    const TruePeakEvent& event = events_[i];
    items.append(new QTreeWidgetItem(
        {pointerTimeText(event.startSeconds, locale), levelText(event.peakDb, "dBTP", locale)}));
  }
  // The tree takes ownership of the new items here; adding them after the kept rows preserves the
  // match between row and index.
  list_->addTopLevelItems(items);
  next_->setEnabled(!events_.empty());
}

void TruePeakList::select(std::size_t index) {
  // An index past the last row is ignored, leaving the current item as it was.
  if (index >= static_cast<std::size_t>(list_->topLevelItemCount())) return;
  QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(index));
  list_->setCurrentItem(item);
  list_->scrollToItem(item);
}

}  // namespace history
