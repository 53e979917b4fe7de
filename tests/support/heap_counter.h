#pragma once
// The heap bytes that operator new hands out in this program, and their peak: what a test of
// memory per listed item measures. Its source replaces the global operator new and delete, so it
// is compiled into the one test program that measures (never into the support library).
//
//   heap_counter::ResetPeak();
//   ... the work measured ...
//   const size_t grown = heap_counter::Peak() - before;

#include <cstddef>

namespace heap_counter {

size_t InUse();
size_t Peak();
// Starts a new peak from what is in use now.
void ResetPeak();

}  // namespace heap_counter
