// SPDX-License-Identifier: MIT
#include "frame.hpp"

#include <new>

#include "arguments.hpp"
#include "platform.hpp"

namespace pix {

namespace {

// Flushes the report stream; a failed write or flush is a failed run.
bool FlushOut(const Console& con) {
  return std::fflush(con.out) == 0 && !std::ferror(con.out);
}

// The banner line on the error stream: program name, version, and what
// the tools are for.
void PutBanner(const Frame& frame) {
  WriteText(frame.con.err, frame.programName);
  WriteText(frame.con.err, " " PIX_VERSION "  tools for BMP images\n");
}

// Reports `outcome` (message, then usage where it follows and the run is
// not quiet) and returns its exit status.
int Finish(const Frame& frame, const Outcome& outcome) {
  if (outcome.err != Err::Ok) {
    WriteMessage(frame.con.err, frame.tool, outcome);
    if (UsageFollows(outcome.err) && !frame.quiet) {
      WriteUsage(frame.con.err, frame.tool, frame.programName);
    }
  }
  std::fflush(frame.con.err);
  return StatusOf(outcome.err);
}

// Whether the frame takes `arg` for itself: a "--quiet" before the first
// "--". `ended` tells whether that "--" has come, and is set at it.
bool TakenByFrame(std::string_view arg, bool& ended) {
  if (ended) return false;
  const Argument a = ClassifyArgument(arg);
  ended = a.kind == ArgumentKind::EndOfOptions;
  return a.kind == ArgumentKind::LongOption && a.name == kQuietOption &&
         !a.hasValue;
}

// What the frame reads from the arguments after the program name before
// the banner: whether --quiet was given, how many arguments the body gets,
// and the first of them.
struct FrameArguments {
  bool quiet = false;
  int left = 0;
  std::string_view first;
};

// Reads the arguments as FrameArguments shows them; allocates nothing.
FrameArguments ReadFrameArguments(int argc, const char* const* argv) {
  FrameArguments given;
  bool ended = false;
  for (int i = 1; i < argc; ++i) {
    if (TakenByFrame(argv[i], ended)) {
      given.quiet = true;
    } else if (given.left++ == 0) {
      given.first = argv[i];
    }
  }
  return given;
}

}  // namespace

void ReportAndGoOn(Frame& frame, const Outcome& outcome) {
  if (outcome.err == Err::Ok) return;
  std::fflush(frame.con.out);
  WriteMessage(frame.con.err, frame.tool, outcome);
  std::fflush(frame.con.err);
  if (frame.firstReported == Err::Ok) frame.firstReported = outcome.err;
}

void WarnPassedOver(const Frame& frame, std::string_view name) {
  WriteText(frame.con.err, frame.programName);
  WriteText(frame.con.err, ": warning: passed over ");
  WriteText(frame.con.err, name);
  WriteText(frame.con.err, "\n");
  std::fflush(frame.con.err);
}

std::string_view ProgramName(std::string_view invocation) {
  const auto slash = invocation.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos
                              ? invocation
                              : invocation.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

namespace {

// RunFrame, where `early` is Err::Ok; otherwise the run ends as `early`
// after the banner.
int RunFrameAfter(Err early, Tool tool, int argc, const char* const* argv,
                  Console con, Body& body) {
  platform::OpenClosedStandardStreams();
  const bool pipeWasIgnored = platform::BrokenPipeSignalIgnored();
  platform::IgnoreWriteSignals();
  const FrameArguments given = ReadFrameArguments(argc, argv);
  const Frame frame{tool, ProgramName(argc > 0 && argv[0] ? argv[0] : ""), con,
                    given.quiet};
  if (!frame.quiet) PutBanner(frame);
  if (early != Err::Ok) return Finish(frame, Fail(early));
  if (given.left == 0) return Finish(frame, Fail(Err::NoArgument));
  const std::string_view first = given.first;
  // The arguments, which the outcome's names may view, live until the
  // outcome is reported.
  std::vector<std::string> args;
  Frame bodyFrame = frame;
  Outcome outcome;
  const bool helpOrVersion =
      given.left == 1 && (first == "--help" || first == "--version");
  if (helpOrVersion) {
    if (first == "--help") {
      WriteUsage(con.out, tool, frame.programName);
    } else {
      WriteText(con.out, frame.programName);
      WriteText(con.out, " " PIX_VERSION "\n");
    }
  } else {
    // Every allocation of the run lies inside this handler; the outcome it
    // gives owns nothing, so reporting it allocates nothing either.
    try {
      args.reserve(static_cast<std::size_t>(given.left));
      bool ended = false;
      for (int i = 1; i < argc; ++i) {
        if (!TakenByFrame(argv[i], ended)) args.emplace_back(argv[i]);
      }
      outcome = body.Run(bodyFrame, args);
    } catch (const std::bad_alloc&) {
      outcome = Fail(Err::NoMemory);
    }
  }
  if (outcome.err == Err::Ok && !FlushOut(con)) {
    if (tool == Tool::Peek && !helpOrVersion &&
        platform::FailedOnBrokenPipe() && !pipeWasIgnored) {
      platform::EndByBrokenPipe();
    }
    outcome = Fail(Err::CantWrite, "stdout");
  }
  const int status = Finish(frame, outcome);
  return bodyFrame.firstReported == Err::Ok ? status
                                            : StatusOf(bodyFrame.firstReported);
}

// The body of a run that ends before it: never run.
class NoBody final : public Body {
 public:
  Outcome Run(Frame&, const std::vector<std::string>&) override {
    return Outcome{};
  }
};

}  // namespace

int RunFrame(Tool tool, int argc, const char* const* argv, Console con,
             Body& body) {
  return RunFrameAfter(Err::Ok, tool, argc, argv, con, body);
}

int ToolMain(Tool tool, int argc, char** argv, ToolRun run) {
  int count = argc;
  const char* const* args = argv;
  if (!platform::TakeArguments(count, args)) {
    NoBody none;
    return RunFrameAfter(Err::NoMemory, tool, argc, argv, Console{}, none);
  }
  return run(count, args, Console{});
}

}  // namespace pix
