#include "CarriedTags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "FfmpegTags.h"

namespace tags {

namespace {

// The picture types of ID3v2's APIC frame, which FLAC's PICTURE block and ASF share.
constexpr int kFrontCover = 3;
constexpr int kBackCover = 4;

// One picture, as every container here can hold it.
struct Picture {
  int type = kFrontCover;
  TagLib::String mimeType;
  TagLib::String description;
  TagLib::ByteVector data;
};

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The MIME type of an image told by its first bytes, for the containers that store none;
// else "image/", which ID3v2.4's APIC frame gives for an image of a type not told.
TagLib::String mimeTypeOf(const TagLib::ByteVector& data) {
  if (data.startsWith(TagLib::ByteVector("\x89PNG", 4))) return "image/png";
  if (data.startsWith(TagLib::ByteVector("\xff\xd8", 2))) return "image/jpeg";
  if (data.startsWith("GIF8")) return "image/gif";
  if (data.startsWith("BM")) return "image/bmp";
  return "image/";
}

void addId3Pictures(const TagLib::ID3v2::Tag* id3, std::vector<Picture>& pictures) {
  if (id3 == nullptr) return;
  for (TagLib::ID3v2::Frame* frame : id3->frameList("APIC")) {
    const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (apic == nullptr || apic->picture().isEmpty()) continue;
    pictures.push_back(
        {static_cast<int>(apic->type()), apic->mimeType(), apic->description(), apic->picture()});
  }
}

void addFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list,
                     std::vector<Picture>& pictures) {
  for (const TagLib::FLAC::Picture* picture : list) {
    if (picture->data().isEmpty()) continue;
    pictures.push_back({static_cast<int>(picture->type()), picture->mimeType(),
                        picture->description(), picture->data()});
  }
}

// APE's cover items hold a file name, a NUL byte and the image.
void addApePictures(const TagLib::APE::Tag* ape, std::vector<Picture>& pictures) {
  if (ape == nullptr) return;
  const TagLib::APE::ItemListMap& items = ape->itemListMap();
  for (const auto& [key, type] :
       {std::pair{"COVER ART (FRONT)", kFrontCover}, std::pair{"COVER ART (BACK)", kBackCover}}) {
    const auto item = items.find(key);
    if (item == items.end()) continue;
    const TagLib::ByteVector value = item->second.binaryData();
    const int nul = value.find('\0');
    if (nul < 0) continue;
    const TagLib::ByteVector data = value.mid(static_cast<unsigned>(nul) + 1);
    if (!data.isEmpty()) pictures.push_back({type, mimeTypeOf(data), "", data});
  }
}

// Every picture the source's tags hold, in their order.
std::vector<Picture> picturesOf(TagLib::File* file) {
  std::vector<Picture> pictures;
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    addFlacPictures(flac->pictureList(), pictures);
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    addFlacPictures(xiph->pictureList(), pictures);
  } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    addId3Pictures(mpeg->ID3v2Tag(false), pictures);
    if (pictures.empty()) addApePictures(mpeg->APETag(false), pictures);
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) addId3Pictures(wav->ID3v2Tag(), pictures);
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (aiff->hasID3v2Tag()) addId3Pictures(aiff->tag(), pictures);
  } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
    addId3Pictures(tta->ID3v2Tag(false), pictures);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (const TagLib::MP4::Tag* tag = mp4->tag(); tag != nullptr && tag->contains("covr")) {
      for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
        if (!art.data().isEmpty())
          pictures.push_back({kFrontCover, mimeTypeOf(art.data()), "", art.data()});
      }
    }
  } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
    addApePictures(wavpack->APETag(false), pictures);
  } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
    addApePictures(ape->APETag(false), pictures);
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (const TagLib::ASF::Tag* tag = asf->tag(); tag != nullptr && tag->contains("WM/Picture")) {
      for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (picture.isValid() && !picture.picture().isEmpty())
          pictures.push_back({static_cast<int>(picture.type()), picture.mimeType(),
                              picture.description(), picture.picture()});
      }
    }
  }
  return pictures;
}

// What the source's tags carry over.
struct Carried {
  TagLib::PropertyMap text;
  std::vector<Picture> pictures;
};

// The text FFmpeg reads, for a source in which TagLib finds no tag.
void addFfmpegText(const std::string& source, Carried& carried) {
  for (const auto& [name, value] : ffmpegTextTags(source)) {
    if (!sourceOnlyTag(name)) carried.text.insert(utf8(name), TagLib::StringList(utf8(value)));
  }
}

Carried carriedFrom(const std::string& source) {
  Carried carried;
  const TagLib::FileRef ref(source.c_str(), false);
  TagLib::File* file = ref.file();
  // TagLib takes a container it does not know (Matroska) for another, or for none, and finds
  // no tag in it.
  if (ref.isNull() || file == nullptr || !file->isValid()) {
    addFfmpegText(source, carried);
    return carried;
  }
  // TagLib names MP4's tool atom (the encoder that made the file) as ID3v2's encoded-by.
  const bool mp4 = dynamic_cast<TagLib::MP4::File*>(file) != nullptr;
  const TagLib::PropertyMap found = file->properties();
  for (const auto& [key, values] : found) {
    const std::string name = key.to8Bit(true);
    if (sourceOnlyTag(name) || values.isEmpty() || (mp4 && name == "ENCODEDBY")) continue;
    carried.text.insert(key, values);
  }
  carried.pictures = picturesOf(file);
  if (found.isEmpty() && found.unsupportedData().isEmpty() && carried.pictures.empty())
    addFfmpegText(source, carried);
  return carried;
}

