// Picture downloads on the desktop form against a real local HTTP server: a picture arrives
// decoded through the main-thread queue, an HTTP error and a server that never answers come back
// as errors, the last one after the time-out.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/main_thread_queue.h"
#include "platform/media/picture_download.h"
#include "platform/share_dir.h"
#include "tests/support/silent_server.h"

namespace ringshot::platform {
namespace {

// Fetches pictures through FilePictureDownloader while a server thread answers from a map of paths
// to bytes. The test thread must keep running the main-thread queue for an answer to arrive, which
// Await does. The shipped icon serves as the known good picture, and an unreadable file would give
// an empty string, which the test rejects before starting the server.
std::string ShippedIcon() {
  std::ifstream in(ShareDir::Locate() / "promo" / "orbit-dash.png", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A small real HTTP server on the loopback: one answer per connection, then it closes.
class TinyHttpServer {
 public:
  explicit TinyHttpServer(std::map<std::string, std::string> files) : m_files(std::move(files)) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the system picks a free one and tests running side by side do
    // not collide; getsockname then reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_socket, 8);
    socklen_t len = sizeof addr;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Started last, once the socket is listening and the port is known, so a client can connect as
    // soon as the constructor returns.
    m_thread = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    // The order matters: the flag is set first, then shutdown wakes a thread blocked in accept,
    // which close alone need not do, and only then can join return.
    m_stop = true;
    ::shutdown(m_socket, SHUT_RDWR);
    ::close(m_socket);
    m_thread.join();
  }
  int port = 0;

 private:
  void Serve() {
    while (!m_stop) {
      int client = ::accept(m_socket, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[1024];
      // A request may arrive in pieces, so reading goes on to the blank line that ends the
      // headers.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // The path starts after "GET ": in "GET /icon.png HTTP/1.1" the next space is at 13, so 13 -
      // 4 gives the 9 characters of "/icon.png".
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto it = m_files.find(path);
      std::string body = it == m_files.end() ? "not found" : it->second;
      std::string head =
          std::string(it == m_files.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      std::string reply = head + body;
      ::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }
  std::map<std::string, std::string> m_files;
  int m_socket = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Runs the main-thread queue until the answer is there, bounded.
std::optional<DownloadedPicture> Await(engine::MainThreadQueue& queue, PictureDownloader& pictures,
                                       const std::string& url) {
  std::optional<DownloadedPicture> got;
  pictures.Get(url, [&](DownloadedPicture p) { got = std::move(p); });
  // At 5 ms a turn this gives up after about 10 seconds and returns an empty optional, which
  // callers must tell apart from an answer with ok false.
  for (int i = 0; i < 2000 && !got; ++i) {
    queue.RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

TEST(PictureDownload, OverHttpAndFromShippedFiles) {
  std::string icon = ShippedIcon();
  ASSERT_FALSE(icon.empty());
  // The junk entry is sent with status 200, so its failure has to come from decoding and not from
  // HTTP.
  TinyHttpServer server({{"/icon.png", icon}, {"/junk.png", "nope"}});
  ASSERT_GT(server.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port);

  // Declared before the downloader, so the queue is destroyed after it.
  engine::MainThreadQueue queue;
  FilePictureDownloader pictures(queue);
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {base + "/icon.png", true},
      {"file://" + (ShareDir::Locate() / "promo" / "pop-tower.png").string(), true},
      {"file:///nowhere/pop-tower.png", false},
      {base + "/missing.png", false},  // HTTP 404
      {base + "/junk.png", false},     // not a picture
      {"ftp://example.com/icon.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = Await(queue, pictures, c.url);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ok, c.ok) << got->error;
    if (c.ok) {
      EXPECT_EQ(got->image.width, 32);
      // Four bytes a pixel, 4096 in all; both shipped pictures must stay 32 by 32 for this to
      // hold.
      EXPECT_EQ(got->image.rgba.size(), 32u * 32u * 4u);
    } else {
      EXPECT_FALSE(got->error.empty());
    }
  }
}

TEST(PictureDownload, AServerThatNeverAnswersTimesOut) {
  ringshot::testing::SilentServer server;
  ASSERT_TRUE(server.Ok());
  engine::MainThreadQueue queue;
  // Half a second is far below the wait in Await, so the downloader's own time-out answers first.
  FilePictureDownloader pictures(queue, 0.5);
  auto got = Await(queue, pictures, server.Url("/icon.png"));
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  // The first letter is left out so that either capitalisation matches.
  EXPECT_NE(got->error.find("imed out"), std::string::npos) << got->error;
}

}  // namespace
}  // namespace ringshot::platform
