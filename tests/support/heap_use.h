// Heap bytes and allocations of the whole process, counted by global operators new and delete that
// heap_use.cpp replaces. Link that file into a test program of its own: one replacement per program.
#pragma once

#include <cstddef>

namespace Tessel::Testing {

// What the heap did since construction. Construction restarts the process's peak at the bytes then in
// use, so one measure at a time.
class Heap_use {
 public:
  Heap_use();

  // Highest bytes in use since construction, above those in use at construction.
  std::size_t Peak_bytes() const;
  // Allocations made since construction.
  std::size_t Allocations() const;

 private:
  std::size_t base_bytes_;
  std::size_t base_allocations_;
};

}  // namespace Tessel::Testing
