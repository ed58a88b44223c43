#pragma once
// The auth service's store seam. The rules (backend/core_auth_engine.*) are written once over it;
// a store form (backend/sqlite/, server/pg/) only keeps rows: users with their profiles, the
// links of sign-in methods to users, and which user this installation has signed in. It never
// checks a request or words an answer.
//
// A primitive that fails throws; the core words the failure with the store's Explain().
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ringshot::backend {

// A user's row as stored.
struct StoredAuthUser {
  std::string displayName;
  std::string photoUrl;
};

// One transaction of the auth store. Dropped without Commit(), it is rolled back.
class AuthStoreTransaction {
 public:
  virtual ~AuthStoreTransaction() = default;

  virtual std::optional<StoredAuthUser> User(const std::string& userId) = 0;
  // The user's linked providers, in name order.
  virtual std::vector<std::string> Providers(const std::string& userId) = 0;
  // False when the id is taken.
  virtual bool InsertUser(const std::string& userId, std::int64_t createdAt) = 0;
  // Sets the fields given; false when there is no such user.
  virtual bool UpdateProfile(const std::string& userId,
                             const std::optional<std::string>& displayName,
                             const std::optional<std::string>& photoUrl) = 0;
  // Serialises the links of one credential and of one user across connections (nothing to do
  // for a store whose write transactions already run one at a time). Credential first, then user.
  virtual void LockLink(const std::string& provider, const std::string& externalId,
                        const std::string& userId) = 0;
  // The user holding this credential, if any.
  virtual std::optional<std::string> LinkHolder(const std::string& provider,
                                                const std::string& externalId) = 0;
  virtual bool HasProvider(const std::string& userId, const std::string& provider) = 0;
  virtual void InsertLink(const std::string& provider, const std::string& externalId,
                          const std::string& userId) = 0;
  virtual void Commit() = 0;
};

class AuthStore {
 public:
  virtual ~AuthStore() = default;

  // Empty when the store opened; else why not, worded whole.
  virtual const std::string& OpenError() const = 0;
  // How a failure a primitive threw is shown after the core's prefix.
  virtual std::string Explain(const std::exception& error) const { return error.what(); }

  virtual std::unique_ptr<AuthStoreTransaction> Begin(bool write) = 0;
  virtual std::optional<std::string> SignedIn() = 0;
  // Nothing signs the installation out.
  virtual void SetSignedIn(const std::optional<std::string>& userId) = 0;
};

}  // namespace ringshot::backend
