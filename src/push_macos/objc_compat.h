// The few places where Apple's Objective-C run time and the GNU one (gcc's libobjc, which the
// Linux build tests against) differ, so the delegate code reads the same on both.
#pragma once

#include <objc/runtime.h>

#if defined(__APPLE__)
#include <objc/message.h>
#include <pthread.h>
#else
#include <objc/message.h>
#include <unistd.h>
#endif

namespace push_macos::objc {

// NSUInteger on 64-bit systems.
using UInteger = unsigned long;

inline SEL sel(const char* name) { return sel_registerName(name); }

// A class as a message receiver; nil when the run time has no class of that name.
inline id cls(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }

// Sends `selector` to `receiver` with the exact C signature of the method: the message
// functions must be called through the method's own type, never through a variadic one.
// Messages to nil return zero, as on both run times.
template <class R = id, class... Args>
R send(id receiver, SEL selector, Args... args) {
  using Fn = R (*)(id, SEL, Args...);
#if defined(__APPLE__)
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(&objc_msgSend));
#else
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(objc_msg_lookup(receiver, selector)));
#endif
  return fn(receiver, selector, args...);
}

// A C function as a method implementation for class_addMethod.
template <class Fn>
IMP imp(Fn* function) {
  return reinterpret_cast<IMP>(reinterpret_cast<void (*)()>(function));
}

// Whether this is the process's main thread. Linux has no pthread_main_np; there the main
// thread is the one whose thread id equals the process id.
inline bool on_main_thread() {
#if defined(__APPLE__)
  return pthread_main_np() != 0;
#else
  return gettid() == getpid();
#endif
}

}  // namespace push_macos::objc
