#pragma once

// Closure<R(Args...)>: a function pointer and a context pointer, copied by
// value. Calling it calls the function with the context first. An unset
// closure holds a function that does nothing (returns R{}) and a null
// context; is_set() compares the function with that one.
// Closure::MemberFunction<Class, &Class::Method>(object) binds a member.

#include <type_traits>

namespace morvel::sensors {

template <typename Signature>
class Closure;

template <typename R, typename... Args>
class Closure<R(Args...)> {
 public:
  using Function = R (*)(void* context, Args... args);

  constexpr Closure() = default;
  constexpr Closure(Function function, void* context) : function_(function), context_(context) {}

  template <typename Class, R (Class::*kMethod)(Args...)>
  static Closure MemberFunction(Class* object) {
    return Closure(
        [](void* context, Args... args) -> R {
          return (static_cast<Class*>(context)->*kMethod)(args...);
        },
        object);
  }

  R operator()(Args... args) const { return function_(context_, args...); }
  bool is_set() const { return function_ != &Nothing; }
  Function function() const { return function_; }

 private:
  static R Nothing(void*, Args...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }

  Function function_ = &Nothing;
  void* context_ = nullptr;
};

}  // namespace morvel::sensors
