// SPDX-License-Identifier: MIT
// End-to-end tests of what every tool reads from its command line before
// and besides its own options: --quiet, long options and the "--" that ends
// the options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "expected.hpp"
#include "run_checks.hpp"
#include "runner.hpp"

namespace {

using pixtest::Banner;
using pixtest::Bytes;
using pixtest::MessageOf;
using pixtest::Msg;
using pixtest::RunResult;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::Usage;
using Strings = std::vector<std::string>;

const char* const kTools[] = {"pixpeek", "pixtrim", "pixweld", "pixslim"};

// A folder with the sources the runs below read: a.bmp and b.bmp, 9 x 5
// pixels of 8 bits, and tall.bmp, 9 x 6.
struct Sources {
  TempDir dir;
  Strings names = {"a.bmp", "b.bmp", "tall.bmp"};
  Sources() {
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(9, 5, 8).Encode());
    pixtest::WriteFile(dir / "b.bmp", pixtest::MakeF(9, 5, 4).Encode());
    pixtest::WriteFile(dir / "tall.bmp", pixtest::MakeF(9, 6, 8).Encode());
  }
  RunResult Run(const std::string& tool, const Strings& args) const {
    return RunTool(tool, args, dir.path());
  }
  // Removes what a run made, so that the next one starts as this one did.
  void Tidy() const {
    for (const std::string& name : dir.List()) {
      bool source = false;
      for (const std::string& s : names) source = source || s == name;
      if (!source) std::remove((dir / name).c_str());
    }
  }
};

// Each tool's ordinary run on the sources; the writing tools make out.bmp.
struct Ordinary {
  std::string tool;
  Strings args;
};
const Ordinary kOrdinary[] = {
    {"pixpeek", {"-a", "a.bmp"}},
    {"pixtrim", {"-x=1,6", "-y=1,", "a.bmp", "out.bmp"}},
    {"pixweld", {"-r", "a.bmp", "b.bmp", "out.bmp"}},
    {"pixslim", {"a.bmp", "out.bmp"}},
};

std::string Line(const std::string& tool, const Strings& args) {
  std::string line = tool;
  for (const std::string& a : args) line += " \"" + a + "\"";
  return line;
}

// The destination a run made, or nothing.
Bytes Made(const Sources& src) {
  return pixtest::Exists(src.dir / "out.bmp")
             ? pixtest::ReadFile(src.dir / "out.bmp")
             : Bytes{};
}

// --quiet anywhere before a "--" takes away the banner and pixslim's
// progress lines, and nothing else: the same report, the same destination.
TEST(Quiet, AnywhereTheSameWorkWithoutBannerOrProgress) {
  Sources src;
  for (const Ordinary& o : kOrdinary) {
    const RunResult loud = src.Run(o.tool, o.args);
    ASSERT_EQ(loud.status, 0) << Line(o.tool, o.args) << ": " << loud.err;
    ASSERT_EQ(loud.err.rfind(Banner(o.tool), 0), 0u) << loud.err;
    const Bytes made = Made(src);
    if (o.tool == "pixslim") {
      EXPECT_NE(loud.err.find("Analyze : a.bmp "), std::string::npos);
    }
    src.Tidy();
    for (std::size_t at = 0; at <= o.args.size(); ++at) {
      Strings args = o.args;
      args.insert(args.begin() + static_cast<long>(at), "--quiet");
      if (at == 0) args.push_back("--quiet");  // and twice
      SCOPED_TRACE(Line(o.tool, args));
      const RunResult r = src.Run(o.tool, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, loud.out);
      EXPECT_TRUE(Made(src) == made);
      src.Tidy();
    }
  }
}

