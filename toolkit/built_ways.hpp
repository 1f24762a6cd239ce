// SPDX-License-Identifier: MIT
// The ways that compete for the same work and are fixed when the toolkit is
// built: the defaults are those that held on every machine measured
// (bench/results.md), the others are built only by bench/run --variant, to
// time them against the defaults on the machine at hand. The vector ways
// are chosen at run time by the processor's features (byte_map.hpp); their
// build setting only caps them.
#pragma once

#ifndef PIX_ROWS_MAPPED
#define PIX_ROWS_MAPPED 0
#endif
#ifndef PIX_KERNEL_COPY
#define PIX_KERNEL_COPY 1
#endif
#ifndef PIX_VECTOR_CAP
#define PIX_VECTOR_CAP 2
#endif

namespace pix::built_ways {

// Rows and parts of rows of a source come from mapped windows of the file
// (file_view.hpp) instead of reads into the reader's buffer. Populating
// and unmapping the windows' page tables cost more than the read's copy on
// some machines (an AMD EPYC on Linux 7.3: whole rows 1.10 to 1.13 times the
// time of reads, parts of rows 1.1 to 1.2 times), so rows are read by
// default.
inline constexpr bool kRowsMapped = PIX_ROWS_MAPPED != 0;

// Rows kept byte for byte go from file to file inside the kernel where it
// offers such copies, instead of through the write buffer. It met every
// target on both machines measured; on an AMD EPYC on Linux 7.3 reads and
// writes took 0.82 to 0.87 times its time for stacked joins and copies
// after pixslim's census, 1.06 to 1.12 times for whole-file copies of
// pixtrim, so it stays until a machine shows it short of a target.
inline constexpr bool kKernelCopies = PIX_KERNEL_COPY != 0;

// The most a vector way may use: 0 the portable way only, 1 up to AVX2,
// 2 every way the processor runs.
inline constexpr int kVectorCap = PIX_VECTOR_CAP;

}  // namespace pix::built_ways
