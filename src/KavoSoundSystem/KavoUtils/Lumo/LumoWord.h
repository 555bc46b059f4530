#pragma once
// Sequentially consistent operations on plain words that other threads read and write, shared by
// the library's own sources (the public types wrap the same builtins in TLumoAtomic).

namespace LumoWord {

template <class T> T Load(const T& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }
template <class T> T LoadAcquire(const T& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
template <class T> void Store(T& v, T n) { __atomic_store_n(&v, n, __ATOMIC_SEQ_CST); }
template <class T> void Exchange(T& v, T n) { __atomic_exchange_n(&v, n, __ATOMIC_SEQ_CST); }
template <class T> bool Cas(T& v, T expected, T desired) {
  return __atomic_compare_exchange_n(&v, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

}  // namespace LumoWord
