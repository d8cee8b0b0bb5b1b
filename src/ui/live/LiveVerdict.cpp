/*
 * Turns a verdict into one line of text. Platform verdicts and verdicts without checks get their
 * wording from the verdict functions; any other becomes the specification's name, the overall
 * state and the text of its checks in order.
 */
#include "ui/live/LiveVerdict.h"

#include "audio/LoudnessFormat.h"
#include "audio/verdict/VerdictText.h"

namespace live {

namespace {

std::string oneDecimal(double value, std::string_view separator) {
  return loudness::formatOneDecimal(static_cast<float>(value), separator);
}

// One check as it stands: its running value, with the bound it breaks when it fails, or why
// it cannot be made yet.
std::string checkText(const verdict::Check& check, std::string_view separator) {
  using verdict::Unmeasurable;
  // pass has three outcomes: true, false and undecided. Comparing with each value in turn lets the
  // undecided case fall through to the reasons below.
  if (check.pass == false) return verdict::failedCheckText(check, separator);
  const std::string words(verdict::wordsOf(check.quantity));
  if (check.pass == true) {
    return words + " " + oneDecimal(check.measured, separator) + " " +
           std::string(verdict::unitOf(check.quantity));
  }
  if (check.unmeasurable == Unmeasurable::TooShort) {
    return words + " (counts from " + oneDecimal(check.minDurationSeconds, separator) + " s)";
  }
  return words + " (no value yet)";
}

std::string stateText(const verdict::Verdict& verdict) {
  if (verdict.pass == true) return "within its limits";
  if (verdict.pass == false) return "FAIL";
  return "not measurable yet";
}

}  // namespace

std::string liveVerdictLine(const verdict::Verdict& verdict, std::string_view decimalSeparator) {
  if (verdict.kind == verdict::Kind::Platform) {
    return verdict.specName + " so far: " + verdict::verdictText(verdict, decimalSeparator);
  }
  if (verdict.checks.empty()) return verdict::verdictLine(verdict, decimalSeparator);
  std::string checks;
  for (const verdict::Check& check : verdict.checks) {
    // The comma goes in front of each check but the first, so one check stands alone and two read
    // "a, b".
    checks += (checks.empty() ? "" : ", ") + checkText(check, decimalSeparator);
  }
  return verdict.specName + " so far: " + stateText(verdict) + ": " + checks;
}

}  // namespace live
