#pragma once
// How long a test waits for a statistic posted through one instance to be ranked by another.
// This only says that the change arrives: how soon it arrives (the 100 ms goal) is measured by
// bench/server_propagation, never by a test, since a loaded machine can delay any one delivery.
#include <chrono>

namespace ringshot::testing {

inline constexpr std::chrono::milliseconds kPropagationBound{15000};

}  // namespace ringshot::testing