// A quiet failure: its message alone on the error stream, no banner and no
// usage text, and its status.
TEST(Quiet, FailuresKeepTheirMessageAndStatusWithoutTheUsageText) {
  Sources src;
  struct Case {
    std::string tool;
    Strings args;
    Msg msg;
    Strings names;  // the names in the message
  };
  const Case cases[] = {
      {"pixpeek", {}, Msg::NoArgument, {}},
      {"pixtrim", {}, Msg::NoArgument, {}},
      {"pixweld", {}, Msg::NoArgument, {}},
      {"pixslim", {}, Msg::NoArgument, {}},
      {"pixpeek", {"-q", "a.bmp"}, Msg::InvalidOption, {}},
      {"pixpeek", {"none.bmp"}, Msg::CantOpen, {"none.bmp"}},
      {"pixtrim", {"-q", "a.bmp", "out.bmp"}, Msg::InvalidOption, {}},
      {"pixtrim", {"a.bmp"}, Msg::NoDestination, {}},
      {"pixtrim", {"none", "out"}, Msg::CantOpen, {"none.bmp"}},
      {"pixtrim", {"-x=4,4", "a.bmp", "out.bmp"}, Msg::XCutNone, {}},
      {"pixtrim", {"a.bmp", "b.bmp"}, Msg::DestinationExists, {"b.bmp"}},
      {"pixtrim", {"a.bmp", "--bogus", "out"}, Msg::UnknownLongOption, {}},
      {"pixweld", {"-q", "a", "b", "out"}, Msg::InvalidOption, {}},
      {"pixweld",
       {"-r", "a", "tall", "out"},
       Msg::HeightSecondLarger,
       {"tall.bmp", "a.bmp"}},
      {"pixweld", {"-r", "a", "b"}, Msg::NoDestination, {}},
      {"pixweld",
       {"-r", "a", "b", "none/out"},
       Msg::CantCreate,
       {"none/out.bmp"}},
      {"pixslim", {"a.bmp"}, Msg::NoDestination, {}},
      {"pixslim", {"none", "out"}, Msg::CantOpen, {"none.bmp"}},
      // The destination is created after the analysis pass, whose line a
      // quiet run leaves out.
      {"pixslim", {"a.bmp", "none/out.bmp"}, Msg::CantCreate, {"none/out.bmp"}},
      {"pixslim", {"--bogus", "a.bmp", "out"}, Msg::UnknownLongOption, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.tool, c.args));
    std::string message;
    switch (c.names.size()) {
      case 0:
        message = MessageOf(c.tool, c.msg);
        break;
      case 1:
        message = MessageOf(c.tool, c.msg, {c.names[0]});
        break;
      default:
        message = MessageOf(c.tool, c.msg, {c.names[0], c.names[1]});
    }
    const pixtest::MessageRow& row = pixtest::RowOf(c.msg);
    // Without --quiet: the banner, the message, the usage text where it
    // follows.
    const RunResult loud = src.Run(c.tool, c.args);
    EXPECT_EQ(loud.status, row.status);
    EXPECT_TRUE(pixtest::EndsWith(loud, c.tool,
                                  message + (row.usage ? Usage(c.tool) : "")));
    for (const bool first : {true, false}) {
      Strings args = c.args;
      args.insert(first ? args.begin() : args.end(), "--quiet");
      const RunResult r = src.Run(c.tool, args);
      EXPECT_EQ(r.status, row.status) << (first ? "first" : "last");
      EXPECT_EQ(r.err, message) << (first ? "first" : "last");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(src.dir.List(), src.names) << pixtest::Names(src.dir);
    }
  }
}

TEST(Quiet, WithHelpOrVersionTheAnswerAlone) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string version =
        std::string(tool) + " " + PIX_TEST_VERSION + "\n";
    const struct {
      Strings args;
      std::string out;
    } cases[] = {
        {{"--quiet", "--help"}, Usage(tool)},
        {{"--help", "--quiet"}, Usage(tool)},
        {{"--quiet", "--version", "--quiet"}, version},
    };
    for (const auto& c : cases) {
      const RunResult r = RunTool(tool, c.args);
      EXPECT_EQ(r.status, 0) << Line(tool, c.args);
      EXPECT_EQ(r.out, c.out) << Line(tool, c.args);
      EXPECT_EQ(r.err, "") << Line(tool, c.args);
    }
  }
}

