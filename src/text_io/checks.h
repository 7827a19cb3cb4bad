// Checks of the preconditions that headers state: on in the test builds, off in the others.
#pragma once

#ifdef MIRVEK_ASSERTIONS
#include <cstdio>
#include <cstdlib>
#define MIRVEK_EXPECT(condition)                                                                             \
	((condition)                                                                                             \
	     ? void(0)                                                                                           \
	     : (std::fprintf(stderr, "%s:%d: precondition failed: %s\n", __FILE__, __LINE__, #condition),        \
	        std::abort()))
#else
#define MIRVEK_EXPECT(condition) void(sizeof(condition)) // not evaluated
#endif
