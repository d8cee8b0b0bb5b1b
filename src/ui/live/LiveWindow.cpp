/*
 * Runs a live measurement's window from one repeating timer. Showing the window starts the opener
 * and the timer; each tick takes a finished opening, builds a new feed_ from the running
 * measurement, and redraws the graph, verdict, values and state. Hiding it stops the timer and
 * closes the measurement, but feed_ stays, so the last graph can still be exported. The chosen
 * device and span live in QSettings. Two members tie the steps together: placingSpan_ tells the
 * window's own graph moves from the user's, and startWaits_ counts the refreshes before a failed
 * start is retried.
 */
#include "ui/live/LiveWindow.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QSettings>
#include <QVBoxLayout>

#include "audio/LoudnessFormat.h"
#include "audio/measure/SilenceFloor.h"
#include "report/ExportFile.h"
#include "report/PdfDocument.h"
#include "ui/history/HistoryColours.h"
#include "ui/history/HistoryCsv.h"
#include "ui/history/HistoryExport.h"
#include "ui/history/HistoryReport.h"
#include "ui/history/HistoryText.h"
#include "ui/history/HistoryVerdict.h"
#include "ui/history/SaveFailure.h"
#include "ui/live/LiveFeed.h"
#include "ui/live/LiveReport.h"
#include "ui/live/LiveVerdict.h"

