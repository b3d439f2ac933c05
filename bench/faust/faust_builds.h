// The factories of the Faust peer's builds, one for each entry of the generated
// list; empty where faust is not installed.
#pragma once

#include <memory>

#include "bench/faust/faust_bank.h"

#if defined(KORVELIN_HAVE_FAUST)
#include "faust_variants.h"

namespace korvelin::bench {
#define KORVELIN_DECLARE_FAUST(id, label) std::unique_ptr<FaustBank> makeFaust_##id();
KORVELIN_FAUST_VARIANTS(KORVELIN_DECLARE_FAUST)
#undef KORVELIN_DECLARE_FAUST
}  // namespace korvelin::bench
#endif
