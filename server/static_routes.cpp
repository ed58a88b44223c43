// /v1/static/*: account pictures made by the identity provider, and the operator's promo clips
// and icons; / and /play: the game's web page, from a fixed list of names. File names are plain
// names checked character by character, so no request can reach outside the folders they are
// served from.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "backend/avatar_picture.h"
#include "backend/paths.h"
#include "server/router.h"

namespace ringshot::server {
namespace {

constexpr std::uintmax_t kMaxStaticFile = 64u << 20;

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string ContentType(const std::string& name) {
  auto ext = name.substr(name.find_last_of('.') == std::string::npos ? name.size()
                                                                     : name.find_last_of('.'));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".mkv") return "video/x-matroska";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".webm") return "video/webm";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".webmanifest") return "application/manifest+json";
  return "application/octet-stream";
}

// A whole number 1..max from a query value.
std::optional<int> Side(const std::string& text, int max) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > max) return std::nullopt;
  return v;
}

std::optional<std::string> QueryValue(const std::string& query, const std::string& key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    start = end + 1;
  }
  return std::nullopt;
}

struct FoundFile {
  std::string bytes;
  std::string etag;
  bool gzipped = false;
};

// A page file, or its gzipped copy when the browser takes gzip and the copy is as new as the
// file. The tag names the size and time of what is sent, so a new build is a new tag.
std::optional<FoundFile> PageFile(const std::filesystem::path& file, bool gzip) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  std::filesystem::path chosen = file;
  FoundFile out;
  if (gzip) {
    auto packed = file;
    packed += ".gz";
    std::error_code packedError;
    if (std::filesystem::is_regular_file(packed, packedError) &&
        std::filesystem::last_write_time(packed, packedError) >= time && !packedError) {
      chosen = packed;
      out.gzipped = true;
    }
  }
  const auto size = std::filesystem::file_size(chosen, ec);
  const auto stamp = std::filesystem::last_write_time(chosen, ec);
  if (ec || size > kMaxStaticFile) return std::nullopt;
  std::ifstream in(chosen, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return std::nullopt;
  out.bytes = bytes.str();
  std::ostringstream tag;
  tag << '"' << std::hex << size << '-' << stamp.time_since_epoch().count()
      << (out.gzipped ? "-gz" : "") << '"';
  out.etag = tag.str();
  return out;
}

// If-None-Match: "*", or a list of tags (weak ones compare as strong for a GET).
bool EtagMatches(const std::string& header, const std::string& etag) {
  if (header.empty()) return false;
  if (header == "*") return true;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(start, end - start);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.rfind("W/", 0) == 0) item.erase(0, 2);
    if (item == etag) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void Router::AddStaticRoutes() {
  const std::string avatars = backend::paths::kAvatarPictures;
  AddPrefix(avatars, "GET", [this, avatars](const HttpRequest& r, Reply& reply) {
    auto userId = PercentDecode(r.path.substr(avatars.size()));
    if (!userId || userId->empty())
      return reply(Refusal(400, "The picture's user id is not a valid address."));
    const int max = services::AvatarPicture::kMaxSide;
    auto width = Side(QueryValue(r.query, "width").value_or(""), max);
    auto height = Side(QueryValue(r.query, "height").value_or(""), max);
    if (!width || !height) {
      return reply(Refusal(400, "width and height must be whole numbers from 1 to " +
                                    std::to_string(max) + "."));
    }
    auto png = m_world.identity->PicturePng(*userId, *width, *height);
    if (!png) return reply(Refusal(404, "There is no account with this id."));
    HttpResponse answer;
    answer.contentType = "image/png";
    answer.body = std::move(*png);
    reply(std::move(answer));
  });

  for (const std::string folder : {"promo", "icons"}) {
    const std::string prefix = "/v1/static/" + folder + "/";
    AddPrefix(prefix, "GET", [this, prefix, folder](const HttpRequest& r, Reply& reply) {
      const std::string name = r.path.substr(prefix.size());
      if (!PlainName(name)) return reply(Refusal(404, "There is no such file."));
      for (const auto& root : m_settings.staticRoots) {
        std::error_code ec;
        auto file = root / folder / name;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        if (std::filesystem::file_size(file, ec) > kMaxStaticFile) break;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) break;
        HttpResponse answer;
        answer.contentType = ContentType(name);
        answer.body = bytes.str();
        return reply(std::move(answer));
      }
      reply(Refusal(404, "There is no such file."));
    });
  }

  // The game's page for browsers: a fixed set of files from the web build. The page runs threads,
  // which browsers allow only in a cross-origin isolated page. The build keeps a gzipped copy of
  // each text and wasm file beside it (NAME.gz), sent to browsers that take gzip.
  const std::vector<std::pair<std::string, std::string>> page = {
      {"/", "index.html"},
      {"/play", "index.html"},
      {"/index.html", "index.html"},
      {"/ringshot_draw.js", "ringshot_draw.js"},
      {"/ringshot_audio.js", "ringshot_audio.js"},
      {"/ringshot_video.js", "ringshot_video.js"},
      {"/ringshot_page.js", "ringshot_page.js"},
      {"/ringshot.js", "ringshot.js"},
      {"/ringshot.worker.js", "ringshot.worker.js"},
      {"/ringshot.wasm", "ringshot.wasm"},
      {"/ringshot.data", "ringshot.data"},
      {"/service-worker.js", "service-worker.js"},
      {"/manifest.webmanifest", "manifest.webmanifest"},
      {"/icon-192.png", "icon-192.png"},
      {"/icon-512.png", "icon-512.png"},
  };
  for (const auto& [path, name] : page) {
    Add(path, "GET", [this, name](const HttpRequest& r, Reply& reply) {
      const auto file = m_settings.webRoot / name;
      auto found =
          PageFile(m_settings.webRoot.empty() ? std::filesystem::path() : file, r.acceptsGzip);
      if (!found)
        return reply(Refusal(404, "The game's web build is not here; build it with `make web`."));
      HttpResponse answer;
      answer.contentType = ContentType(name);
      // The names stay the same from build to build: browsers ask again every time, and a file
      // they already hold costs a 304 only.
      answer.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                        {"Cross-Origin-Embedder-Policy", "require-corp"},
                        {"Cross-Origin-Resource-Policy", "same-origin"},
                        {"Cache-Control", "no-cache"},
                        {"Vary", "Accept-Encoding"},
                        {"ETag", found->etag}};
      if (found->gzipped) answer.headers.emplace_back("Content-Encoding", "gzip");
      if (EtagMatches(r.ifNoneMatch, found->etag)) {
        answer.status = 304;
        return reply(std::move(answer));
      }
      answer.body = std::move(found->bytes);
      reply(std::move(answer));
    });
  }
}

}  // namespace ringshot::server
