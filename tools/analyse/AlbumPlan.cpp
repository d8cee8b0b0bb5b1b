#include "AlbumPlan.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace analyse {

namespace {

// The first value of key in the file's tags, as UTF-8; empty when it has none.
std::string firstValue(const TagLib::PropertyMap& properties, const char* key) {
  const auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return {};
  return found->second.front().to8Bit(true);
}

std::optional<AlbumName> albumTagsOf(const std::string& path) {
  // Read only: TagLib opens the file for reading and writes nothing without save().
  const TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || file.file() == nullptr) return std::nullopt;
  const TagLib::PropertyMap properties = file.file()->properties();
  AlbumName name;
  name.album = firstValue(properties, "ALBUM");
  if (name.album.empty()) return std::nullopt;
  name.albumArtist = firstValue(properties, "ALBUMARTIST");
  if (name.albumArtist.empty()) name.albumArtist = firstValue(properties, "ARTIST");
  return name;
}

std::string folderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).lexically_normal().parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

bool AlbumPlan::endsAlbum(std::size_t index) const {
  if (!albumOf[index]) return false;
  return index + 1 == albumOf.size() || albumOf[index + 1] != albumOf[index];
}

std::optional<AlbumName> albumNameOf(const Input& input, AlbumGrouping by) {
  if (!input.failure.empty() || by == AlbumGrouping::None) return std::nullopt;
  if (by == AlbumGrouping::Tag) return albumTagsOf(input.path);
  return AlbumName{folderOf(input.path), {}};
}

AlbumPlan planAlbums(std::vector<Input>& inputs, AlbumGrouping by,
                     const std::function<bool(const Input&)>& isDone,
                     std::vector<std::string>* foldersWithDone) {
  // Each album's inputs, albums in the order of their first track; an input in no album is a
  // group of its own.
  std::map<AlbumName, std::size_t> groupOfAlbum;
  std::vector<std::optional<AlbumName>> nameOfGroup;
  std::vector<std::vector<Input>> groups;
  for (Input& input : inputs) {
    auto name = albumNameOf(input, by);
    if (name) {
      const auto [found, added] = groupOfAlbum.try_emplace(*name, groups.size());
      if (!added) {
        groups[found->second].push_back(std::move(input));
        continue;
      }
    }
    groups.emplace_back().push_back(std::move(input));
    nameOfGroup.push_back(std::move(name));
  }

  AlbumPlan plan;
  inputs.clear();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const bool allDone = isDone && std::all_of(groups[g].begin(), groups[g].end(), isDone);
    if (allDone) {
      for (const Input& input : groups[g]) {
        if (foldersWithDone != nullptr && !input.walkedFrom.empty()) {
          foldersWithDone->push_back(input.walkedFrom);
        }
      }
      continue;
    }
    std::optional<std::size_t> album;
    if (nameOfGroup[g]) {
      album = plan.albums.size();
      plan.albums.push_back(*nameOfGroup[g]);
    }
    for (Input& input : groups[g]) {
      inputs.push_back(std::move(input));
      plan.albumOf.push_back(album);
    }
  }
  return plan;
}

}  // namespace analyse
