#pragma once
// Where the local identity provider keeps its signing key, its accounts (with their password
// hashes) and the links they shared: a SQLite file (the game's, or a SQLite world's), or the
// PostgreSQL database of a shared world, so instances on several machines see one set of
// accounts. Every call is safe from any thread; failures come back with the store's words.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::backend {

// A link an account shared, as it is kept.
struct SharedLink {
  std::string contentUrl;
  std::string contentTitle;
  std::string contentDescription;
  std::string pictureUrl;
};

class IdentityStore {
 public:
  struct Account {
    std::string userId;
    std::string name;     // as first spelled
    std::string nameKey;  // the name as compared (letters without case)
    std::string hash;  // the password's Argon2id hash; empty for an account from before passwords
  };
  enum class Found { Yes, No, Failed };

  virtual ~IdentityStore() = default;
  virtual bool Ok() const = 0;
  virtual const std::string& OpenError() const = 0;

  // The installation's signing key: the one kept, or `candidate` when none was kept yet (two
  // starting at once keep the first). Empty, with *error, when it cannot be read or kept.
  virtual std::string Key(const std::string& candidate, std::string* error) = 0;
  virtual Found FindByNameKey(const std::string& nameKey, Account* account, std::string* error) = 0;
  virtual std::optional<std::string> NameOf(const std::string& userId) = 0;
  // True when made; false when the user id or the name key is taken; nothing on a failure.
  virtual std::optional<bool> Insert(const Account& account, std::int64_t createdAt,
                                     std::string* error) = 0;
  // Sets the hash of an account that has none; false when it has one by now.
  virtual std::optional<bool> SetFirstHash(const std::string& userId, const std::string& hash,
                                           std::string* error) = 0;
  virtual std::vector<std::string> Names() = 0;  // in name-key order
  // The share's number, or nothing with *error.
  virtual std::optional<std::int64_t> AddShare(const std::string& userId, const SharedLink& link,
                                               std::int64_t sharedAt, std::string* error) = 0;
};

// The tables in the SQLite file at `path` (made if missing; kept readable by its owner only).
std::unique_ptr<IdentityStore> MakeSqliteIdentityStore(const std::string& path);

}  // namespace ringshot::backend