namespace live {

namespace {

// The width is 2 * 8 + 7 * 128 = 912 pixels, so the seven cells fit exactly between the panel's
// margins.
const QSize kFirstSize(2 * LiveWindow::kPanelMargin + 7 * LiveWindow::kCellWidth, 600);
const auto kTitle = QStringLiteral("Live meter");
const auto kDeviceKey = QStringLiteral("live/device");  // the chosen source's name
const auto kSpanKey = QStringLiteral("live/span");      // the span shown, seconds; 0: the whole
// Refreshes between tries of a source that would not start: a second.
constexpr int kStartRetryRefreshes = 10;

struct ValueLook {
  const char* caption;
  const char* objectName;
  QColor colour;
};

// Entry i describes Value i: makeValuePanel stores its label in values_[i], and valueLabel looks
// it up by the enum. This order, the enum's order and kValueCount must change together, or a level
// appears under another caption.
const std::array<ValueLook, LiveWindow::kValueCount>& valueLooks() {
  namespace colours = history::colours;
  static const std::array<ValueLook, LiveWindow::kValueCount> looks = {{
      {"Momentary", "LiveMomentary", colours::kMomentary},
      {"Short-term", "LiveShortTerm", colours::kShortTerm},
      {"Integrated", "LiveIntegrated", colours::kIntegrated},
      {"Loudness range", "LiveRange", colours::kIntegrated},
      {"Max momentary", "LiveMaxMomentary", colours::kMomentary},
      {"Max short-term", "LiveMaxShortTerm", colours::kShortTerm},
      {"Max true peak", "LiveMaxTruePeak", colours::kPlayLine},
  }};
  return looks;
}

// A child widget normally leaves its background to its parent, so the Window colour shows only
// with autoFillBackground on. Children inherit the text colour, which is how the panel's captions
// get theirs.
void paintBlack(QWidget* widget, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, history::colours::kBackground);
  palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// A window loudness as shown: the filters' tail in digital silence is silence.
std::optional<double> audible(std::optional<float> lufs) {
  if (!lufs) return std::nullopt;
  // Absent and silent stay distinct: no level gives nullopt, while a level below the floor gives
  // minus infinity, which is still a value.
  if (*lufs < measure::kSilenceFloorLufs) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(*lufs);
}

// For the quantities that go through loudness::shownValue before display, with no silence floor
// applied here; the momentary and short-term levels use audible instead. An absent level stays
// absent.
std::optional<double> shown(const measure::Measurement& values, loudness::Quantity quantity) {
  const auto level = values.level(quantity);
  if (!level) return std::nullopt;
  return static_cast<double>(loudness::shownValue(quantity, *level));
}

// Picks the largest unit the span reaches: 30 gives "Last 30 s", 300 gives "Last 5 min", 3600
// gives "Last 1 h", and 0 stands for the whole measurement.
QString spanText(double seconds) {
  if (seconds <= 0.0) return QStringLiteral("Whole measurement");
  if (seconds < 60.0) return QStringLiteral("Last %1 s").arg(seconds);
  if (seconds < 3600.0) return QStringLiteral("Last %1 min").arg(seconds / 60.0);
  return QStringLiteral("Last %1 h").arg(seconds / 3600.0);
}

}  // namespace

// feed_ starts as an empty feed, not null, because showFeed, feed() and the exports dereference it
// unchecked. Members are initialised in the order the header declares them, so graph_ must stay
// declared before explorer_, which is handed the pointer.
LiveWindow::LiveWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      feed_(std::make_shared<const history::HistoryFeed>()),
      source_(new QComboBox(this)),
      pause_(new QPushButton(QStringLiteral("&Pause"), this)),
      reset_(new QPushButton(QStringLiteral("&Reset"), this)),
      target_(new history::TargetChooser(this)),
      spanChooser_(new QComboBox(this)),
      graph_(new history::HistoryGraph(this)),
      explorer_(new history::HistoryExplorer(this, graph_)),
      verdictLine_(new QLabel(this)),
      status_(new QLabel(this)),
      overruns_(new QLabel(this)),
      savePngButton_(new QPushButton(QStringLiteral("Save graph as PNG..."), this)),
      saveCsvButton_(new QPushButton(QStringLiteral("Save history as CSV..."), this)),
      saveReportButton_(new QPushButton(QStringLiteral("Save report..."), this)),
      timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("LiveWindow"));
  setWindowTitle(kTitle);
  // Qt leaves this window out when it decides whether the last window has closed, so the live
  // meter alone does not keep the application running.
  setAttribute(Qt::WA_QuitOnClose, false);
  source_->setObjectName(QStringLiteral("LiveSource"));
  source_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  pause_->setObjectName(QStringLiteral("LivePause"));
  pause_->setCheckable(true);
  reset_->setObjectName(QStringLiteral("LiveReset"));
  status_->setObjectName(QStringLiteral("LiveStatus"));
  overruns_->setObjectName(QStringLiteral("LiveOverruns"));
  savePngButton_->setObjectName(QStringLiteral("LiveSavePng"));
  saveCsvButton_->setObjectName(QStringLiteral("LiveSaveCsv"));
  saveReportButton_->setObjectName(QStringLiteral("LiveSaveReport"));
  spanChooser_->setObjectName(QStringLiteral("LiveSpan"));
  spanChooser_->setToolTip(QStringLiteral("How much of the measurement the graph shows"));
  for (const double seconds : kSpans) spanChooser_->addItem(spanText(seconds), seconds);
  // A saved span that is not in the list, such as 45, gives index -1 and falls back to
  // kDefaultSpan, which must therefore stay one of kSpans. Saved text that is no number converts
  // to 0, the whole measurement.
  const int savedSpan =
      spanChooser_->findData(QSettings().value(kSpanKey, kDefaultSpan).toDouble());
  spanChooser_->setCurrentIndex(savedSpan >= 0 ? savedSpan : spanChooser_->findData(kDefaultSpan));

  // Over the graph, in line with the values; shown only while a delivery specification is chosen.
  verdictLine_->setObjectName(QStringLiteral("LiveVerdict"));
  paintBlack(verdictLine_, history::colours::kAxisText);
  verdictLine_->setContentsMargins(kPanelMargin, 0, kPanelMargin, kPanelMargin);
  verdictLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdictLine_->setWordWrap(true);
  verdictLine_->hide();

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(8, 6, 8, 6);
  controls->addWidget(new QLabel(QStringLiteral("Source"), this));
  controls->addWidget(source_, 1);
  controls->addWidget(pause_);
  controls->addWidget(reset_);
  controls->addSpacing(16);
  controls->addWidget(target_);
  controls->addWidget(spanChooser_);
  controls->addWidget(explorer_->viewButton());
  controls->addWidget(explorer_->wholeButton());

  auto* stateRow = new QHBoxLayout;
  stateRow->setContentsMargins(8, 4, 8, 0);
  stateRow->addWidget(status_, 1);
  stateRow->addWidget(overruns_);

  auto* exports = new QHBoxLayout;
  exports->setContentsMargins(8, 6, 8, 8);
  exports->addStretch();
  exports->addWidget(savePngButton_);
  exports->addWidget(saveCsvButton_);
  exports->addWidget(saveReportButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeValuePanel());
  layout->addWidget(verdictLine_);
  explorer_->placeWithGraph(layout);
  layout->addLayout(stateRow);
  layout->addLayout(controls);
  layout->addLayout(exports);
  resize(kFirstSize);

  // Restored before its signals are connected, so showChoice does not run on a half-prepared
  // window; showFeed below applies the choice once.
  target_->restoreChoice();
  connect(target_, &history::TargetChooser::valueChanged, this, &LiveWindow::showChoice);
  connect(target_, &history::TargetChooser::specificationChanged, this, &LiveWindow::showChoice);
  // activated is emitted for the user's picks only, not for setCurrentIndex. So viewMoved can
  // change the span shown, and listSources the source shown, without overwriting the saved setting
  // or opening a device.
  connect(spanChooser_, &QComboBox::activated, this, &LiveWindow::spanChosen);
  connect(graph_, &history::HistoryGraph::shownChanged, this, &LiveWindow::viewMoved);
  connect(source_, &QComboBox::activated, this, &LiveWindow::sourceChosen);
  connect(pause_, &QPushButton::toggled, this, &LiveWindow::togglePause);
  connect(reset_, &QPushButton::clicked, this, &LiveWindow::resetIntegration);
  connect(savePngButton_, &QPushButton::clicked, this, &LiveWindow::exportPng);
  connect(saveCsvButton_, &QPushButton::clicked, this, &LiveWindow::exportCsv);
  connect(saveReportButton_, &QPushButton::clicked, this, &LiveWindow::exportReport);
  // Only the interval is set here; showEvent starts the timer, so a window that was never shown
  // does no refreshes.
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, &LiveWindow::refresh);
  listSources({});  // the default input until the server lists its devices
  showFeed();
  showValues();
  showState();
}

