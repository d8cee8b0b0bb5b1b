#include "audio/verdict/SpecificationParser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace verdict {

namespace {

using Json = nlohmann::json;

constexpr int kFormat = 1;

// The 1-based line and column of a byte offset in text (nlohmann counts the byte at which it
// stopped, from 1).
std::string lineAndColumn(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte > 0 ? byte - 1 : 0, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's words for a syntax error without its prefix and its own position.
std::string syntaxWords(const Json::parse_error& error) {
  const std::string_view what = error.what();
  const auto start = what.find("syntax error");
  return std::string(start == std::string_view::npos ? what : what.substr(start));
}

// The fields of one JSON object, read with errors that say where: "entry 2 (\"id\")" and the
// field's path within the entry.
class FieldReader {
 public:
  FieldReader(const Json& object, std::string where, std::string path = {})
      : object_(object), where_(std::move(where)), path_(std::move(path)) {}

  [[noreturn]] void fail(std::string_view key, std::string_view problem) const {
    throw SpecificationError(where_ + ": field \"" + path_ + std::string(key) +
                             "\": " + std::string(problem));
  }
  const Json* find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  std::string string(std::string_view key, bool required) const {
    const Json* value = find(key);
    if (value == nullptr) {
      if (required) fail(key, "missing");
      return {};
    }
    if (!value->is_string()) fail(key, "expected a string");
    return value->get<std::string>();
  }
  std::optional<double> number(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number()) fail(key, "expected a number");
    const double number = value->get<double>();
    if (!std::isfinite(number)) fail(key, "expected a finite number");
    return number;
  }
  std::optional<int> wholeNumber(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number_integer()) fail(key, "expected a whole number");
    // nlohmann keeps a number without a sign as unsigned, one with a minus as signed.
    const bool fits = value->is_number_unsigned()
                          ? value->get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                          : value->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                value->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) fail(key, "out of range");
    return static_cast<int>(value->get<std::int64_t>());
  }
  // Fails on a field not in known: a misspelt field must not be silently passed over.
  void onlyKnown(std::initializer_list<std::string_view> known) const {
    for (const auto& [key, value] : object_.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) fail(key, "unknown field");
    }
  }
  FieldReader child(std::string_view key, const Json& object) const {
    return {object, where_, path_ + std::string(key) + "."};
  }

 private:
  const Json& object_;
  std::string where_;
  std::string path_;
};

// One limit, from {"target", "tolerance"} or {"min", "max"}, and its length and source.
Limit readLimit(const FieldReader& fields, Quantity quantity) {
  fields.onlyKnown({"target", "tolerance", "min", "max", "min_duration_s", "source"});
  Limit limit;
  limit.quantity = quantity;
  limit.target = fields.number("target");
  const auto tolerance = fields.number("tolerance");
  limit.min = fields.number("min");
  limit.max = fields.number("max");
  if (tolerance) {
    if (!limit.target) fields.fail("tolerance", "needs a target");
    if (*tolerance < 0) fields.fail("tolerance", "must not be negative");
    if (limit.min || limit.max)
      fields.fail("tolerance", "give a target and tolerance, or min and max");
    limit.min = *limit.target - *tolerance;
    limit.max = *limit.target + *tolerance;
  } else if (!limit.min && !limit.max) {
    fields.fail("max", "a limit needs a target and tolerance, a min or a max");
  }
  if (limit.min && limit.max && *limit.min > *limit.max) fields.fail("min", "greater than max");
  limit.minDurationSeconds = fields.number("min_duration_s").value_or(0.0);
  if (limit.minDurationSeconds < 0) fields.fail("min_duration_s", "must not be negative");
  limit.source = fields.string("source", false);
  return limit;
}

std::vector<Limit> readLimits(const FieldReader& entry) {
  std::vector<Limit> limits;
  const Json* object = entry.find("limits");
  if (object == nullptr) return limits;
  if (!object->is_object()) entry.fail("limits", "expected an object");
  const FieldReader fields = entry.child("limits", *object);
  for (const auto& [key, value] : object->items()) {
    const auto quantity = quantityOfKey(key);
    if (!quantity) fields.fail(key, "not a quantity a limit can be set on");
    if (!value.is_object()) fields.fail(key, "expected an object");
    limits.push_back(readLimit(fields.child(key, value), *quantity));
  }
  // The order of kAllQuantities, whatever the file's: every output lists checks alike.
  std::sort(limits.begin(), limits.end(),
            [](const Limit& a, const Limit& b) { return a.quantity < b.quantity; });
  return limits;
}

