// A label that shortens a caption too long for its box with "...", at the end or in the
// middle of a file path. It draws the caption itself through the desktop text-drawing
// stand-in, so the ellipsis looks as it does in the system's own controls.
#pragma once

#include <QString>
#include <cstdint>

#include "controls/Label.h"

class TEllipsLabel : public TLabel {
  Q_OBJECT
  Q_PROPERTY(TEllipsType EllipsType READ EllipsType WRITE setEllipsType)
  Q_PROPERTY(QString Version READ Version WRITE setVersion)
  Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE setShowAccelChar)
  Q_PROPERTY(TEllipsisPosition EllipsisPosition READ EllipsisPosition WRITE setEllipsisPosition)

 public:
  enum TEllipsType : std::uint8_t { etNone = 0, etEndEllips = 1, etPathEllips = 2 };
  Q_ENUM(TEllipsType)
  // The base label's own ellipsis setting; stored in forms but plays no part in drawing.
  enum TEllipsisPosition : std::uint8_t { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };
  Q_ENUM(TEllipsisPosition)

  explicit TEllipsLabel(QWidget* parent = nullptr);

  TEllipsType EllipsType() const { return FEllipsType; }
  // Redraws only when the value changes.
  void setEllipsType(TEllipsType value);

  // GetVersionNumber as four dotted decimal parts, most significant byte first.
  QString Version() const;
  // Accepted and ignored, so forms that store a version load.
  void setVersion(const QString&) {}

  // On (the default): "&" marks the next character as an accelerator, "&&" shows "&".
  bool ShowAccelChar() const { return FShowAccelChar; }
  void setShowAccelChar(bool value);

  TEllipsisPosition EllipsisPosition() const { return FEllipsisPosition; }
  void setEllipsisPosition(TEllipsisPosition value) { FEllipsisPosition = value; }

  // The text-drawing flags (platform::dt) that painting uses for the current settings,
  // after the right-to-left adjustment.
  unsigned DrawTextFlags() const;

 protected:
  virtual std::uint32_t GetVersionNumber() const { return 0x01000000; }
  void paintEvent(QPaintEvent* event) override;

 private:
  // Mirrors left/right alignment and adds right-to-left reading for a right-to-left label.
  unsigned DrawTextBiDiModeFlags(unsigned flags) const;

  TEllipsType FEllipsType = etNone;
  bool FShowAccelChar = true;
  TEllipsisPosition FEllipsisPosition = epNone;
};

using TEllipsType = TEllipsLabel::TEllipsType;
