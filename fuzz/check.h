#pragma once

// The fuzz targets' rule check: stops the run at a broken rule, naming it,
// so that the fuzzer keeps the input that broke it. Unlike assert, it holds
// in every build. Named as a macro is, so that it cannot take the place of
// a function of the code under test that is called check.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "broken: %s\n", #condition), std::abort()))
