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
  if (src->flags & kNeedsFree) {
    __atomic_add_fetch(&src->flags, 2, __ATOMIC_RELAXED);
    return src;
  }
  if (src->flags & kIsGlobal) return src;
  auto* dst = static_cast<Layout*>(std::malloc(src->descriptor->size));
  if (dst == nullptr) {
    std::fputs("tarnwick: out of memory copying a block\n", stderr);
    std::abort();
  }
  std::memcpy(static_cast<void*>(dst), src, src->descriptor->size);
  dst->isa = &heap_isa_marker;
  dst->flags = (src->flags & ~kRefcountMask) | kNeedsFree | 2;  // one reference
  if (src->flags & kHasCopyDispose) src->descriptor->copy(dst, src);
  return dst;
}

void release(const void* block) {
  if (block == nullptr) return;
  auto* b = static_cast<Layout*>(const_cast<void*>(block));
  if (!(b->flags & kNeedsFree)) return;
  if ((__atomic_sub_fetch(&b->flags, 2, __ATOMIC_ACQ_REL) & kRefcountMask) != 0) return;
  if (b->flags & kHasCopyDispose) b->descriptor->dispose(b);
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
