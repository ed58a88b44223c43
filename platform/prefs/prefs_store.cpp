/*
 * Reads a JSON file into a map at construction, answers lookups from that map and writes it back
 * whole. Changes set a dirty mark, which lets Flush skip needless writes and which a successful
 * save clears. Calls that touch the map take the mutex, except Load, which runs inside the
 * constructor, and SaveLocked, whose callers already hold it.
 */
#include "platform/prefs/prefs_store.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/log.h"
#include "platform/atomic_file.h"

namespace ringshot::platform {
using engine::Log;

PrefsStore::PrefsStore(std::filesystem::path file) : m_file(std::move(file)) { Load(); }

// The result is dropped: if this last write fails it is logged, but the values go with the store.
PrefsStore::~PrefsStore() { Flush(); }

void PrefsStore::Load() {
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return;  // no file yet: a fresh install
  std::stringstream text;
  text << in.rdbuf();
  in.close();

  // Without exceptions, bad syntax yields a discarded value. Valid JSON that is not an object,
  // such as [1, 2], is handled the same way.
  auto json = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    auto aside = m_file;
    aside += ".corrupt";
    std::error_code ec;
    std::filesystem::rename(m_file, aside, ec);
    Log::Error("Preferences file " + m_file.string() + " could not be read; moved to " +
               aside.string() + (ec ? " (move failed: " + ec.message() + ")" : "") +
               " and starting with no preferences");
    return;
  }

  std::string dropped;
  for (const auto& [key, value] : json.items()) {
    // An integer past 64 signed bits is held unsigned; read as signed it would wrap into range.
    const bool fits =
        value.is_number_unsigned()
            ? value.get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : value.is_number_integer() &&
                  value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    // The range check makes the cast lossless: 2147483647 is kept, while 2147483648 is dropped, as
    // is 5.0, which parses as a float.
    if (fits) {
      m_entries.emplace(key, static_cast<std::int32_t>(value.get<std::int64_t>()));
    } else if (value.is_string()) {
      m_entries.emplace(key, value.get<std::string>());
    } else {
      // Loading leaves the store clean, so a dropped entry stays in the file until the next write,
      // which holds only the map.
      dropped += (dropped.empty() ? "" : ", ") + key;
    }
  }
  if (!dropped.empty()) {
    Log::Error("Preferences file " + m_file.string() + ": ignored entries that are neither a " +
               "32-bit integer nor a string: " + dropped);
  }
}

bool PrefsStore::HasKey(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  return m_entries.count(key) != 0;
}

std::int32_t PrefsStore::GetInt(const std::string& key, std::int32_t fallback) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return fallback;
  // The type must match; a stored string "7" is not converted and gives the fallback.
  if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
  return fallback;
}

std::string PrefsStore::GetString(const std::string& key, const std::string& fallback) const {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return fallback;
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return fallback;
}

void PrefsStore::SetInt(const std::string& key, std::int32_t value) {
  std::lock_guard lock(m_mutex);
  // Replaces value and type together, so a key that held a string may become an integer.
  m_entries.insert_or_assign(key, value);
  m_dirty = true;
}

void PrefsStore::SetString(const std::string& key, const std::string& value) {
  std::lock_guard lock(m_mutex);
  m_entries.insert_or_assign(key, value);
  m_dirty = true;
}

void PrefsStore::DeleteKey(const std::string& key) {
  std::lock_guard lock(m_mutex);
  if (m_entries.erase(key)) m_dirty = true;
}

void PrefsStore::DeleteAll() {
  std::lock_guard lock(m_mutex);
  // Must come before clear(), after which the map would look empty in every case.
  if (!m_entries.empty()) m_dirty = true;
  m_entries.clear();
}

bool PrefsStore::Save() {
  std::lock_guard lock(m_mutex);
  return SaveLocked();
}

bool PrefsStore::Flush() {
  std::lock_guard lock(m_mutex);
  return !m_dirty || SaveLocked();
}

bool PrefsStore::SaveLocked() {
  // A memory-only store has nothing to write, so saving just clears the mark and succeeds.
  if (m_file.empty()) {
    m_dirty = false;
    return true;
  }
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, entry] : m_entries) {
    if (const auto* i = std::get_if<std::int32_t>(&entry)) {
      json[key] = *i;
    } else {
      json[key] = std::get<std::string>(entry);
    }
  }
  // Invalid UTF-8 in a string is replaced, because dump would otherwise throw, and a throw on the
  // destructor's path would end the program.
  std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  std::string error;
  if (!WriteFileAtomically(m_file, text, 0600, &error)) {
    Log::Error("Preferences could not be saved to " + m_file.string() + ": " + error);
    return false;
  }
  // Reached only after a successful write; a failed one keeps the mark, so a later Flush tries
  // again.
  m_dirty = false;
  return true;
}

}  // namespace ringshot::platform