LiveWindow::~LiveWindow() = default;

QWidget* LiveWindow::makeValuePanel() {
  auto* panel = new QWidget(this);
  paintBlack(panel, history::colours::kAxisText);
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
  grid->setSpacing(0);
  QFont big = font();
  big.setPixelSize(20);
  big.setBold(true);
  for (std::size_t i = 0; i < kValueCount; ++i) {
    const ValueLook& look = valueLooks()[i];
    auto* caption = new QLabel(QString::fromLatin1(look.caption), panel);
    caption->setFixedSize(kCellWidth, kCaptionHeight);
    auto* value = new QLabel(panel);
    value->setObjectName(QString::fromLatin1(look.objectName));
    value->setFixedSize(kCellWidth, kValueHeight);
    value->setFont(big);
    // Only the text colour differs from the panel's palette. The label does not fill its own
    // background, so the panel's black shows through.
    QPalette palette = value->palette();
    palette.setColor(QPalette::WindowText, look.colour);
    value->setPalette(palette);
    grid->addWidget(caption, 0, static_cast<int>(i));
    grid->addWidget(value, 1, static_cast<int>(i));
    values_[i] = value;
  }
  // 2 * 8 + 18 + 30 = 64 pixels: the margins, the caption row and the value row, with no spacing
  // between the rows.
  panel->setFixedHeight(2 * kPanelMargin + kCaptionHeight + kValueHeight);
  return panel;
}

void LiveWindow::showEvent(QShowEvent* event) {
  // This only begins the opening. The result is collected by refresh, so the timer has to run for
  // the measurement to start.
  startChosen();
  timer_->start();
  QWidget::showEvent(event);
}

