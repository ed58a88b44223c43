#pragma once
// How a backend type is written on the wire, said once beside the type:
//
//   RINGSHOT_WIRE(PlayerRankRequest, statisticName, playerId);
//
// lists the members that travel, each under its own name as the key, in the order a decoder
// reads them (the first bad key is the one a refusal names). RINGSHOT_WIRE_AS(Type, member) says
// the type travels as that one member's fields, in the same object. backend/backend_wire.h turns
// these lists into the JSON codec.
#include <tuple>

namespace ringshot::backend::wire {

// A member sent under `key`.
template <class T, class M>
struct Field {
  const char* key;
  M T::*member;
};

// A member whose own fields are sent in the enclosing object.
template <class T, class M>
struct Inline {
  M T::*member;
};

}  // namespace ringshot::backend::wire

#define RINGSHOT_WIRE_PARENS ()
#define RINGSHOT_WIRE_EXPAND(...) \
  RINGSHOT_WIRE_EXPAND3(RINGSHOT_WIRE_EXPAND3(RINGSHOT_WIRE_EXPAND3(__VA_ARGS__)))
#define RINGSHOT_WIRE_EXPAND3(...) \
  RINGSHOT_WIRE_EXPAND2(RINGSHOT_WIRE_EXPAND2(RINGSHOT_WIRE_EXPAND2(__VA_ARGS__)))
#define RINGSHOT_WIRE_EXPAND2(...) \
  RINGSHOT_WIRE_EXPAND1(RINGSHOT_WIRE_EXPAND1(RINGSHOT_WIRE_EXPAND1(__VA_ARGS__)))
#define RINGSHOT_WIRE_EXPAND1(...) __VA_ARGS__
#define RINGSHOT_WIRE_EACH(...) __VA_OPT__(RINGSHOT_WIRE_EXPAND(RINGSHOT_WIRE_EACH_1(__VA_ARGS__)))
#define RINGSHOT_WIRE_EACH_1(m, ...)                                                  \
  ::ringshot::backend::wire::Field<Self, decltype(Self::m)>{#m, &Self::m} __VA_OPT__( \
      , RINGSHOT_WIRE_EACH_AGAIN RINGSHOT_WIRE_PARENS(__VA_ARGS__))
#define RINGSHOT_WIRE_EACH_AGAIN() RINGSHOT_WIRE_EACH_1

// Found by argument-dependent lookup, so it is written in the type's own namespace.
#define RINGSHOT_WIRE(Type, ...)                        \
  constexpr auto WireFieldsOf(const Type*) {            \
    using Self [[maybe_unused]] = Type;                 \
    return std::tuple{RINGSHOT_WIRE_EACH(__VA_ARGS__)}; \
  }                                                     \
  static_assert(true)
#define RINGSHOT_WIRE_AS(Type, member)                                                   \
  constexpr auto WireFieldsOf(const Type*) {                                             \
    using Self [[maybe_unused]] = Type;                                                  \
    return std::tuple{                                                                   \
        ::ringshot::backend::wire::Inline<Self, decltype(Self::member)>{&Self::member}}; \
  }                                                                                      \
  static_assert(true)
