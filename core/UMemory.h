#pragma once
// How much memory the program may still take, so that a load can refuse results that would not
// fit instead of failing halfway (or pushing the whole machine into swapping).

#include <cstdint>

// Bytes available to this process: the kernel's estimate of memory that can be had without
// swapping, lowered to what the process's control group still allows. When neither can be
// read, the free physical memory.
uint64_t AvailableMemory();