// Only a bare --quiet before the first "--" is the frame's: after the "--"
// it is a name, and with a value it reaches the tool, which refuses it as
// it refuses a misplaced --help.
TEST(Quiet, OnlyABareQuietBeforeTheEndMarkerCounts) {
  Sources src;
  struct Case {
    std::string tool;
    Strings args;
    Msg msg;
    Strings names;
  };
  const Case cases[] = {
      {"pixtrim", {"--", "--quiet", "out"}, Msg::CantOpen, {"--quiet.bmp"}},
      {"pixweld",
       {"-r", "--", "--quiet", "b", "out"},
       Msg::CantOpen,
       {"--quiet.bmp"}},
      {"pixslim", {"--", "--quiet", "out"}, Msg::CantOpen, {"--quiet.bmp"}},
      {"pixpeek", {"--quiet=yes", "a.bmp"}, Msg::InvalidOption, {}},
      {"pixtrim", {"--quiet=yes", "a.bmp", "out"}, Msg::InvalidOption, {}},
      {"pixweld", {"-r", "a", "b", "out", "--quiet="}, Msg::InvalidOption, {}},
      {"pixslim", {"a.bmp", "--quiet=1", "out"}, Msg::InvalidOption, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.tool, c.args));
    const RunResult r = src.Run(c.tool, c.args);
    const pixtest::MessageRow& row = pixtest::RowOf(c.msg);
    EXPECT_EQ(r.status, row.status);
    const std::string message = c.names.empty()
                                    ? MessageOf(c.tool, c.msg)
                                    : MessageOf(c.tool, c.msg, {c.names[0]});
    EXPECT_EQ(r.err, Banner(c.tool) + message + Usage(c.tool));
    EXPECT_EQ(src.dir.List(), src.names) << pixtest::Names(src.dir);
  }
}

