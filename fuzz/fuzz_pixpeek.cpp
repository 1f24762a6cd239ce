// SPDX-License-Identifier: MIT
// Fuzz target of pixpeek: the first byte picks the options, the rest is the
// bitmap file.
//
//   byte 0 % 4: 0 "-a", 1 "-p", 2 "-h", 3 no option
//   byte 0 / 4 % 3: 0 the plain report, 1 "--verbose", 2 "--json", whose
//                   report must be a JSON array of one object of the file
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "harness.hpp"
#include "json_reader.hpp"
#include "pixpeek.hpp"

namespace {

// Runs pixpeek with `args` into a report that is kept; returns the status.
int RunKeepingReport(const std::vector<std::string>& args,
                     std::string& report) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  if (out == nullptr) pixfuzz::Finding("harness", "open_memstream failed");
  pix::Console con = pixfuzz::NullConsole();
  con.out = out;
  std::vector<const char*> argv{"pixpeek"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int status =
      pix::RunPixpeek(static_cast<int>(argv.size()), argv.data(), con);
  std::fclose(out);
  report.assign(text, length);
  std::free(text);
  return status;
}

// The rules of a JSON report of `source`, whichever status the run had.
void CheckJsonReport(const std::string& report, const std::string& source) {
  try {
    const pixtest::Json all = pixtest::ParseJson(report);
    if (all.kind != pixtest::Json::Kind::Array || all.items.size() != 1 ||
        all[0]["name"].Str() != source) {
      pixfuzz::Finding("pixpeek", "--json gave no single object of the file");
    }
  } catch (const std::exception& e) {
    pixfuzz::Finding("pixpeek", std::string("--json: ") + e.what());
  }
}

}  // namespace

// Runs pixpeek once on the input as laid out above and checks the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string source = pixfuzz::InWork("in.bmp");
  static const char* const kOptions[] = {"-a", "-p", "-h", nullptr};
  static const char* const kReports[] = {nullptr, "--verbose", "--json"};
  const uint8_t pick = size > 0 ? data[0] : 0;
  const uint8_t* file = size > 0 ? data + 1 : data;
  const std::size_t fileSize = size > 0 ? size - 1 : 0;
  pixfuzz::WriteBytes(source, file, fileSize);

  std::vector<std::string> args;
  if (const char* option = kOptions[pick % 4]) args.emplace_back(option);
  const char* report = kReports[pick / 4 % 3];
  if (report) args.emplace_back(report);
  args.push_back(source);
  int status = 0;
  if (pick / 4 % 3 == 2) {
    std::string json;
    status = RunKeepingReport(args, json);
    CheckJsonReport(json, source);
  } else {
    status = pixfuzz::RunTool(pix::RunPixpeek, "pixpeek", args);
  }
  pixfuzz::CheckRun({"pixpeek",
                     {0, 3, 14},
                     {{source, std::vector<uint8_t>(file, file + fileSize)}},
                     ""},
                    status);
  return 0;
}
