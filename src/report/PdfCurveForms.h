// A report's dense curves written as form XObjects of their own (PdfFormSwap.h) rather than by
// Qt's PDF engine, which writes each column's bar as a rectangle of its page's content and
// compresses that at zlib's default level: a one-minute file's two curves, some 900 bars and a
// quarter of the page's bytes, took more than a third of the page's processor time there.
// Here a bar is a few bytes, and a curve's content is compressed at the fastest level, where
// a stream of small numbers loses little. The page draws the curve where and as its bars would
// have been: in their colour, under the same clip, between the same marks. The writer's thread.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <string>
#include <string_view>
#include <vector>

#include "report/PdfFormSwap.h"

struct libdeflate_compressor;

namespace report {

// The document's bytes on their way to the file, where an image object Qt's writer writes can
// be replaced.
class SwappableOutput {
 public:
  virtual ~SwappableOutput() = default;
  // What the writer writes from now on is held back, until swapHeldImage.
  virtual void holdBack() = 0;
  // Passes on what was held, its one image object replaced by a form XObject of frame and
  // deflated content under the same number; false (what was held passed on as it was) when
  // it did not hold one image object alone.
  virtual bool swapHeldImage(const FormFrame& frame, std::string_view deflated) = 0;
};

class PdfCurveForms {
 public:
  // output outlives this.
  explicit PdfCurveForms(SwappableOutput& output) : output_(output) {}

  // Draws bars (in the painter's units, filled in colour) as a placeholder image whose object
  // output turns into their form (history::GraphParts::drawBars).
  bool drawBars(QPainter& painter, const std::vector<QRectF>& bars, const QColor& colour);
  // A curve's placeholder was left as an image: the document does not show it.
  bool failed() const { return failed_; }

 private:
  // Content streams compressed at the fastest level, in zlib's format (/FlateDecode), by
  // libdeflate: twice zlib's speed there, and a tenth smaller.
  class Deflater {
   public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // Empty when it cannot be compressed.
    std::string deflated(const std::string& content);

   private:
    libdeflate_compressor* compressor_;  // null when none could be made
  };

  SwappableOutput& output_;
  Deflater deflater_;
  bool failed_ = false;
};

}  // namespace report
