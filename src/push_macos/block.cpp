#include "push_macos/block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
// Our own declarations of the blocks run time's entry points (libSystem).
extern "C" void* _Block_copy(const void* block);
extern "C" void _Block_release(const void* block);
extern "C" void* _NSConcreteStackBlock[32];
#endif

namespace push_macos::blocks {

#if defined(__APPLE__)

void* copy(const void* block) { return _Block_copy(block); }
void release(const void* block) { _Block_release(block); }
void* stack_block_isa() { return &_NSConcreteStackBlock; }

#else

namespace {
// Markers only: nothing on this run time sends messages to a block.
char stack_isa_marker;
char heap_isa_marker;
}  // namespace

void* stack_block_isa() { return &stack_isa_marker; }

void* copy(const void* block) {
  if (block == nullptr) return nullptr;
  auto* src = static_cast<Layout*>(const_cast<void*>(block));
  // Another thread may be changing the reference count of a heap block at the same time.
  const std::int32_t flags = __atomic_load_n(&src->flags, __ATOMIC_RELAXED);
  if (flags & kNeedsFree) {
    __atomic_add_fetch(&src->flags, 2, __ATOMIC_RELAXED);
    return src;
  }
  if (flags & kIsGlobal) return src;
  auto* dst = static_cast<Layout*>(std::malloc(src->descriptor->size));
  if (dst == nullptr) {
    std::fputs("tarnwick: out of memory copying a block\n", stderr);
    std::abort();
  }
  std::memcpy(static_cast<void*>(dst), src, src->descriptor->size);
  dst->isa = &heap_isa_marker;
  dst->flags = (flags & ~kRefcountMask) | kNeedsFree | 2;  // one reference
  if (flags & kHasCopyDispose) src->descriptor->copy(dst, src);
  return dst;
}

void release(const void* block) {
  if (block == nullptr) return;
  auto* b = static_cast<Layout*>(const_cast<void*>(block));
  if (!(__atomic_load_n(&b->flags, __ATOMIC_RELAXED) & kNeedsFree)) return;
  const std::int32_t left = __atomic_sub_fetch(&b->flags, 2, __ATOMIC_ACQ_REL);
  if ((left & kRefcountMask) != 0) return;
  if (left & kHasCopyDispose) b->descriptor->dispose(b);
  std::free(b);
}

#endif

}  // namespace push_macos::blocks

#if !defined(__APPLE__)
// The system side of this run time (the test stand-in for Apple's frameworks) copies and
// releases blocks it keeps through these, as Apple's code does through _Block_copy.
extern "C" void* tw_block_copy(const void* block) { return push_macos::blocks::copy(block); }
extern "C" void tw_block_release(const void* block) { push_macos::blocks::release(block); }
#endif
