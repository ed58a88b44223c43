#include "platform/media/picture_download.h"

#include <fstream>
#include <sstream>

#include "platform/png_image.h"

namespace ringshot::platform {

void FilePictureDownloader::Get(const std::string& url, std::function<void(DownloadedPicture)> done) {
  DownloadedPicture out;
  const std::string scheme = "file://";
  if (url.rfind(scheme, 0) != 0) {
    out.error = "cannot download " + url + ": only file:// links are served here";
  } else {
    std::ifstream in(url.substr(scheme.size()), std::ios::binary);
    if (!in) {
      out.error = "cannot open " + url;
    } else {
      std::ostringstream bytes;
      bytes << in.rdbuf();
      std::string error;
      if (auto image = DecodePicture(bytes.str(), &error)) {
        out.ok = true;
        out.image = std::move(*image);
      } else {
        out.error = url + ": " + error;
      }
    }
  }
  // Answered in a later step, like a download would be.
  m_main.Post([done = std::move(done), out = std::move(out)]() mutable {
    if (done) done(std::move(out));
  });
}

}  // namespace ringshot::platform