std::unique_ptr<TagLib::FLAC::Picture> flacPicture(const Picture& picture) {
  auto block = std::make_unique<TagLib::FLAC::Picture>();
  block->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
  block->setMimeType(picture.mimeType);
  block->setDescription(picture.description);
  block->setData(picture.data);
  return block;
}

// Vorbis comments, in Ogg the pictures with them (METADATA_BLOCK_PICTURE).
void fillXiph(TagLib::Ogg::XiphComment& xiph, const Carried& carried, bool withPictures) {
  xiph.setProperties(carried.text);
  if (!withPictures) return;
  xiph.removeAllPictures();
  for (const Picture& picture : carried.pictures) xiph.addPicture(flacPicture(picture).release());
}

// ID3v2: text frames, TXXX for the rest, APIC frames.
void fillId3(TagLib::ID3v2::Tag& id3, const Carried& carried) {
  id3.setProperties(carried.text);
  id3.removeFrames("APIC");
  for (const Picture& picture : carried.pictures) {
    auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
    frame->setMimeType(picture.mimeType);
    frame->setDescription(picture.description);
    frame->setPicture(picture.data);
    id3.addFrame(frame.release());
  }
}

// MP4 atoms; covr holds JPEG, PNG, BMP and GIF images, without a type or a description.
void fillMp4(TagLib::MP4::Tag& mp4, const Carried& carried) {
  mp4.setProperties(carried.text);
  TagLib::MP4::CoverArtList covers;
  for (const Picture& picture : carried.pictures) {
    const TagLib::String mime = picture.mimeType;
    const auto format = mime == "image/png"    ? TagLib::MP4::CoverArt::PNG
                        : mime == "image/jpeg" ? TagLib::MP4::CoverArt::JPEG
                        : mime == "image/jpg"  ? TagLib::MP4::CoverArt::JPEG
                        : mime == "image/bmp"  ? TagLib::MP4::CoverArt::BMP
                        : mime == "image/gif"  ? TagLib::MP4::CoverArt::GIF
                                               : TagLib::MP4::CoverArt::Unknown;
    if (format != TagLib::MP4::CoverArt::Unknown) covers.append({format, picture.data});
  }
  if (!covers.isEmpty()) mp4.setItem("covr", TagLib::MP4::Item(covers));
}

// Opens the copy from stream as container, fills its tags and saves it; false when TagLib
// cannot read it as that or cannot save it.
bool writeInto(TagLib::IOStream& stream, Container container, const Carried& carried) {
  const auto factory = TagLib::ID3v2::FrameFactory::instance();
  switch (container) {
    case Container::Flac: {
      TagLib::FLAC::File file(&stream, factory, false);
      if (!file.isValid()) return false;
      fillXiph(*file.xiphComment(true), carried, false);
      file.removePictures();
      for (const Picture& picture : carried.pictures)
        file.addPicture(flacPicture(picture).release());
      return file.save();
    }
    case Container::Wav: {
      // An ID3v2 chunk alone: FFmpeg reads no ID3 chunk beside a LIST INFO chunk.
      TagLib::RIFF::WAV::File file(&stream, false);
      if (!file.isValid()) return false;
      fillId3(*file.ID3v2Tag(), carried);
      return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers,
                       TagLib::ID3v2::v4);
    }
    case Container::Mp3: {
      TagLib::MPEG::File file(&stream, factory, false);
      if (!file.isValid()) return false;
      fillId3(*file.ID3v2Tag(true), carried);
      return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate);
    }
    case Container::Mp4: {
      TagLib::MP4::File file(&stream, false);
      if (!file.isValid() || file.tag() == nullptr) return false;
      fillMp4(*file.tag(), carried);
      return file.save();
    }
    case Container::OggVorbis: {
      TagLib::Ogg::Vorbis::File file(&stream, false);
      if (!file.isValid()) return false;
      fillXiph(*file.tag(), carried, true);
      return file.save();
    }
    case Container::OggOpus: {
      TagLib::Ogg::Opus::File file(&stream, false);
      if (!file.isValid()) return false;
      fillXiph(*file.tag(), carried, true);
      return file.save();
    }
    case Container::OggFlac:
    case Container::Aiff: return false;
  }
  return false;
}

}  // namespace

bool sourceOnlyTag(std::string_view name) {
  std::string key = upper(name);
  if (key.rfind("COMMENT:", 0) == 0) key.erase(0, 8);
  for (const char* prefix : {"REPLAYGAIN_", "R128_", "MP3GAIN_"}) {
    if (key.rfind(prefix, 0) == 0) return true;
  }
  for (const char* whole : {"ITUNNORM", "ITUNSMPB", "ENCODER", "ENCODING"}) {
    if (key == whole) return true;
  }
  return false;
}

bool carryTags(const std::string& source, int copyFd, Container copy, std::string& error) {
  const Carried carried = carriedFrom(source);
  if (carried.text.isEmpty() && carried.pictures.empty()) return true;
  // TagLib's stream closes the descriptor it is given: a duplicate, so the copy's stays open.
  // Rewound first: TagLib 1.13 saves a WAV's new chunk nowhere (and says it did) through a
  // stream that begins elsewhere than at the start, where the writer of the audio left it.
  const int fd = ::dup(copyFd);
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    if (fd >= 0) ::close(fd);
    error = "cannot open the copy again to give it the source's tags";
    return false;
  }
  TagLib::FileStream stream(fd, false);
  if (!stream.isOpen()) ::close(fd);
  if (!stream.isOpen() || stream.readOnly()) {
    error = "cannot open the copy again to give it the source's tags";
    return false;
  }
  if (!writeInto(stream, copy, carried)) {
    error = std::string("TagLib could not write the source's tags into the ") +
            containerName(copy) + " copy";
    return false;
  }
  return true;
}

}  // namespace tags
