#include "report/PdfPageOrder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "text/Utf16.h"

namespace report {

namespace {

// The whole number right after key in text (spaces between allowed); nullopt without one.
std::optional<std::size_t> numberAfter(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + key.size();
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() + start) return std::nullopt;
  return value;
}

std::string objectHead(std::size_t number) { return std::to_string(number) + " 0 obj\n<<\n"; }

// The text of object number's dictionary, between "<<\n" and "\n>>\nendobj", found at the
// start of a line of text; nullopt when it is not there.
std::optional<std::string_view> dictionaryOf(std::string_view text, std::size_t number) {
  const std::string head = "\n" + objectHead(number);
  const std::size_t at = text.rfind(head);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + head.size();
  const std::size_t end = text.find("\n>>\nendobj\n", start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

// The page tree's dictionary with its kids in their new order, the last `moved` first, in
// the same bytes otherwise; nullopt when it is not a plain list of `count` references.
std::optional<std::string> reorderedPageTree(std::string_view tree, int moved) {
  const std::size_t kids = tree.find("/Kids");
  const std::size_t open = tree.find('[', kids);
  const std::size_t close = tree.find(']', open);
  if (kids == std::string_view::npos || open == std::string_view::npos ||
      close == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> references;
  std::string_view list = tree.substr(open + 1, close - open - 1);
  while (!list.empty()) {
    const std::size_t end = list.find(" 0 R\n");
    if (list.front() != '\n' || end == std::string_view::npos) return std::nullopt;
    const std::string_view number = list.substr(1, end - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    references.push_back(list.substr(1, end + 3));  // "12 0 R"
    list.remove_prefix(end + 4);
    if (list == "\n") list = {};
  }
  const auto count = numberAfter(tree.substr(close), "/Count");
  if (!count || *count != references.size() ||
      references.size() <= static_cast<std::size_t>(moved)) {
    return std::nullopt;
  }
  std::rotate(references.begin(), references.end() - moved, references.end());
  std::string out(tree.substr(0, open + 1));
  for (const std::string_view reference : references) {
    out += '\n';
    out += reference;
  }
  out += '\n';
  out += tree.substr(close);
  return out;
}

// The information dictionary with its title (a literal string, as Qt writes one: its
// parentheses and backslashes escaped) replaced by title in UTF-16 as hexadecimal digits,
// the rest as it was; nullopt when it does not begin with a title.
std::optional<std::string> retitled(std::string_view information, std::string_view title) {
  constexpr std::string_view kTitle = "/Title (";
  if (!information.starts_with(kTitle)) return std::nullopt;
  std::size_t end = kTitle.size();
  while (end < information.size() && information[end] != ')') {
    end += information[end] == '\\' ? 2 : 1;
  }
  if (end >= information.size()) return std::nullopt;
  std::string out = "/Title <FEFF";
  for (const char16_t unit : text::utf8ToUtf16(title)) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(unit));
    out += digits;
  }
  out += '>';
  out += information.substr(end + 1);
  return out;
}

std::string crossReferenceEntry(std::size_t offset) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
  return entry;
}

}  // namespace

std::string pagesFirstUpdate(std::string_view head, std::string_view tail, std::size_t size,
                             int moved, std::string_view title) {
  if (moved <= 0 || tail.size() > size || !tail.ends_with("%%EOF\n")) return {};
  const std::size_t trailerAt = tail.rfind("\ntrailer\n<<\n");
  const std::size_t startAt = tail.rfind("\nstartxref\n");
  if (trailerAt == std::string_view::npos || startAt == std::string_view::npos ||
      startAt < trailerAt) {
    return {};
  }
  const std::string_view trailer = tail.substr(trailerAt, startAt - trailerAt);
  const auto objects = numberAfter(trailer, "/Size");
  const auto root = numberAfter(trailer, "/Root");
  const auto info = numberAfter(trailer, "/Info");
  const auto previous = numberAfter(tail.substr(startAt), "startxref\n");
  if (!objects || !root || !previous || trailer.find("/Prev") != std::string_view::npos) return {};

  // The catalog: only the page tree and what a plain document holds, no labels of its own.
  const auto catalog = dictionaryOf(head, *root);
  if (!catalog || !catalog->starts_with("/Type /Catalog\n") ||
      catalog->find("/PageLabels") != std::string_view::npos) {
    return {};
  }
  const auto treeNumber = numberAfter(*catalog, "/Pages");
  if (!treeNumber ||
      catalog->find("/Pages " + std::to_string(*treeNumber) + " 0 R") == std::string_view::npos) {
    return {};
  }
  const auto tree = dictionaryOf(tail, *treeNumber);
  // The root of the page tree, its kids the pages themselves (their count is theirs).
  if (!tree || !tree->starts_with("/Type /Pages\n") ||
      tree->find("/Parent") != std::string_view::npos) {
    return {};
  }
  const auto reordered = reorderedPageTree(*tree, moved);
  if (!reordered) return {};

  // The changed objects, each where the update places it.
  std::vector<std::pair<std::size_t, std::string>> changed = {
      {*root, objectHead(*root) + std::string(*catalog) + "\n/PageLabels << /Nums [0 << /S /r >> " +
                  std::to_string(moved) + " << /S /D >>] >>\n>>\nendobj\n"},
      {*treeNumber, objectHead(*treeNumber) + *reordered + "\n>>\nendobj\n"}};
  if (!title.empty()) {
    const auto information = info ? dictionaryOf(head, *info) : std::nullopt;
    const auto withTitle = information ? retitled(*information, title) : std::nullopt;
    if (!withTitle) return {};
    changed.emplace_back(*info, objectHead(*info) + *withTitle + "\n>>\nendobj\n");
  }
  std::sort(changed.begin(), changed.end());
  std::string update;
  std::vector<std::size_t> offsets;
  for (const auto& [number, text] : changed) {
    offsets.push_back(size + update.size());
    update += text;
  }
  const std::size_t crossReferenceAt = size + update.size();
  update += "xref\n";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    update += std::to_string(changed[i].first) + " 1\n" + crossReferenceEntry(offsets[i]);
  }
  update += "trailer\n<<\n/Size " + std::to_string(*objects) + "\n";
  if (info) update += "/Info " + std::to_string(*info) + " 0 R\n";
  update += "/Root " + std::to_string(*root) + " 0 R\n/Prev " + std::to_string(*previous) +
            "\n>>\nstartxref\n" + std::to_string(crossReferenceAt) + "\n%%EOF\n";
  return update;
}

}  // namespace report