Playback readPlayback(const FieldReader& fields) {
  fields.onlyKnown({"reference_lufs", "rule", "peak_ceiling_dbtp", "source"});
  Playback playback;
  const auto reference = fields.number("reference_lufs");
  if (!reference) fields.fail("reference_lufs", "missing");
  playback.referenceLufs = *reference;
  const std::string rule = fields.string("rule", false);
  if (rule == "down-only") {
    playback.rule = PlaybackRule::DownOnly;
  } else if (rule == "up-and-down") {
    playback.rule = PlaybackRule::UpAndDown;
  } else if (!rule.empty()) {
    fields.fail("rule", "expected \"down-only\" or \"up-and-down\"");
  }
  playback.peakCeilingDbtp = fields.number("peak_ceiling_dbtp");
  playback.source = fields.string("source", false);
  return playback;
}

Kind readKind(const FieldReader& fields) {
  const std::string kind = fields.string("kind", false);
  if (kind.empty() || kind == "delivery") return Kind::Delivery;
  if (kind == "platform") return Kind::Platform;
  fields.fail("kind", "expected \"delivery\" or \"platform\"");
}

bool isIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

Specification readEntry(const Json& object, std::size_t index) {
  const std::string place = "entry " + std::to_string(index + 1);
  if (!object.is_object()) throw SpecificationError(place + ": expected an object");
  const std::string id = FieldReader(object, place).string("id", true);
  const FieldReader fields(object, place + " (\"" + id + "\")");
  if (id.empty() || !std::all_of(id.begin(), id.end(), isIdCharacter)) {
    fields.fail("id", "use lower-case letters, digits, '-', '.' and '_'");
  }
  fields.onlyKnown(
      {"id", "name", "kind", "document", "version", "year", "link", "note", "limits", "playback"});
  Specification specification;
  specification.id = id;
  specification.name = fields.string("name", true);
  specification.kind = readKind(fields);
  specification.document = fields.string("document", false);
  specification.version = fields.string("version", false);
  specification.year = fields.wholeNumber("year");
  specification.link = fields.string("link", false);
  specification.note = fields.string("note", false);
  specification.limits = readLimits(fields);
  const Json* playback = fields.find("playback");
  if (specification.kind == Kind::Platform) {
    if (playback == nullptr) fields.fail("playback", "missing: a platform needs its reference");
    if (!playback->is_object()) fields.fail("playback", "expected an object");
    specification.playback = readPlayback(fields.child("playback", *playback));
  } else if (playback != nullptr) {
    fields.fail("playback", "only for \"kind\": \"platform\"");
  }
  return specification;
}

Json parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    throw SpecificationError(lineAndColumn(text, error.byte) + ": " + syntaxWords(error));
  }
}

}  // namespace

std::vector<Specification> parseSpecifications(std::string_view text) {
  const Json document = parseJson(text);
  if (!document.is_object()) throw SpecificationError("expected a JSON object at the top");
  const FieldReader top(document, "the file");
  top.onlyKnown({"format", "about", "specifications"});
  if (const auto format = top.wholeNumber("format"); format && *format != kFormat) {
    top.fail("format", "this program reads format " + std::to_string(kFormat));
  }
  top.string("about", false);
  const Json* entries = top.find("specifications");
  if (entries == nullptr) top.fail("specifications", "missing");
  if (!entries->is_array()) top.fail("specifications", "expected an array");
  std::vector<Specification> specifications;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Specification specification = readEntry((*entries)[i], i);
    if (!ids.insert(specification.id).second) {
      throw SpecificationError("entry " + std::to_string(i + 1) + " (\"" + specification.id +
                               "\"): field \"id\": the same id as an earlier entry");
    }
    specifications.push_back(std::move(specification));
  }
  return specifications;
}

std::vector<Specification> withOverrides(std::vector<Specification> base,
                                         const std::vector<Specification>& overrides) {
  for (const Specification& replacement : overrides) {
    const auto same = std::find_if(base.begin(), base.end(),
                                   [&](const Specification& s) { return s.id == replacement.id; });
    if (same == base.end()) {
      base.push_back(replacement);
    } else {
      *same = replacement;
    }
  }
  return base;
}

const Specification* findSpecification(const std::vector<Specification>& specifications,
                                       std::string_view id) {
  for (const Specification& specification : specifications) {
    if (specification.id == id) return &specification;
  }
  return nullptr;
}

}  // namespace verdict
