#include "ui/history/TargetChooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <cmath>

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

}  // namespace

TargetChooser::TargetChooser(QWidget* parent)
    : QWidget(parent), presets_(new QComboBox(this)), typed_(new QDoubleSpinBox(this)) {
  presets_->setObjectName(QStringLiteral("TargetPresets"));
  typed_->setObjectName(QStringLiteral("TargetValue"));
  for (const Preset& preset : kPresets) {
    presets_->addItem(QString::fromUtf8(preset.name), preset.lufs);
  }
  presets_->addItem(QStringLiteral("Typed value"));
  typed_->setRange(kLowest, kHighest);
  typed_->setDecimals(1);
  typed_->setSingleStep(0.5);
  typed_->setSuffix(QStringLiteral(" LUFS"));
  // The value counts once typed and confirmed (Enter, or leaving the box), not at each key.
  typed_->setKeyboardTracking(false);
  typed_->setValue(kPresets[0].lufs);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Target:"), this);
  caption->setBuddy(presets_);
  layout->addWidget(caption);
  layout->addWidget(presets_);
  layout->addWidget(typed_);

  connect(presets_, &QComboBox::activated, this, &TargetChooser::presetChosen);
  connect(typed_, &QDoubleSpinBox::valueChanged, this, &TargetChooser::typedValueChanged);
}

double TargetChooser::value() const { return typed_->value(); }

void TargetChooser::setValue(double lufs) {
  if (!std::isfinite(lufs)) return;
  typed_->setValue(lufs);  // emits through typedValueChanged when it changes
  selectPresetOf(typed_->value());
}

void TargetChooser::presetChosen(int index) {
  const QVariant lufs = presets_->itemData(index);
  if (!lufs.isValid()) {
    typed_->setFocus();
    typed_->selectAll();
    return;
  }
  typed_->setValue(lufs.toDouble());
}

void TargetChooser::typedValueChanged(double lufs) {
  selectPresetOf(lufs);
  emit valueChanged(lufs);
}

void TargetChooser::selectPresetOf(double lufs) {
  int index = presets_->count() - 1;  // "Typed value"
  for (int i = 0; i < presets_->count() - 1; ++i) {
    if (presets_->itemData(i).toDouble() == lufs) index = i;
  }
  const QSignalBlocker quiet(presets_);
  presets_->setCurrentIndex(index);
}

}  // namespace history