// Closed, it measures nothing: the device is let go.
void LiveWindow::hideEvent(QHideEvent* event) {
  timer_->stop();
  // With the timer stopped no tick would collect a pending opening, so it is called off along with
  // the measurement.
  opener_.cancel();
  live_.close();
  // If the button was down, this emits toggled, and togglePause puts the "Pause" text back. The
  // next showing then starts unpaused.
  pause_->setChecked(false);
  QWidget::hideEvent(event);
}

// Rebuilds the list and selects the saved device again by name. If that device is absent, the
// first entry is selected but the setting keeps its name, so a later list that has the device
// selects it once more.
void LiveWindow::listSources(const std::vector<BASS_RECORDDEVICEINFO>& devices) {
  const QString chosen = QSettings().value(kDeviceKey).toString();
  source_->clear();
  // Added whether or not there are devices, so the fallback index 0 below is valid even for an
  // empty list.
  source_->addItem(QStringLiteral("Default input"), QString());
  for (const auto& device : devices) {
    const QString name = QString::fromUtf8(device.name);
    QString text = QString::fromUtf8(device.description);
    if (device.flags & BASS_RECORD_MONITOR) text += QStringLiteral(" (what is played)");
    source_->addItem(text, name);
    source_->setItemData(source_->count() - 1, name, Qt::ToolTipRole);
  }
  const int index = source_->findData(chosen);
  source_->setCurrentIndex(index >= 0 ? index : 0);
}

void LiveWindow::sourceChosen(int index) {
  // Saved first, because startChosen reads the device from the settings and not from the chooser.
  QSettings().setValue(kDeviceKey, source_->itemData(index).toString());
  startChosen();
}

// Closes the running measurement before the next opening begins and drops any pending retry. The
// status text set here stays while the opener is busy, since showState leaves it alone then.
void LiveWindow::startChosen() {
  live_.close();
  startWaits_ = 0;
  opener_.start(QSettings().value(kDeviceKey).toString().toStdString());
  status_->setText(QStringLiteral("Opening the source..."));
}

void LiveWindow::takeOpened(OpenedSource opened) {
  if (opened.listed) listSources(opened.devices);
  // Read after the list is rebuilt, so the name is the description just received from the server
  // and not the one from the old list.
  sourceName_ = source_->currentText().toStdString();
  // There are two places to fail: without a recording the opener's error counts, and with one,
  // adopting it may still return a code. Zero means that the measurement runs.
  const int code = opened.record != 0 ? live_.adopt(opened.record) : opened.error;
  if (code == 0) {
    // The button can still be down from before a change of source or a retry, so the new recording
    // takes over its state.
    live_.setPaused(pause_->isChecked());
    return;
  }
  // The refresh that called this goes on to count at once: with the opener idle, 10 becomes 9 in
  // the same call, and startChosen runs nine ticks later, after about 0.9 s.
  startWaits_ = kStartRetryRefreshes;
  // Tested before the code, so that a server that does not answer is named as the cause and not
  // the device.
  if (!opened.listed) {
    status_->setText(
        QStringLiteral("No sound server (PulseAudio or PipeWire) answers: trying again"));
  } else if (code == BASS_ERROR_DEVICE) {
    status_->setText(QStringLiteral("%1 is not there or would not open: trying again")
                         .arg(QString::fromStdString(sourceName_)));
  } else {
    status_->setText(QStringLiteral("The source could not be measured (code %1)").arg(code));
  }
}

// The order matters: a finished opening is taken first, so a source that has just started gives
// its first feed in this same call, and the displays come last, so they show what this call found.
void LiveWindow::refresh() {
  if (auto opened = opener_.take()) takeOpened(std::move(*opened));
  // The countdown moves only while nothing runs, nothing is being opened and the window is
  // visible. The test for more than 0 comes before the decrement, so an idle 0 stays 0 and starts
  // nothing.
  if (!live_.running() && !opener_.busy() && isVisible() && startWaits_ > 0 && --startWaits_ == 0) {
    startChosen();
  }
  // Without a running measurement feed_ is left as it is, which keeps the last graph on screen and
  // available to the exports.
  if (live_.running()) feed_ = liveFeed(live_, sourceName_, spanSeconds());
  showFeed();
  const QString name = QString::fromStdString(sourceName_);
  setWindowTitle(name.isEmpty() ? kTitle : kTitle + QStringLiteral(" \u2013 ") + name);
  showValues();
  showState();
}

