// The target level or a delivery specification: a list of the usual delivery targets, the delivery
// specifications and playback platforms of the specifications file, and a box for a typed
// value. Choosing a delivery specification sets its target level (a delivery document's target, the
// middle of its range, or a platform's reference level) in the box; typing a value, or
// choosing a preset, leaves the delivery specification. UI thread only.
#pragma once

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "audio/verdict/Specification.h"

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
  // when no preset has it; leaves any specification. Emits specificationChanged when a
  // specification is left, then valueChanged when the value changes.
  void setValue(double lufs);

  // The specifications offered after the presets, in their order (the chosen one is left).
  void setSpecifications(std::vector<verdict::Specification> specifications);
  // The chosen delivery specification; null when a preset or a typed value is chosen.
  const verdict::Specification* specification() const;
  // Chooses the delivery specification of id as the list does; false (nothing changed) when no
  // specification has it.
  bool setSpecification(const std::string& id);

  // Offers the bundled specifications (the tool tip says why when they cannot be read) and
  // chooses again the target and the delivery specification chosen last, here or in another window
  // (HistorySettings.h); each choice from then on is remembered there.
  void restoreChoice();

  // The target level of a delivery specification (LUFS): the target of its integrated limit, or the
  // middle of its bounds, or its one bound; a platform's reference level; empty when it
  // names none.
  static std::optional<double> targetOf(const verdict::Specification& specification);

  QComboBox* presets() const { return presets_; }
  QDoubleSpinBox* typed() const { return typed_; }

 signals:
  void valueChanged(double lufs);
  void specificationChanged();

 private:
  void rebuildList();
  void entryChosen(int index);
  void chooseSpecification(std::size_t index);
  void typedValueChanged(double lufs);
  // Shows the chosen delivery specification, else the preset of lufs, else "Typed value".
  void showChoice(double lufs);
  // The list as wide as its presets need, or as the chosen entry's longer name.
  void fitWidth();

  QComboBox* presets_;
  QDoubleSpinBox* typed_;
  std::vector<verdict::Specification> specifications_;
  std::optional<std::size_t> chosen_;  // into specifications_
  int presetsWidth_ = 0;               // the list's width for the presets alone, logical pixels
  int frameWidth_ = 0;                 // what the list needs beside its text
};

}  // namespace history
