// A method reference: the code of a member function and the object it runs on,
// the form every event handler of the library takes (a log's output sink, the
// handlers of event lists). Two references are the same method when both the
// code and the object are equal, so a handler can be unsubscribed by naming it
// again.
#pragma once

#include <utility>

template <class Signature>
class TMethod;

template <class R, class... Args>
class TMethod<R(Args...)> {
public:
  using TCode = R (*)(void* object, Args... args);

  constexpr TMethod() = default;
  constexpr TMethod(TCode code, void* object) : FCode(code), FObject(object) {}

  // The member function Member of obj: TMethod<void(int)>::Of<&TForm::Resized>(form).
  template <auto Member, class T>
  static TMethod Of(T* obj) {
    return TMethod(&CallMember<T, Member>, obj);
  }

  R operator()(Args... args) const { return FCode(FObject, std::forward<Args>(args)...); }

  explicit operator bool() const { return FCode != nullptr; }
  bool operator==(const TMethod&) const = default;

  TCode Code() const { return FCode; }
  void* Object() const { return FObject; }

private:
  template <class T, auto Member>
  static R CallMember(void* object, Args... args) {
    return (static_cast<T*>(object)->*Member)(std::forward<Args>(args)...);
  }

  TCode FCode = nullptr;
  void* FObject = nullptr;
};

