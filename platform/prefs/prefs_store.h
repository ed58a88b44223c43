#pragma once
// The device's key-value preferences: 32-bit integers and strings by key, kept in one JSON file
// ({"key": 5, "other": "text"}). Writes land in memory at once; Save() writes the file
// atomically (temporary file, fsync, rename), and the destructor saves anything left unsaved.
// A file that cannot be read is moved aside to "<file>.corrupt", reported once, and the store
// starts empty. Safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace ringshot::platform {

class PrefsStore {
 public:
  // A store kept only in memory (never written anywhere).
  PrefsStore() = default;
  explicit PrefsStore(std::filesystem::path file);
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  bool HasKey(const std::string& key) const;
  // The stored integer, or `fallback` when the key is absent or holds a string.
  std::int32_t GetInt(const std::string& key, std::int32_t fallback = 0) const;
  // The stored string, or `fallback` when the key is absent or holds an integer.
  std::string GetString(const std::string& key, const std::string& fallback = {}) const;
  void SetInt(const std::string& key, std::int32_t value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Writes everything to the file now. False (and logged) when the file cannot be written; the
  // values stay in memory and the next save tries again.
  bool Save();
  // Saves only when something changed since the last save.
  bool Flush();

  const std::filesystem::path& File() const { return m_file; }

 private:
  using Entry = std::variant<std::int32_t, std::string>;
  void Load();
  bool SaveLocked();

  mutable std::mutex m_mutex;
  std::filesystem::path m_file;
  std::map<std::string, Entry> m_entries;
  bool m_dirty = false;
};

}  // namespace ringshot::platform
