/*
 * Detects the widest set the processor takes once, and keeps the set in use in an atomic that
 * starts there and that UseVectorSet can change for tests.
 */
#include "base/VectorSet.h"

#include <atomic>

namespace {

TVectorSet widest()
{
#if VORN_VECTOR_KERNELS
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
        && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
        && __builtin_cpu_supports("popcnt");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512cd");
    // AVX-512 counts only with every AVX2 feature as well, since the AVX-512 kernels are built
    // with both.
    if (avx512)
        return TVectorSet::Avx512;
    if (avx2)
        return TVectorSet::Avx2;
#endif
    return TVectorSet::Plain;
}

TVectorSet processor()
{
    static const TVectorSet set = widest();
    return set;
}

std::atomic<int> &chosen()
{
    static std::atomic<int> set{int(processor())};
    return set;
}

} // namespace

TVectorSet VectorSet()
{
    return TVectorSet(chosen().load(std::memory_order_relaxed));
}

std::vector<TVectorSet> AvailableVectorSets()
{
    std::vector<TVectorSet> sets;
    // Relies on the enum's order, Plain < Avx2 < Avx512: an AVX2-only processor gives Plain, then
    // Avx2.
    for (int s = 0; s <= int(processor()); ++s)
        sets.push_back(TVectorSet(s));
    return sets;
}

void UseVectorSet(TVectorSet Set)
{
    chosen().store(int(Set), std::memory_order_relaxed);
}

const char *VectorSetName(TVectorSet Set)
{
    switch (Set) {
    case TVectorSet::Avx512: return "AVX-512";
    case TVectorSet::Avx2: return "AVX2";
    case TVectorSet::Plain: break;
    }
    return "plain";
}