// Long options anywhere, and the "--" after which every argument is a name,
// in each tool: a refusal is its message, the usage text and its status,
// and leaves nothing behind; a run after a "--" makes what the same run on
// plain names makes.
TEST(LongOptions, AnywhereAndTheEndMarkerInEveryTool) {
  Sources src;
  pixtest::WriteFile(src.dir / "-a.bmp", pixtest::ReadFile(src.dir / "a.bmp"));
  pixtest::WriteFile(src.dir / "--a.bmp", pixtest::ReadFile(src.dir / "a.bmp"));
  src.names = src.dir.List();
  struct Case {
    std::string tool;
    Strings args;
    int status;
    std::string message;    // before the usage text, which follows
    std::string made = "";  // the destination a run makes
    Strings plain = {};     // the same run on plain names, making out.bmp
  };
  const std::string invalid = "Invalid option !!\n";
  const Case cases[] = {
      // An unknown long option, with or without a value, anywhere.
      {"pixpeek", {"--bogus", "a.bmp"}, 5, invalid},
      {"pixpeek", {"a.bmp", "--bogus=1"}, 5, invalid},
      {"pixtrim", {"--bogus", "a.bmp", "out.bmp"}, 5, invalid},
      {"pixtrim", {"a.bmp", "--bogus=", "out.bmp"}, 5, invalid},
      {"pixtrim", {"a.bmp", "out.bmp", "--x=1,6"}, 5, invalid},
      {"pixweld", {"--bogus", "-r", "a", "b", "out"}, 5, invalid},
      {"pixweld", {"-r", "a", "--r", "b", "out"}, 5, invalid},
      {"pixweld", {"-r", "a", "b", "out", "--bogus=-r"}, 5, invalid},
      {"pixslim", {"--bogus", "a.bmp", "out.bmp"}, 5, invalid},
      {"pixslim", {"a.bmp", "out.bmp", "--out=x"}, 5, invalid},
      // pixslim takes an argument that begins with "--" for a long option,
      // also one that names a file.
      {"pixslim", {"--a.bmp", "out.bmp"}, 5, invalid},
      // --help and --version not alone: invalid options, as always (pixtrim's
      // own text); in pixslim no longer names.
      {"pixtrim", {"--help", "a.bmp", "out.bmp"}, 5, "OptionInvalid !!\n"},
      {"pixtrim", {"a.bmp", "out.bmp", "--version"}, 5, "OptionInvalid !!\n"},
      {"pixweld", {"-r", "a", "b", "out", "--help"}, 5, invalid},
      {"pixslim", {"--help", "a.bmp", "out.bmp"}, 5, invalid},
      // After the "--", arguments that begin with '-' or '/' are names.
      {"pixtrim",
       {"-x=1,6", "--", "-a.bmp", "-out"},
       0,
       "",
       "-out.bmp",
       {"-x=1,6", "a.bmp", "out.bmp"}},
      {"pixtrim",
       {"a.bmp", "--", "-x=1,6"},
       0,
       "",
       "-x=1,6.bmp",
       {"a.bmp", "out.bmp"}},
      {"pixtrim", {"--", "/x=1,6", "out"}, 2, "Cant' Find /x=1,6.bmp !!:\n"},
      {"pixweld",
       {"-r", "--", "-a.bmp", "--a", "-r"},
       0,
       "",
       "-r.bmp",
       {"-r", "a", "a", "out"}},
      {"pixweld", {"-r", "a", "--", "/b", "out"}, 2, "Cant' Find /b.bmp !!:\n"},
      // pixweld's direction comes first, before the "--".
      {"pixweld", {"--", "-r", "a", "b", "out"}, 5, invalid},
      {"pixslim",
       {"--", "--a.bmp", "--out"},
       0,
       "",
       "--out.bmp",
       {"a.bmp", "out.bmp"}},
      {"pixslim",
       {"./--a.bmp", "./--out.bmp"},
       0,
       "",
       "--out.bmp",
       {"a.bmp", "out.bmp"}},
      {"pixslim", {"--", "/x", "out"}, 2, "Cant' Find /x.bmp !!:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Line(c.tool, c.args));
    const RunResult r = src.Run(c.tool, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    if (c.status != 0) {
      EXPECT_EQ(r.err, Banner(c.tool) + c.message + Usage(c.tool));
      EXPECT_EQ(src.dir.List(), src.names) << pixtest::Names(src.dir);
      continue;
    }
    ASSERT_TRUE(pixtest::Exists(src.dir / c.made)) << pixtest::Names(src.dir);
    const Bytes made = pixtest::ReadFile(src.dir / c.made);
    src.Tidy();
    const RunResult plain = src.Run(c.tool, c.plain);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(made == Made(src)) << Line(c.tool, c.plain);
    src.Tidy();
  }
}

// pixtrim's ranges are numbers: a range option without '=', or with other
// characters after it, is an invalid option; texts of numbers are read as
// they always were.
TEST(PixtrimRanges, TextsThatAreNotNumbersAreRefusedBesideTheAcceptedOnes) {
  Sources src;
  const RunResult plain =
      src.Run("pixtrim", {"-x=1,6", "-y=2,4", "a.bmp", "out.bmp"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Bytes cut = Made(src);
  src.Tidy();
  // Each pair of options cuts columns 1 to 6 and rows 2 to 4.
  const Strings accepted[] = {
      {"-x= 1, 6", "-y=+2,\t4"},     {"-x=9,1,6", "-y=2,4"},
      {"/X=1,6", "-Y=2,4"},          {"-y=2,9", "-y=4", "-x=+1,+6"},
      {"-x=-1,1,6", "-y=00002,4 7"},
  };
  for (const Strings& options : accepted) {
    Strings args = options;
    args.insert(args.end(), {"a.bmp", "out.bmp"});
    SCOPED_TRACE(Line("pixtrim", args));
    const RunResult r = src.Run("pixtrim", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, plain.err);
    EXPECT_TRUE(Made(src) == cut);
    src.Tidy();
  }
  for (const char* option :
       {"-x", "-x10", "-y5,8", "-x=abc", "-x=10:20", "-x=1-6", "-x=1e5",
        "-x=5px", "-y=2,4=", "-y=- 2", "-y=2,4-"}) {
    const Strings args = {option, "a.bmp", "out.bmp"};
    SCOPED_TRACE(Line("pixtrim", args));
    const RunResult r = src.Run("pixtrim", args);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err,
              Banner("pixtrim") + "OptionInvalid !!\n" + Usage("pixtrim"));
    EXPECT_EQ(src.dir.List(), src.names) << pixtest::Names(src.dir);
  }
}

}  // namespace
