// SPDX-License-Identifier: MIT
// What the end-to-end tests may do to the tools they run, as the build
// says (tests/support/CMakeLists.txt): the tests that need more than
// starting a tool are built only where it can, in suites whose names say
// what they need: ...Native (this build's own tools, run without an
// emulator: a library preloaded into them, their own address space, their
// dynamic imports) and ...OnPosix (tools that are POSIX programs: signals
// sent to them, resource limits, other users, POSIX file modes).
#pragma once

namespace pixtest {

// The tools are this build's own and start by themselves (PIX_E2E_NATIVE).
inline constexpr bool kNativeTools =
#if defined(PIX_E2E_NATIVE)
    true;
#else
    false;
#endif

// The tools are POSIX programs (PIX_E2E_POSIX_TOOLS): their arguments reach
// them as the bytes given, and PATH_MAX bounds the names they open.
inline constexpr bool kPosixTools =
#if defined(PIX_E2E_POSIX_TOOLS)
    true;
#else
    false;
#endif

// An emulator starts each tool (PIX_E2E_EMULATED), at tens of milliseconds
// a start: the tables of thousands of runs take a fixed sample there.
inline constexpr bool kEmulatedTools =
#if defined(PIX_E2E_EMULATED)
    true;
#else
    false;
#endif

}  // namespace pixtest
