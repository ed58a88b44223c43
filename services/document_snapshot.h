#pragma once
// What a read gives back: whether the document is there, its id, and its fields.
#include <concepts>
#include <optional>
#include <string>

#include "backend/value.h"

namespace ringshot::services {

// A record type the store can convert a document into and write from: it builds itself from a
// field map (matching fields by name) and turns itself back into one.
template <class R>
concept DocumentRecord = requires(const R& record, const FieldMap& fields) {
  { R::FromFields(fields) } -> std::same_as<R>;
  { record.ToFields() } -> std::same_as<FieldMap>;
};

class DocumentSnapshot {
 public:
  DocumentSnapshot() = default;
  DocumentSnapshot(std::string id, std::optional<FieldMap> fields)
      : m_id(std::move(id)), m_fields(std::move(fields)) {}

  bool Exists() const { return m_fields.has_value(); }
  const std::string& Id() const { return m_id; }
  // Every field; nested maps stay maps. Empty when the document is absent.
  FieldMap ToFieldMap() const { return m_fields ? *m_fields : FieldMap{}; }

  // The document converted into a record; nothing when the document is absent.
  template <DocumentRecord R>
  std::optional<R> ToRecord() const {
    if (!m_fields) return std::nullopt;
    return R::FromFields(*m_fields);
  }

 private:
  std::string m_id;
  std::optional<FieldMap> m_fields;
};

}  // namespace ringshot::services
