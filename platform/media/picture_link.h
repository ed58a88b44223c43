#pragma once
// What every picture downloader does alike, whatever fetches its web links: which links it
// takes, a file link read from disk, the bytes decoded and the error texts.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/media/picture_download.h"
#include "platform/png_image.h"

namespace ringshot::platform {

enum class PictureLink { File, Web, Other };

inline PictureLink KindOfPictureLink(const std::string& url) {
  if (url.rfind("file://", 0) == 0) return PictureLink::File;
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return PictureLink::Web;
  return PictureLink::Other;
}

// The picture in `bytes`, or why they are none (named by the link they came from).
inline DownloadedPicture PictureFromBytes(const std::string& url, std::string_view bytes) {
  DownloadedPicture out;
  std::string why;
  if (auto image = DecodePicture(bytes, &why)) {
    out.ok = true;
    out.image = std::move(*image);
  } else {
    out.error = url + ": " + why;
  }
  return out;
}

inline DownloadedPicture FailedPicture(std::string error) {
  DownloadedPicture out;
  out.error = std::move(error);
  return out;
}

// A file:// link's picture.
inline DownloadedPicture ReadPictureFile(const std::string& url) {
  std::ifstream in(url.substr(7), std::ios::binary);
  if (!in) return FailedPicture("cannot open " + url);
  std::ostringstream text;
  text << in.rdbuf();
  return PictureFromBytes(url, text.str());
}

inline DownloadedPicture NotAPictureLink(const std::string& url) {
  return FailedPicture("cannot download " + url + ": not an http, https or file link");
}

}  // namespace ringshot::platform
