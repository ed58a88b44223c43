/*
 * Parses coin amounts and runs changes to player records one at a time, each as a read, a decision
 * and a write. Enqueue starts the front change only when none is running; StartFront carries it
 * through the store, and Finish reports the outcome and starts the next. A change stays at the
 * front of m_waiting until Finish removes it. m_mutex guards the list and m_running, and is
 * released before callbacks or store calls run, so a callback may enqueue another change.
 */
#include "economy/coin_queue.h"

#include <charconv>

#include "economy/firebase_data.h"

namespace ringshot {

// The whole text must be one 32-bit integer: "120" and "-5" pass, while "", "12a", " 12", "+5" and
// "2147483648" give nothing.
std::optional<std::int32_t> ParseCoins(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

void CoinQueue::Enqueue(Change change) {
  {
    std::lock_guard lock(m_mutex);
    m_waiting.push_back(std::move(change));
    // The running change will reach this one through Finish; starting it here too would let two
    // read the same balance and lose one update.
    if (m_running) return;
    m_running = true;
  }
  StartFront();
}

bool CoinQueue::Idle() const {
  std::lock_guard lock(m_mutex);
  return !m_running && m_waiting.empty();
}

void CoinQueue::StartFront() {
  Change change;
  {
    std::lock_guard lock(m_mutex);
    change = m_waiting.front();
  }
  services::DocumentStore* store = change.store;
  // The callbacks hold this pointer, so the queue outlives its owner until the change is finished.
  auto self = shared_from_this();
  if (!store) {
    Outcome outcome;
    outcome.result = Result::ReadFailed;
    outcome.message = "no document store";
    Finish(change, outcome);
    return;
  }
  auto onRead = [self, store,
                 change](const services::PendingResult<services::DocumentSnapshot>& read) {
    Outcome outcome;
    if (!read.IsSucceeded()) {
      outcome.result = Result::ReadFailed;
      outcome.message = read.Error();
      self->Finish(change, outcome);
      return;
    }
    outcome.stored = read.Value();
    Decision decision =
        change.decide ? change.decide(outcome.stored) : Decision::Refuse("no change");
    if (!decision.refusal.empty()) {
      outcome.result = Result::Refused;
      outcome.message = decision.refusal;
      self->Finish(change, outcome);
      return;
    }
    outcome.written = decision.fields;
    auto onWrite = [self, change, outcome](const services::PendingResult<void>& write) mutable {
      if (write.IsSucceeded()) {
        outcome.result = Result::Written;
      } else {
        outcome.result = Result::WriteFailed;
        outcome.message = write.Error();
        // Emptied because these fields did not reach the store as far as the reply tells.
        outcome.written.clear();
      }
      self->Finish(change, outcome);
    };
    auto pending =
        store->Write(FirebaseData::Collection, change.documentId, decision.fields, decision.mode);
    if (change.mainThread)
      pending.ContinueWithOnMainThread(std::move(onWrite));
    else
      pending.ContinueWith(std::move(onWrite));
  };
  auto pending = store->Read(FirebaseData::Collection, change.documentId);
  if (change.mainThread)
    pending.ContinueWithOnMainThread(std::move(onRead));
  else
    pending.ContinueWith(std::move(onRead));
}

void CoinQueue::Finish(const Change& change, const Outcome& outcome) {
  // The caller's follow-up runs before the next change starts, so it sees its own result first.
  if (change.done) change.done(outcome);
  bool more = false;
  {
    std::lock_guard lock(m_mutex);
    // Removal and the m_running update share one lock, so an Enqueue at the same moment either is
    // seen as more work or starts the queue itself.
    m_waiting.pop_front();
    more = !m_waiting.empty();
    if (!more) m_running = false;
  }
  if (more) StartFront();
}

}  // namespace ringshot
