/*
 * Counts heap use by replacing the ordinary global new and delete. The replacements go through
 * counted_new, which stores the size in front of the block, and counted_delete, which reads it
 * back. Heap_use notes the counters when it is built and reports differences from them. The
 * counters belong to the whole program, so allocations of other threads count too.
 */
#include "heap_use.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};
std::atomic<std::size_t> heap_allocations{0};
// Each block starts with its size, so delete knows what to take off; max_align keeps the rest aligned.
constexpr std::size_t header_size = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + header_size));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  // The atomic addition returns the new total, so each thread compares a total that really
  // occurred.
  const std::size_t now = heap_in_use += size;
  std::size_t peak = heap_peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  ++heap_allocations;
  return block + header_size;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - header_size;
  heap_in_use -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace Tessel::Testing {

Heap_use::Heap_use() : base_bytes_(heap_in_use.load()), base_allocations_(heap_allocations.load()) {
  // The peak restarts at the current use, so earlier and higher peaks do not count.
  heap_peak = base_bytes_;
}

std::size_t Heap_use::Peak_bytes() const { return heap_peak.load() - base_bytes_; }

std::size_t Heap_use::Allocations() const { return heap_allocations.load() - base_allocations_; }

}  // namespace Tessel::Testing
