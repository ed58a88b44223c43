#pragma once
// How big a document may grow. Every part that handles a document recurses through its nested
// maps and lists, so the depth bound is what keeps a hostile document from overflowing a stack;
// the size and field bounds keep one document from eating the store.
#include <algorithm>
#include <cstddef>
#include <limits>

namespace ringshot::backend {

struct DocumentLimits {
  // Levels of nested maps and lists, the document's own field map being level 1.
  std::size_t maxDepth = 32;
  // Bytes of the document's stored JSON text.
  std::size_t maxBytes = 1 << 20;
  // Fields and list items, counted at every level.
  std::size_t maxFields = 20000;

  // No configuration may raise the depth past this: beyond it the recursive code that copies,
  // merges and prints values is no longer safely inside a thread's stack.
  static constexpr std::size_t kDepthCeiling = 512;

  std::size_t Depth() const { return std::clamp<std::size_t>(maxDepth, 1, kDepthCeiling); }

  // What a stored document is read with: the configured depth (never less than the default, so
  // lowering the bound does not lock out documents written before), and no size or field bound,
  // as those are checked when a document is written.
  DocumentLimits ForReading() const {
    DocumentLimits read;
    read.maxDepth = std::max(Depth(), DocumentLimits{}.maxDepth);
    read.maxBytes = std::numeric_limits<std::size_t>::max();
    read.maxFields = std::numeric_limits<std::size_t>::max();
    return read;
  }
};

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::DocumentLimits;
}  // namespace ringshot::services
