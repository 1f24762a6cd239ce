// pixweld: attaches a second bitmap above, below, to the right of or to the
// left of a first one, with one merged palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame.hpp"
#include "weld_rows.hpp"

namespace pix {

// Runs pixweld on `argv` with the given console streams; returns the exit
// status and never ends the process.
int RunPixweld(int argc, const char* const* argv, Console con);

namespace weld {

// What the command line asks for: the direction and three file names, the
// file-name rule applied.
struct WeldArgs {
  Attach attach = kNone;
  std::string source1Name;
  std::string source2Name;
  std::string destinationName;
};

// Walks the arguments after the program name. An argument is an option
// while no direction is set (so the first one always is, whatever it
// holds) and afterwards when the frame's option rule says so; its second
// character, in any case, picks u, d, r or l and a later option wins.
// Other arguments are file names for source 1, source 2 and the
// destination in turn, a fourth or later one replacing the destination.
// Err::InvalidOption for any other letter or a one-character option.
Err ParseArguments(const std::vector<std::string>& args, WeldArgs& a);

// True when a destination of `width` x `height` pixels at `bits` fits the
// format: at most 2^24 pixels wide, 2^31 - 1 rows high and 2^32 - 1 bytes
// long with its palette.
bool DestinationFits(uint64_t width, uint64_t height, uint16_t bits);

}  // namespace weld
}  // namespace pix
