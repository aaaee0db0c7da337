#pragma once
// Which instruction set the vector kernels run on, chosen once for the
// processor. On x86-64 a kernel is compiled for AVX-512 and for AVX2 beside
// its plain loop; elsewhere, or built with VORN_FORCE_PLAIN, only the plain
// loop exists.
//
// A kernel hands RunKernel two callables, its vector code and its plain
// loop, each marked VORN_LAMBDA_INLINE: the vector code is inlined into a
// function built for the chosen set, so everything it does, vectors
// included, stays inside that one function. Vectors are therefore never
// passed by value between functions (whose instruction sets could pass them
// differently); helpers take and give them by reference.

#include <cstdint>
#include <vector>

#define VORN_INLINE static inline __attribute__((always_inline))
#define VORN_LAMBDA_INLINE __attribute__((always_inline))

#if defined(__x86_64__) && !defined(VORN_FORCE_PLAIN)
#define VORN_VECTOR_KERNELS 1
// Only features the processor check below can confirm, with either compiler.
#define VORN_FEATURES_AVX2 "avx2,fma,bmi,bmi2,popcnt"
#define VORN_FEATURES_AVX512 VORN_FEATURES_AVX2 ",avx512f,avx512dq,avx512vl,avx512bw,avx512cd"
#if defined(__clang__)
// clang would otherwise split 512-bit vectors in two for the sake of the clock.
#define VORN_WIDE_VECTORS __attribute__((min_vector_width(512)))
#else
#define VORN_WIDE_VECTORS
#endif
#else
#define VORN_VECTOR_KERNELS 0
#endif

enum class TVectorSet { Plain, Avx2, Avx512 };

// The set the kernels use: the widest the processor takes, unless a test
// chose another.
TVectorSet VectorSet();
// The sets this build and this processor can run, narrowest first.
std::vector<TVectorSet> AvailableVectorSets();
// For tests that go through every set: the kernels use Set from now on (it
// must be one of AvailableVectorSets()).
void UseVectorSet(TVectorSet Set);
const char *VectorSetName(TVectorSet Set);

namespace vecmath {

#if VORN_VECTOR_KERNELS
template <class Kernel>
__attribute__((target(VORN_FEATURES_AVX512))) VORN_WIDE_VECTORS void RunAvx512(const Kernel &kernel)
{
    kernel();
}

template <class Kernel>
__attribute__((target(VORN_FEATURES_AVX2))) void RunAvx2(const Kernel &kernel)
{
    kernel();
}
#endif

// Runs `vector` built for the current set, or `plain` where there is none.
template <class Vector, class Plain>
inline void RunKernel(const Vector &vector, const Plain &plain)
{
#if VORN_VECTOR_KERNELS
    switch (VectorSet()) {
    case TVectorSet::Avx512: RunAvx512(vector); return;
    case TVectorSet::Avx2: RunAvx2(vector); return;
    case TVectorSet::Plain: break;
    }
#else
    (void)vector;
#endif
    plain();
}

} // namespace vecmath