double LiveWindow::spanSeconds() const { return spanChooser_->currentData().toDouble(); }

void LiveWindow::showFeed() {
  // Giving the graph a feed or zooming it can emit shownChanged. Sender and receiver share a
  // thread, so viewMoved runs inside these calls and sees the flag; without it, the window's own
  // move could pass for the user asking for the whole measurement.
  placingSpan_ = true;
  graph_->setFeed(feed_);
  followLatest();
  placingSpan_ = false;
  explorer_->setFeed(feed_);
  showChoice();
  savePngButton_->setEnabled(feed_->hasCurves());
  saveCsvButton_->setEnabled(feed_->hasCurves());
  saveReportButton_->setEnabled(feed_->hasCurves());
}

// Once more is measured than the span, the graph zooms to its latest stretch; from then on
// the view follows the end as the whole grows (ViewSpan.h), until the user moves it away.
void LiveWindow::followLatest() {
  const double span = spanSeconds();
  const history::ViewSpan& view = graph_->view();
  // A zoomed view is left alone, whether the zoom came from an earlier call here or from the user;
  // zooming again at each refresh would undo any scrolling back.
  if (span <= 0.0 || view.isZoomed()) return;
  // With a span of 60 and a whole that ends at 90 s, this shows 30 to 90 s.
  graph_->zoomTo(view.whole().to - span, view.whole().to);
}

void LiveWindow::spanChosen(int index) {
  QSettings().setValue(kSpanKey, spanChooser_->itemData(index).toDouble());
  // The view goes back to the whole first because followLatest does nothing on a zoomed view, so
  // the old span would otherwise stay. The flag keeps viewMoved from switching the chooser to the
  // whole measurement meanwhile.
  placingSpan_ = true;
  graph_->showWhole();
  placingSpan_ = false;
  // A running measurement supplies a feed made for the new span. A stopped one has only the kept
  // feed, whose time axis setFeed fits again.
  if (live_.running()) {
    feed_ = liveFeed(live_, sourceName_, spanSeconds());
    showFeed();
  } else {
    setFeed(feed_);
  }
}

// Null is taken as an empty feed, which keeps feed_ dereferenceable.
void LiveWindow::setFeed(std::shared_ptr<const history::HistoryFeed> feed) {
  if (feed == nullptr) feed = std::make_shared<const history::HistoryFeed>();
  const double length = axisSeconds(historySeconds(*feed), spanSeconds());
  // The feed is shared and const, so another axis length goes into a copy and the caller's feed
  // stays unchanged. When the length already fits, the same object is kept and nothing is copied.
  if (feed->lengthSeconds != length) {
    auto fitted = std::make_shared<history::HistoryFeed>(*feed);
    fitted->lengthSeconds = length;
    feed = std::move(fitted);
  }
  feed_ = std::move(feed);
  showFeed();
}

// Back to the whole (Esc, the Whole button) while more than the span is measured: the user
// asks for the whole measurement, and the chooser says so.
void LiveWindow::viewMoved() {
  if (placingSpan_) return;
  const history::ViewSpan& view = graph_->view();
  const double span = spanSeconds();
  // With a span of 60 and 90 s on the axis, an unzoomed view means that the user went back to the
  // whole. With 60 s or less, an unzoomed view is the normal state and says nothing about the
  // user's wish.
  if (view.isZoomed() || span <= 0.0 || view.whole().to - view.whole().from <= span) return;
  // This does not emit activated, so spanChosen does not run and the saved span stays for the next
  // window. From here on spanSeconds() is 0, and followLatest no longer zooms in.
  spanChooser_->setCurrentIndex(spanChooser_->findData(0.0));
}

