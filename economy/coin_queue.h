#pragma once
// One client's coin changes, applied one at a time: each change reads the player's record,
// decides its write from what is stored, writes, and only then does the next change start. So
// two changes in flight never overwrite each other, and none is lost.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/document_store.h"

namespace ringshot {

// "TotalCoin" as stored: plain decimal text of a 32-bit integer. Nothing for any other text.
std::optional<std::int32_t> ParseCoins(const std::string& text);

class CoinQueue : public std::enable_shared_from_this<CoinQueue> {
 public:
  // What a change wants written, decided from the stored document; `refusal` non-empty means
  // nothing is written.
  struct Decision {
    std::string refusal;
    services::FieldMap fields;
    services::WriteMode mode = services::WriteMode::Update;
    static Decision Refuse(std::string why) {
      Decision d;
      d.refusal = std::move(why);
      return d;
    }
  };

  enum class Result { Written, Refused, ReadFailed, WriteFailed };
  struct Outcome {
    Result result = Result::Refused;
    std::string message;                // the refusal or the store's error text
    services::DocumentSnapshot stored;  // the document as read before the change
    services::FieldMap written;         // what was written (Written only)
  };

  struct Change {
    services::DocumentStore* store = nullptr;  // outlives every change given to it
    std::string documentId;                    // built by the caller at the moment of the call
    // Main thread: decide and done run in a later frame; otherwise on the store's worker.
    bool mainThread = false;
    std::function<Decision(const services::DocumentSnapshot&)> decide;
    std::function<void(const Outcome&)> done;
  };

  // Held by a shared pointer: work in flight keeps the queue alive.
  static std::shared_ptr<CoinQueue> Make() { return std::shared_ptr<CoinQueue>(new CoinQueue()); }
  CoinQueue(const CoinQueue&) = delete;
  CoinQueue& operator=(const CoinQueue&) = delete;

  // Safe from any thread. The change runs once every change before it has finished.
  void Enqueue(Change change);
  // No change waiting or running.
  bool Idle() const;

 private:
  CoinQueue() = default;
  void StartFront();
  void Finish(const Change& change, const Outcome& outcome);

  mutable std::mutex m_mutex;
  std::deque<Change> m_waiting;
  bool m_running = false;
};

}  // namespace ringshot
