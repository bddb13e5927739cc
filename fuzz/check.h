#pragma once

// The fuzz targets' rule check: stops the run at a broken rule, naming it,
// so that the fuzzer keeps the input that broke it. Unlike assert, it holds
// in every build.

#include <cstdio>
#include <cstdlib>

#define check(condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "broken: %s\n", #condition), std::abort()))