void LiveWindow::showChoice() {
  const verdict::Specification* chosen = target_->specification();
  if (chosen == nullptr) {
    // Cleared as well as hidden, because reportBytes passes verdict_ on to the report.
    verdict_.reset();
    verdictLine_->hide();
    // Fresh decorations with only the target set, so whatever an earlier specification had drawn
    // is replaced.
    graph_->setDecorations(history::HistoryDecorations{.targetLufs = target_->value()});
    explorer_->followDecorations();
    return;
  }
  // Judged anew from feed_ at each call, before the decorations and the line, which both use the
  // result.
  verdict_ = verdict::judge(*chosen, history::measuredValuesOf(*feed_));
  graph_->setDecorations(history::decorationsFor(*chosen, *verdict_, *feed_, target_->value()));
  explorer_->followDecorations();
  const std::string separator = QLocale().decimalPoint().toStdString();
  verdictLine_->setText(QString::fromStdString(liveVerdictLine(*verdict_, separator)));
  QPalette palette = verdictLine_->palette();
  palette.setColor(QPalette::WindowText, history::verdictColour(*verdict_));
  verdictLine_->setPalette(palette);
  verdictLine_->show();
}

// The levels come from live_ and not from feed_. Once the measurement stops, each label is
// therefore given an empty level, although the graph still shows the last feed.
void LiveWindow::showValues() {
  using loudness::Quantity;
  const QLocale locale;
  const measure::Measurement& values = live_.values();
  const bool measuring = live_.running();
  const auto text = [&](Value value, std::optional<double> level, const char* unit) {
    valueLabel(value)->setText(history::levelText(measuring ? level : std::nullopt, unit, locale));
  };
  text(Value::Momentary, audible(values.level(Quantity::Momentary)), "LUFS");
  text(Value::ShortTerm, audible(values.level(Quantity::ShortTerm)), "LUFS");
  text(Value::Integrated, shown(values, Quantity::Integrated), "LUFS");
  text(Value::Range, shown(values, Quantity::Range), "LU");
  text(Value::MaxMomentary, audible(values.maxMomentary()), "LUFS");
  text(Value::MaxShortTerm, audible(values.maxShortTerm()), "LUFS");
  text(Value::MaxTruePeak, shown(values, Quantity::TruePeak), "dBTP");
}

void LiveWindow::showState() {
  const auto state = live_.state();
  pause_->setEnabled(state.has_value());
  reset_->setEnabled(state.has_value());
  if (!state) {
    // While the opener works or a retry is counted down, the text from startChosen or takeOpened
    // explains the wait and must stay.
    if (startWaits_ == 0 && !opener_.busy()) status_->setText(QStringLiteral("Not measuring"));
    overruns_->setText(QString());
    return;
  }
  const QLocale locale;
  QString text = QStringLiteral("%1: %2 Hz, %3 channel(s)")
                     .arg(QString::fromStdString(sourceName_))
                     .arg(state->freq)
                     .arg(state->chans);
  // A lost device replaces the whole text and takes precedence over a pause; the count of losses
  // is added in either case.
  if (!state->connected) {
    text = QStringLiteral("%1: the device is gone; trying again")
               .arg(QString::fromStdString(sourceName_));
  } else if (state->paused) {
    text += QStringLiteral(" \u2013 paused");
  }
  if (state->losses > 0) text += QStringLiteral(" (lost %1 time(s))").arg(state->losses);
  status_->setText(text);
  // Frames divided by the rate give seconds: 4800 frames at 48000 Hz are shown as 0.10 s. A rate
  // of 0 gives 0 instead of a division by zero.
  const double lostSeconds =
      state->freq > 0 ? static_cast<double>(state->overrunFrames) / state->freq : 0.0;
  overruns_->setText(state->overruns == 0 ? QStringLiteral("Overruns: 0")
                                          : QStringLiteral("Overruns: %1 (%2 s not measured)")
                                                .arg(state->overruns)
                                                .arg(locale.toString(lostSeconds, 'f', 2)));
}

void LiveWindow::togglePause(bool paused) {
  pause_->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
  live_.setPaused(paused);
  showState();
}

void LiveWindow::resetIntegration() {
  if (const int code = live_.reset(); code != 0) {
    status_->setText(QStringLiteral("Reset failed (code %1)").arg(code));
  }
  // Called directly, so the window shows the outcome without waiting for the next tick.
  refresh();
}

