// The device's preferences file as the game finds it on disk: any bytes load (or are moved aside
// as corrupt) without a crash, and what the store then saves loads back the same.
//
// Calls: ringshot::platform::PrefsStore(file), GetInt, GetString, SetInt, SetString, Save
// (platform/prefs/prefs_store.h).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/log.h"
#include "platform/prefs/prefs_store.h"

using ringshot::platform::PrefsStore;

namespace {
// A folder of this process's own, removed when the fuzzer exits.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ringshot-fuzz-prefs-" + std::to_string(getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
const std::filesystem::path& Dir() {
  static const Scratch scratch;
  return scratch.dir;
}

// Preference strings are UTF-8 (the file is JSON): the text stored is the key's bytes in hex.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ringshot::engine::Log::SetSink([](bool, std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = Dir() / "prefs.json";
  std::error_code ec;
  std::filesystem::remove(file.string() + ".corrupt", ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string firstKey(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 8));
  std::int32_t number;
  std::string text;
  {
    PrefsStore prefs(file);
    number = prefs.GetInt(firstKey, -7);
    text = prefs.GetString(firstKey, "none");
    prefs.SetInt("fuzz.int", static_cast<std::int32_t>(size));
    prefs.SetString("fuzz.text", Hex(firstKey));
    if (!prefs.Save()) std::abort();
  }
  PrefsStore again(file);
  if (again.GetInt("fuzz.int") != static_cast<std::int32_t>(size)) std::abort();
  if (again.GetString("fuzz.text") != Hex(firstKey)) std::abort();
  if (firstKey != "fuzz.int" && again.GetInt(firstKey, -7) != number) std::abort();
  if (firstKey != "fuzz.int" && again.GetString(firstKey, "none") != text) std::abort();
  return 0;
}
