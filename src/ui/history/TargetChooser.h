// The target level: a list of the usual delivery targets and a box for a typed value. UI
// thread only.
#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QWidget>

namespace history {

class TargetChooser : public QWidget {
  Q_OBJECT

 public:
  // The typed value's limits, LUFS.
  static constexpr double kLowest = -60.0;
  static constexpr double kHighest = 0.0;

  explicit TargetChooser(QWidget* parent = nullptr);

  double value() const;  // LUFS
  // Shows lufs (clamped to the limits) in the box and picks its preset, or "Typed value"
  // when no preset has it. Emits valueChanged when the value changes.
  void setValue(double lufs);

  QComboBox* presets() const { return presets_; }
  QDoubleSpinBox* typed() const { return typed_; }

 signals:
  void valueChanged(double lufs);

 private:
  void presetChosen(int index);
  void typedValueChanged(double lufs);
  void selectPresetOf(double lufs);

  QComboBox* presets_;
  QDoubleSpinBox* typed_;
};

}  // namespace history