QString LiveWindow::savePng(const QString& path) const {
  return report::writePngFile(path, graph_->renderImage(graph_->devicePixelRatioF()));
}

QString LiveWindow::saveCsv(const QString& path) const {
  return report::writeExportFile(path, QByteArray::fromStdString(history::historyCsv(*feed_)));
}

QString LiveWindow::saveReport(const QString& path) const {
  // reportBytes does not check for an empty history itself, so its callers do: here with a
  // message, in exportReport by returning.
  if (!feed_->hasCurves()) return QStringLiteral("Nothing is measured yet.");
  const QByteArray bytes = reportBytes();
  if (bytes.isEmpty()) return QStringLiteral("The PDF report could not be made.");
  return report::writeExportFile(path, bytes);
}

QByteArray LiveWindow::reportBytes() const {
  const auto state = live_.state();
  // The name comes from the feed and not from sourceName_, so it belongs to the data reported.
  // Once the measurement is closed there is no state, and the rate and channels are passed as 0,
  // meaning unknown.
  const report::FileReport facts =
      liveReportFacts(*feed_, feed_->fileName, state ? static_cast<unsigned>(state->freq) : 0,
                      state ? static_cast<unsigned>(state->chans) : 0);
  // verdict_ matches feed_ here, because each place that replaces feed_ then calls showFeed, which
  // judges it again through showChoice.
  const std::vector<report::FileReport> files = {
      history::windowReport(facts, feed_, target_->value(), target_->specification(), verdict_)};
  return report::renderPdf(files, report::currentReportInfo());
}

// The measurement goes on while the dialog is open: the export saves the history as it
// stood when the button was pressed.
QString LiveWindow::chooseExportFile(const QString& title, const QString& filter,
                                     const QString& suffix) {
  // Returns an empty string when the user cancels, which the exports take as a reason to stop
  // without a message.
  return QFileDialog::getSaveFileName(this, title, QStringLiteral("live-loudness.") + suffix,
                                      filter);
}

void LiveWindow::exportPng() {
  // Drawn before the dialog opens: the dialog runs its own event loop, so the timer goes on
  // changing the graph behind it.
  const QImage image = graph_->renderImage(graph_->devicePixelRatioF());
  const QString path =
      chooseExportFile(QStringLiteral("Save graph as PNG"), QStringLiteral("PNG images (*.png)"),
                       QStringLiteral("png"));
  if (path.isEmpty()) return;
  if (const QString error = report::writePngFile(path, image); !error.isEmpty()) {
    reportSaveFailure(path + u'\n' + error);
  }
}

void LiveWindow::exportCsv() {
  // Holding the pointer is enough to keep this moment: refreshes point feed_ at another feed and
  // do not alter this one.
  const std::shared_ptr<const history::HistoryFeed> pressed = feed_;
  const QString path = chooseExportFile(QStringLiteral("Save history as CSV"),
                                        QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
  if (path.isEmpty()) return;
  const QString error =
      report::writeExportFile(path, QByteArray::fromStdString(history::historyCsv(*pressed)));
  if (!error.isEmpty()) reportSaveFailure(path + u'\n' + error);
}

void LiveWindow::exportReport() {
  refresh();  // the values, the history and the verdict of one moment
  if (!feed_->hasCurves()) return;
  // The PDF is made in full before the dialog opens, since feed_ and verdict_ both move on while
  // it is shown.
  const QByteArray pressed = reportBytes();
  const QString path =
      chooseExportFile(QStringLiteral("Save report"), QStringLiteral("PDF documents (*.pdf)"),
                       QStringLiteral("pdf"));
  if (path.isEmpty()) return;
  // Empty bytes are never written, so a failed report leaves an existing file at that path
  // untouched.
  const QString error = pressed.isEmpty() ? QStringLiteral("The PDF report could not be made.")
                                          : report::writeExportFile(path, pressed);
  if (!error.isEmpty()) reportSaveFailure(path + u'\n' + error);
}

void LiveWindow::reportSaveFailure(const QString& error) { history::showSaveFailure(this, error); }

}  // namespace live
