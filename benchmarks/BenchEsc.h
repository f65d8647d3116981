#pragma once

#include "sim/SimEsc.h"

#include <memory>

// An ESC of the benchmarks' benches: bootloader area filled, settings named
// "Quad N", no firmware until a flash brings one.
std::shared_ptr<TSimEsc> BenchEsc(int number);
