#pragma once
// How soon a statistic posted through one instance must be ranked by another: 100 ms. Sanitizer
// builds run everything several times slower, so there the bound only says the change arrives.
#include <chrono>

namespace ringshot::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds kPropagationBound{1000};
#else
inline constexpr std::chrono::milliseconds kPropagationBound{100};
#endif

}  // namespace ringshot::testing
