// What the CPU offers and the system lets a program use, for the code that
// picks wider instructions at run time (the CRC, the source reader's line
// ends). glibc's own reading where there is one, made as the program
// loads: asking it runs no CPUID instruction, which a virtual machine traps
// at some cost, and links none of the compiler's, whose reading runs at
// every start. Also right before any constructor has run, as when asked
// from one.
//
//   QUIPSET_CPU_HAS(AVX2, "avx2"): glibc's name of the feature, then the
//   compiler's.
#pragma once

#if defined(__x86_64__)
#if __has_include(<sys/platform/x86.h>)
// The header's functions return C's _Bool, which C++ calls bool.
#if defined(__cplusplus) && defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define QUIPSET_CPU_HAS(glibc_name, compiler_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define QUIPSET_CPU_HAS(glibc_name, compiler_name) \
  (__builtin_cpu_init(), __builtin_cpu_supports(compiler_name))
#endif
#endif
