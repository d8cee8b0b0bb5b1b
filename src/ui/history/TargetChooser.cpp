#include "ui/history/TargetChooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "audio/verdict/SpecificationFile.h"
#include "audio/verdict/TargetLevel.h"
#include "ui/history/HistorySettings.h"

namespace history {

namespace {

struct Preset {
  const char* name;
  double lufs;
};

// The usual delivery targets: broadcast in Europe and in the US, then the common streaming
// and podcast levels.
constexpr Preset kPresets[] = {{"EBU R 128 (-23 LUFS)", -23.0},
                               {"ATSC A/85 (-24 LUFS)", -24.0},
                               {"-16 LUFS", -16.0},
                               {"-14 LUFS", -14.0}};

// What an entry of the list is: item data under these roles.
constexpr int kLevelRole = Qt::UserRole;              // a preset's level, LUFS
constexpr int kSpecificationRole = Qt::UserRole + 1;  // a delivery specification's index
constexpr int kTypedRole = Qt::UserRole + 2;          // "Typed value"

QString entryText(const verdict::Specification& specification) {
  const QString name = QString::fromStdString(specification.name);
  return specification.kind == verdict::Kind::Platform ? QStringLiteral("Preview on ") + name
                                                       : QStringLiteral("Check against ") + name;
}

// The document and its version, for the entry's tool tip.
QString entryTip(const verdict::Specification& specification) {
  QString tip = QString::fromStdString(specification.document);
  if (!specification.version.empty())
    tip += QStringLiteral(", ") + QString::fromStdString(specification.version);
  if (specification.year) tip += QStringLiteral(" (%1)").arg(*specification.year);
  return tip;
}

}  // namespace

TargetChooser::TargetChooser(QWidget* parent)
    : QWidget(parent), presets_(new QComboBox(this)), typed_(new QDoubleSpinBox(this)) {
  presets_->setObjectName(QStringLiteral("TargetPresets"));
  typed_->setObjectName(QStringLiteral("TargetValue"));
  typed_->setRange(kLowest, kHighest);
  typed_->setDecimals(1);
  typed_->setSingleStep(0.5);
  typed_->setSuffix(QStringLiteral(" LUFS"));
  // The value counts once typed and confirmed (Enter, or leaving the box), not at each key.
  typed_->setKeyboardTracking(false);
  typed_->setValue(kPresets[0].lufs);
  rebuildList();
  // As wide as the presets need, as before there were specifications to choose, and wider
  // only while a delivery specification's longer name is chosen (showChoice).
  presets_->ensurePolished();
  presetsWidth_ = presets_->sizeHint().width();
  int widestPreset = presets_->fontMetrics().horizontalAdvance(QStringLiteral("Typed value"));
  for (const Preset& preset : kPresets) {
    widestPreset = std::max(
        widestPreset, presets_->fontMetrics().horizontalAdvance(QString::fromUtf8(preset.name)));
  }
  frameWidth_ = presetsWidth_ - widestPreset;
  presets_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // That policy keeps room for an icon, one the entries never have: as tall as before, the
  // graph below keeps its rows.
  presets_->setIconSize(QSize(0, 0));
  presets_->setMinimumWidth(presetsWidth_);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Target:"), this);
  caption->setBuddy(presets_);
  layout->addWidget(caption);
  layout->addWidget(presets_);
  layout->addWidget(typed_);

  connect(presets_, &QComboBox::activated, this, &TargetChooser::entryChosen);
  connect(typed_, &QDoubleSpinBox::valueChanged, this, &TargetChooser::typedValueChanged);
}

double TargetChooser::value() const { return typed_->value(); }

void TargetChooser::setValue(double lufs) {
  if (!std::isfinite(lufs)) return;
  const bool left = chosen_.has_value();
  const double before = typed_->value();
  chosen_.reset();
  {
    const QSignalBlocker quiet(typed_);
    typed_->setValue(lufs);
  }
  const double shown = typed_->value();
  showChoice(shown);
  if (left) emit specificationChanged();
  if (shown != before) emit valueChanged(shown);
}

void TargetChooser::setSpecifications(std::vector<verdict::Specification> specifications) {
  const bool left = chosen_.has_value();
  specifications_ = std::move(specifications);
  chosen_.reset();
  rebuildList();
  if (left) emit specificationChanged();
}

const verdict::Specification* TargetChooser::specification() const {
  return chosen_ ? &specifications_[*chosen_] : nullptr;
}

bool TargetChooser::setSpecification(const std::string& id) {
  for (std::size_t i = 0; i < specifications_.size(); ++i) {
    if (specifications_[i].id == id) {
      chooseSpecification(i);
      return true;
    }
  }
  return false;
}

std::optional<double> TargetChooser::targetOf(const verdict::Specification& specification) {
  return verdict::targetLevelOf(specification);
}

// The presets, then the delivery specifications and the platforms, each group after a
// separator, then "Typed value".
void TargetChooser::rebuildList() {
  const QSignalBlocker quiet(presets_);
  presets_->clear();
  for (const Preset& preset : kPresets) {
    presets_->addItem(QString::fromUtf8(preset.name), preset.lufs);
  }
  for (const verdict::Kind kind : {verdict::Kind::Delivery, verdict::Kind::Platform}) {
    bool first = true;
    for (std::size_t i = 0; i < specifications_.size(); ++i) {
      if (specifications_[i].kind != kind) continue;
      if (first) presets_->insertSeparator(presets_->count());
      first = false;
      presets_->addItem(entryText(specifications_[i]));
      presets_->setItemData(presets_->count() - 1, static_cast<qulonglong>(i), kSpecificationRole);
      presets_->setItemData(presets_->count() - 1, entryTip(specifications_[i]), Qt::ToolTipRole);
    }
  }
  if (!specifications_.empty()) presets_->insertSeparator(presets_->count());
  presets_->addItem(QStringLiteral("Typed value"));
  presets_->setItemData(presets_->count() - 1, true, kTypedRole);
  showChoice(typed_->value());
}

void TargetChooser::entryChosen(int index) {
  if (const QVariant spec = presets_->itemData(index, kSpecificationRole); spec.isValid()) {
    chooseSpecification(spec.toULongLong());
    return;
  }
  if (const QVariant lufs = presets_->itemData(index, kLevelRole); lufs.isValid()) {
    setValue(lufs.toDouble());
    return;
  }
  // "Typed value" (a separator cannot be chosen): the value as it stands, without a
  // specification, and the box ready to type into.
  fitWidth();
  typed_->setFocus();
  typed_->selectAll();
  if (chosen_) {
    chosen_.reset();
    emit specificationChanged();
  }
}

void TargetChooser::chooseSpecification(std::size_t index) {
  if (chosen_ == index) return;
  chosen_ = index;
  const double before = typed_->value();
  if (const auto lufs = targetOf(specifications_[index])) {
    const QSignalBlocker quiet(typed_);
    typed_->setValue(*lufs);
  }
  showChoice(typed_->value());
  emit specificationChanged();
  if (typed_->value() != before) emit valueChanged(typed_->value());
}

// A value typed (or stepped) in the box: the delivery specification is left for it.
void TargetChooser::typedValueChanged(double lufs) {
  const bool left = chosen_.has_value();
  chosen_.reset();
  showChoice(lufs);
  if (left) emit specificationChanged();
  emit valueChanged(lufs);
}

void TargetChooser::showChoice(double lufs) {
  int index = -1;
  for (int i = 0; i < presets_->count(); ++i) {
    const QVariant spec = presets_->itemData(i, kSpecificationRole);
    const QVariant level = presets_->itemData(i, kLevelRole);
    const bool isTyped = presets_->itemData(i, kTypedRole).isValid();
    if (chosen_) {
      if (spec.isValid() && spec.toULongLong() == *chosen_) index = i;
    } else if (level.isValid() && !spec.isValid() && level.toDouble() == lufs && index < 0) {
      index = i;
    } else if (isTyped && index < 0) {
      index = i;
    }
  }
  const QSignalBlocker quiet(presets_);
  presets_->setCurrentIndex(index);
  fitWidth();
}

void TargetChooser::fitWidth() {
  if (presetsWidth_ <= 0) return;  // not yet measured
  const int chosenWidth = presets_->fontMetrics().horizontalAdvance(presets_->currentText());
  presets_->setMinimumWidth(std::max(presetsWidth_, chosenWidth + frameWidth_));
}

void TargetChooser::restoreChoice() {
  std::vector<verdict::Specification> specifications;
  std::string error;
  if (verdict::readBundledSpecifications(specifications, error)) {
    setSpecifications(std::move(specifications));
  } else {
    setToolTip(QStringLiteral("No specification to choose: ") + QString::fromStdString(error));
  }
  setValue(settings::loadTarget());
  if (const std::string id = settings::loadSpecification(); !id.empty()) setSpecification(id);
  connect(this, &TargetChooser::valueChanged, this, &settings::saveTarget);
  connect(this, &TargetChooser::specificationChanged, this, [this] {
    const verdict::Specification* chosen = specification();
    settings::saveSpecification(chosen != nullptr ? chosen->id : std::string());
  });
}

}  // namespace history
