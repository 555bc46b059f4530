#pragma once
// TKavoFunctionRef: a non-owning reference to a callable, for parameters that are only called
// while the function runs. Unlike std::function it never copies the callable nor takes memory
// from the heap, whatever the callable captures, so real-time code can pass lambdas through it.
// The referenced callable must outlive every call made through the reference.

#include <concepts>
#include <type_traits>
#include <utility>

template <typename TSignature>
class TKavoFunctionRef;

template <typename TResult, typename... TArgs>
class TKavoFunctionRef<TResult(TArgs...)> {
public:
  template <typename TCallable>
    requires(!std::same_as<std::remove_cvref_t<TCallable>, TKavoFunctionRef> &&
             std::is_invocable_r_v<TResult, TCallable&, TArgs...>)
  TKavoFunctionRef(TCallable&& callable) noexcept  // NOLINT: converts implicitly like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, TArgs... args) -> TResult {
          return (*static_cast<std::remove_reference_t<TCallable>*>(object))(std::forward<TArgs>(args)...);
        }) {}

  TResult operator()(TArgs... args) const { return call_(object_, std::forward<TArgs>(args)...); }

private:
  void* object_;
  TResult (*call_)(void*, TArgs...);
};
