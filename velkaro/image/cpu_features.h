// Processor features that pick a kernel at run time; every kernel keeps a plain loop that
// gives the same results.
#pragma once

namespace velkaro {

inline bool have_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace velkaro
