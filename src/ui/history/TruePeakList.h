// The moments the true peak passes the ceiling, listed beside the graph with their times and
// highest levels, and a button (keys F3 and N) that asks for the next one after the play position.
// A passive view: it shows the events it is given and reports the one chosen. UI thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/history/TruePeakEvents.h"

namespace history {

class TruePeakList : public QWidget {
  Q_OBJECT

 public:
  explicit TruePeakList(QWidget* parent = nullptr);

  // The events above ceilingDb (dBTP); known false when the feed has no per-step true peak.
  void setEvents(std::vector<TruePeakEvent> events, double ceilingDb, bool known);
  const std::vector<TruePeakEvent>& events() const { return events_; }
  // Marks event index as the one playback went to.
  void select(std::size_t index);

  QLabel* summary() const { return summary_; }
  QTreeWidget* list() const { return list_; }
  QPushButton* nextButton() const { return next_; }

 signals:
  // The Next button or key: the window finds the event after the play position.
  void nextRequested();
  // An event chosen in the list (clicked, or Enter on it).
  void eventChosen(std::size_t index);

 private:
  std::vector<TruePeakEvent> events_;
  QLabel* summary_;
  QTreeWidget* list_;
  QPushButton* next_;
};

}  // namespace history
