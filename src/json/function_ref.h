#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace rirederud::json {

template <typename Signature>
class FunctionRef;

// A non-owning reference to a callable, cheaper than std::function for the
// per-member callbacks of the reader; it must not outlive the callable.
template <typename Return, typename... Args>
class FunctionRef<Return(Args...)> {
 public:
  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef>)
      FunctionRef(Callable&& callable)  // NOLINT(google-explicit-constructor)
      : object_(static_cast<void*>(std::addressof(callable))),
        call_([](void* object, Args... args) -> Return {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Args>(args)...);
        }) {}

  Return operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  Return (*call_)(void*, Args...);
};

}  // namespace rirederud::json
