// Always inline: the attribute that keeps a hot loop's helpers and handlers inside the loop.
#pragma once

// A function so marked is inlined wherever it is called, or the build fails: a run's token
// handler left as a call would take its state through memory at every token, and a helper of
// a loop built for newer processors (target attributes) inlined there is built as that loop
// is. Other compilers than GCC and Clang inline as they see fit.
#if defined(__GNUC__)
#define MIRVEK_ALWAYS_INLINE __attribute__((always_inline))
#else
#define MIRVEK_ALWAYS_INLINE
#endif
