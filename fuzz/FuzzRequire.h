#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run the way a sanitizer report does, so that
// libFuzzer keeps the input that broke it.
[[noreturn]] inline void FuzzFault(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Require(bool condition, const char *what)
{
    if (!condition)
        FuzzFault(what);
}
