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
#define PIX_KERNEL_COPY 0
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
// offers such copies, instead of being read into the write buffer and
// written in whole blocks. Such a copy between files of a file system that
// shares no blocks between files (ext4) goes through the page cache a page
// at a time, where the writes of whole blocks fill it in large pieces: on
// an AMD EPYC on Linux 7.3, once the writes were whole aligned blocks,
// reads and writes took 0.85 to 0.87 times the kernel copy's time for
// whole-file copies of pixtrim, 0.67 to 0.77 for stacked joins, 0.66 after
// pixslim's census and 0.71 for the rows of a 24-bit source beside 8-bit
// ones expanded, so rows are read and written by default.
inline constexpr bool kKernelCopies = PIX_KERNEL_COPY != 0;

// The most a vector way may use: 0 the portable way only, 1 up to AVX2,
// 2 every way the processor runs.
inline constexpr int kVectorCap = PIX_VECTOR_CAP;

}  // namespace pix::built_ways
