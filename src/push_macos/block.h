// Blocks, built by hand: gcc's Objective-C has no block syntax, and GNU libobjc no blocks run
// time. The layout is the documented block ABI, so the same structures are what Apple's
// frameworks call and copy.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>

namespace push_macos::blocks {

enum : std::int32_t {
  kRefcountMask = 0xfffe,
  kNeedsFree = 1 << 24,
  kHasCopyDispose = 1 << 25,
  kIsGlobal = 1 << 28,
};

struct Descriptor {
  unsigned long reserved;
  unsigned long size;
  void (*copy)(void* dst, const void* src);  // with kHasCopyDispose
  void (*dispose)(const void* block);        // with kHasCopyDispose
};

struct Layout {
  void* isa;
  volatile std::int32_t flags;
  std::int32_t reserved;
  void (*invoke)();  // really R (*)(void* block, Args...)
  const Descriptor* descriptor;
};

// _Block_copy and _Block_release: a heap copy (or one more reference to one) and its release.
void* copy(const void* block);
void release(const void* block);

// The isa of a block literal that lives on the stack.
void* stack_block_isa();

// Calls `block` as a block of type R (^)(Args...).
template <class R, class... Args>
R invoke(void* block, Args... args) {
  auto* layout = static_cast<Layout*>(block);
  return reinterpret_cast<R (*)(void*, Args...)>(layout->invoke)(block, args...);
}

// A block of type void (^)(Args...) that calls a C++ function; each heap copy owns a copy of
// the function.
template <class... Args>
struct FunctionBlock {
  Layout layout;
  std::function<void(Args...)>* function;

  static void call(void* self, Args... args) {
    (*static_cast<FunctionBlock*>(self)->function)(args...);
  }
  static void copy_function(void* dst, const void* src) {
    static_cast<FunctionBlock*>(dst)->function =
        new std::function<void(Args...)>(*static_cast<const FunctionBlock*>(src)->function);
  }
  static void dispose_function(const void* block) {
    delete static_cast<const FunctionBlock*>(block)->function;
  }
  static const Descriptor* descriptor() {
    static const Descriptor d{0, sizeof(FunctionBlock), &copy_function, &dispose_function};
    return &d;
  }
};

// A heap block calling `function`; the caller owns one reference and releases it.
template <class... Args>
void* make_function_block(std::type_identity_t<std::function<void(Args...)>> function) {
  FunctionBlock<Args...> literal{{stack_block_isa(), kHasCopyDispose, 0,
                                  reinterpret_cast<void (*)()>(&FunctionBlock<Args...>::call),
                                  FunctionBlock<Args...>::descriptor()},
                                 &function};
  return copy(&literal);
}

}  // namespace push_macos::blocks
