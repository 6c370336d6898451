#pragma once
// Atomic read-modify-write on plain 32- and 64-bit words (counters and flags that sit in records),
// sequentially consistent. A word changed this way must be read with InterlockedRead, or under
// a lock, while other threads may change it.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace plat::sync {

template <typename T>
concept InterlockedWord =
    std::same_as<T, int32_t> || std::same_as<T, uint32_t> || std::same_as<T, int64_t> || std::same_as<T, uint64_t>;

// Returns the new value (wrapping, like the word itself).
template <InterlockedWord T>
T InterlockedIncrement(T& word) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(std::atomic_ref<T>(word).fetch_add(1)) + U{1});
}

// Returns the new value (wrapping, like the word itself).
template <InterlockedWord T>
T InterlockedDecrement(T& word) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(std::atomic_ref<T>(word).fetch_sub(1)) - U{1});
}

// Returns the previous value.
template <InterlockedWord T>
T InterlockedExchange(T& word, std::type_identity_t<T> value) {
  return std::atomic_ref<T>(word).exchange(value);
}

// Stores `exchange` when the word equals `comparand`; returns the previous value either way.
template <InterlockedWord T>
T InterlockedCompareExchange(T& word, std::type_identity_t<T> exchange, std::type_identity_t<T> comparand) {
  std::atomic_ref<T>(word).compare_exchange_strong(comparand, exchange);
  return comparand;
}

// Returns the previous value.
template <InterlockedWord T>
T InterlockedExchangeAdd(T& word, std::type_identity_t<T> value) {
  return std::atomic_ref<T>(word).fetch_add(value);
}

template <InterlockedWord T>
T InterlockedRead(T& word) {
  return std::atomic_ref<T>(word).load();
}

}  // namespace plat::sync
