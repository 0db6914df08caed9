#pragma once

// Marks a function to be compiled for AVX2 and for the baseline, with the variant picked at load
// time by an ifunc resolver. The thread sanitizer instruments that resolver, which runs while the
// program is still being relocated, before the sanitizer's runtime has started, and crashes there;
// its builds therefore use the baseline code only (the arithmetic is the same in both variants).
#if defined (__SANITIZE_THREAD__)
 #define TIMBRIX_TARGET_CLONES
#else
 #define TIMBRIX_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif
