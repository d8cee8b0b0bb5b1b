// A batch report's dense curves as form XObjects of their own (report/PdfCurveForms.h): this
// build's PDF writer lays its placeholder images out as the swap expects, each dense curve
// becomes a form where its image was, none of the placeholders is left, and every object
// of the document is still where its cross-reference table says. (The cli tests render the
// pages and check them with qpdf.)
#include <gtest/gtest.h>

#include <QBuffer>
#include <cmath>
#include <memory>

#include "report/PdfFormSwap.h"
#include "report/PdfReportStream.h"

namespace {

report::FileReport MinuteOfHistory(const char* name) {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = name;
  feed->lengthSeconds = 60.0;
  feed->measuredSeconds = 60.0;
  feed->stepSeconds = 0.1;
  for (int i = 0; i < 600; ++i) {
    const float swell = -21.0f + 4.0f * static_cast<float>(std::sin(i / 20.0));
    feed->shortTerm.push_back(swell);
    feed->momentary.push_back(swell + static_cast<float>(i % 9) - 4.0f);
  }
  feed->integrated = -20.5f;
  report::FileReport file;
  file.fileName = name;
  file.durationSeconds = 60.0;
  file.history = feed;
  return file;
}

int Count(const QByteArray& bytes, const char* what) {
  int count = 0;
  for (qsizetype at = bytes.indexOf(what); at >= 0; at = bytes.indexOf(what, at + 1)) ++count;
  return count;
}

TEST(ReportCurveForms, EachDenseCurveIsAFormInItsPlaceholdersStead) {
  ASSERT_TRUE(report::PdfReportStream::canWriteCurvesAsForms());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    report::PdfReportStream stream(buffer, {QStringLiteral("2027-01-01"), QStringLiteral("0")});
    stream.add(MinuteOfHistory("one.wav"));
    QString error;
    ASSERT_TRUE(stream.finish(&error)) << qPrintable(error);
  }
  // The momentary and the short-term curve.
  EXPECT_EQ(Count(bytes, "/Subtype /Form"), 2);
  EXPECT_EQ(Count(bytes, "/Subtype /Image"), 0);
  EXPECT_TRUE(report::crossReferencesHold(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

TEST(ReportCurveForms, ABatchsFormsAreThereWithItsSummaryPutFirst) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    report::PdfReportStream stream(buffer, {QStringLiteral("2027-01-01"), QStringLiteral("0")});
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) stream.add(MinuteOfHistory(name));
    QString error;
    ASSERT_TRUE(stream.finish(&error)) << qPrintable(error);
  }
  EXPECT_EQ(Count(bytes, "/Subtype /Form"), 6);
  EXPECT_EQ(Count(bytes, "/Subtype /Image"), 0);
  EXPECT_TRUE(bytes.endsWith("%%EOF\n"));
  EXPECT_EQ(Count(bytes, "/PageLabels"), 1);  // the summary's update
}

}  // namespace
