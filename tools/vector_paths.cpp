// Prints the vector paths of the translations that this processor runs, narrowest first,
// as a CMake list ("portable;avx2;avx512"): the build registers the extract tests on each.
#include <cstdio>

int main() {
    std::printf("portable");
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) std::printf(";avx2");
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        std::printf(";avx512");
#endif
#endif
    return 0;
}
