// SPDX-License-Identifier: GPL-3.0-or-later
// quintaro-batch as a user runs it: its checks, its questions, its report and exit statuses,
// and the files it writes.
#include "batch/Batch.h"
#include "batch/Selection.h"
#include "batch/Texts.h"
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "formats/PngFile.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/TestUtil.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quintaro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TTempDir;
using test::U16;
using test::WriteFileBytes;

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

std::string BatchPath() {
  if (const char* path = std::getenv("QUINTARO_BATCH"))
    return path;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintaro-batch")
      .string();
}

// Runs quintaro-batch with standard input from /dev/null, so it is never on a terminal; with a
// signal, sends it that signal once the run has taken SignalAfter. Prepare runs in the child
// just before the program starts (to set a limit, say).
TRun RunBatch(const std::vector<std::string>& arguments, const std::string& lang = "en_US.UTF-8",
              int signal = 0, std::chrono::milliseconds signalAfter = {},
              const std::function<void()>& prepare = {}) {
  TTempDir scratch;
  const std::string out = scratch / "out", err = scratch / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    setenv("LANG", lang.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    if (prepare)
      prepare();
    const std::string path = BatchPath();
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (signal != 0) {
    std::this_thread::sleep_for(signalAfter);
    kill(pid, signal);
  }
  waitpid(pid, &status, 0);
  TRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto o = ReadFileBytes(out), e = ReadFileBytes(err);
  run.Out.assign(o.begin(), o.end());
  run.Err.assign(e.begin(), e.end());
  return run;
}

TEST(QuintaroBatch, ChecksEntriesInOrderInBothLanguages) {
  TTempDir dir;
  const std::string d = dir.Path().string();
  const struct {
    std::vector<std::string> Args;
    const char* English;
    const char* Swedish;
  } cases[] = {
      {{"--size", "8"},
       "Specify an existing source directory.",
       "Ange en existerande källkatalog."},
      {{"--size", "0", d + "/none", d}, "Specify an existing source directory.", nullptr},
      {{d}, "Specify an existing destination directory.", "Ange en existerande målkatalog."},
      {{d, d + "/none"}, "Specify an existing destination directory.", nullptr},
      {{d, d},
       "Specify a positive integer in the field size.",
       "Ange ett positivt heltal i fältet storlek."},
      {{"--size", "00", d, d}, "Specify a positive integer in the field size.", nullptr},
      {{"--size", "+5", d, d}, "Specify a positive integer in the field size.", nullptr},
      {{"--size", "2147483648", d, d}, "Specify a positive integer in the field size.", nullptr},
      {{"--size", "8", "--quality", "0", d, d},
       "Specify an integer from 1 to 100 in the field quality.",
       "Ange ett heltal från 1 till 100 i fältet kvalité."},
      {{"--size", "8", "--quality", "101", d, d},
       "Specify an integer from 1 to 100 in the field quality.",
       nullptr},
      {{"--size", "8", "--quality=", d, d},
       "Specify an integer from 1 to 100 in the field quality.",
       nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    TRun run = RunBatch(c.Args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, std::string(c.English) + "\n");
    if (!c.Swedish)
      continue;
    run = RunBatch(c.Args, "sv_SE.UTF-8");
    EXPECT_EQ(run.Err, std::string(c.Swedish) + "\n");
    // The switch wins over the locale, wherever it stands.
    std::vector<std::string> args = c.Args;
    args.push_back("/english");
    EXPECT_EQ(RunBatch(args, "sv_SE.UTF-8").Err, std::string(c.English) + "\n");
  }
}

TEST(QuintaroBatch, NoImagesAndUnknownOptions) {
  TTempDir dir, other;
  TRun run = RunBatch({"--size", "007", dir.Path().string(), other.Path().string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "No images were found.\n");
  EXPECT_EQ(
      RunBatch({"--size", "8", dir.Path().string(), other.Path().string()}, "sv_SE.UTF-8").Err,
      "Inga bilder hittades.\n");
  // Nothing at all: how to use it.
  run = RunBatch({});
  EXPECT_EQ(run.Status, 2);
  EXPECT_TRUE(run.Err.starts_with("Usage: quintaro-batch")) << run.Err;
  EXPECT_EQ(RunBatch({"--bogus"}).Status, 2);
  EXPECT_EQ(RunBatch({"--size"}).Status, 2);
  EXPECT_EQ(RunBatch({"a", "b", "c"}).Status, 2);
  run = RunBatch({"--help"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_NE(run.Out.find("--size N"), std::string::npos);
}

TEST(QuintaroBatch, OverwritingNeedsYesWithoutATerminal) {
  TTempDir dir;
  test::SaveJPEGFile(dir / "a.jpg", test::MakePicture(40, 30));
  const auto original = ReadFileBytes(dir / "a.jpg");
  const std::string d = dir.Path().string();
  // One directory named in other ways is still one directory.
  fs::create_directory_symlink(dir.Path(), dir / "link");
  for (const std::string& dest : {d, d + "/", d + "/.", d + "//", (dir / "link"), d + "/link/"}) {
    SCOPED_TRACE(dest);
    TRun run = RunBatch({"--size", "20", d, dest});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("Source and destination directory is pointing to the same path"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), original);
  }
  fs::remove(dir / "link");
  TRun run;

  // Different kinds in the same directory are no overwrite: no question.
  run = RunBatch({"--size", "20", "--write-bmp", d, d});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(fs::exists(dir / "a.BMP"));

  run = RunBatch({"--size", "20", "--yes", d, d});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_FALSE(fs::exists(dir / "a.jpg"));
  TBitmap result;
  ASSERT_TRUE(LoadJPEGFile(U16(dir / "a.JPG"), result));
  EXPECT_EQ(result.Width(), 20);
  EXPECT_EQ(result.Height(), 15);
}

// Good photos among empty, cut-short, garbage and absurd files: every good one is converted,
// the bad ones are named and leave nothing behind, quickly.
TEST(QuintaroBatch, MixedDirectoryConvertsGoodFilesAndNamesBadOnes) {
  TTempDir src, dst;
  test::SaveJPEGFile(src / "good1.jpg", test::MakePicture(64, 48, 1));
  test::SaveJPEGFile(src / "Good2.JPG", test::MakePicture(48, 64, 2));
  WriteFileBytes(src / "empty.jpg", {});
  WriteFileBytes(src / "garbage.jpg", std::vector<std::uint8_t>(500, 0x5A));
  auto cut = ReadFileBytes(src / "good1.jpg");
  cut.resize(20);
  WriteFileBytes(src / "cut.jpg", cut);
  // A JPEG whose frame header claims 65500 x 65500 pixels.
  auto huge = ReadFileBytes(src / "good1.jpg");
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFF;
      huge[i + 6] = huge[i + 8] = 0xDC;
      break;
    }
  WriteFileBytes(src / "huge.jpg", huge);
  fs::create_directory(src / "folder.jpg");
  ASSERT_EQ(mkfifo((src / "pipe.jpg").c_str(), 0600), 0); // opened, it would wait for a writer
  WriteFileBytes(dst / "garbage.JPG", {'k', 'e', 'e', 'p'});

  const auto start = std::chrono::steady_clock::now();
  TRun run = RunBatch({"--size", "32", src.Path().string(), dst.Path().string()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.Status, 3) << run.Err;
  EXPECT_NE(run.Out.find("Done! It took an average of "), std::string::npos);
  for (const auto& [bad, why] : std::vector<std::pair<std::string, std::string>>{
           {"empty.jpg", "empty file"},
           {"garbage.jpg", "not a photo in any format read (JPEG, "},
           {"cut.jpg", "damaged ("},
           {"pipe.jpg", "not a regular file"}})
    EXPECT_NE(run.Err.find("Could not convert: " + (src / bad) + ": " + why), std::string::npos)
        << bad;
  EXPECT_EQ(run.Err.find("good"), std::string::npos);
  EXPECT_EQ(run.Err.find("folder"), std::string::npos);

  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dst.Path()))
    written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  // huge.jpg is either refused or decoded from its few bytes; it never takes the machine.
  written.erase(std::remove(written.begin(), written.end(), "huge.JPG"), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"Good2.JPG", "garbage.JPG", "good1.JPG"}));
  EXPECT_EQ(ReadFileBytes(dst / "garbage.JPG"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// The files written are those of the conversion itself, one at a time or several at once.
TEST(QuintaroBatch, WritesExactlyWhatTheConversionGives) {
  TTempDir src, expected;
  const std::vector<std::string> names = {"IMG9", "IMG10", "a", "B", "c", "broken"};
  for (std::size_t k = 0; k + 1 < names.size(); ++k)
    test::SaveBMPFile(src / (names[k] + (k % 2 ? ".BMP" : ".bmp")),
                      test::MakePicture(90 - 7 * static_cast<int>(k), 60 + 9 * static_cast<int>(k),
                                        static_cast<std::uint32_t>(k)));
  WriteFileBytes(src / "broken.bmp", {'B', 'M', 1, 2, 3});
  test::SaveBMPFile(src / "skip.jpg", test::MakePicture(10, 10));
  for (std::size_t k = 0; k + 1 < names.size(); ++k) {
    const std::string source = src / (names[k] + (k % 2 ? ".BMP" : ".bmp"));
    ASSERT_TRUE(ResampleImageFile(0, U16(source), U16(expected / (names[k] + ".BMP")), 50, 80));
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    TTempDir dst;
    TRun run = RunBatch({"--size", "50", "--read-bmp", "--write-bmp", "--quiet", "--jobs", jobs,
                         src.Path().string(), dst.Path().string()});
    ASSERT_EQ(run.Status, 3) << run.Err;
    EXPECT_EQ(run.Err, "Could not convert: " + (src / "broken.bmp") +
                           ": damaged (the BMP header is not valid)\n");
    EXPECT_TRUE(run.Out.starts_with("Done! It took an average of ")) << run.Out;
    EXPECT_TRUE(run.Out.ends_with(" seconds per image.\n")) << run.Out;
    for (std::size_t k = 0; k + 1 < names.size(); ++k)
      EXPECT_EQ(ReadFileBytes(dst / (names[k] + ".BMP")),
                ReadFileBytes(expected / (names[k] + ".BMP")))
          << names[k];
    EXPECT_FALSE(fs::exists(dst / "skip.BMP"));
    EXPECT_FALSE(fs::exists(dst / "broken.BMP"));
  }
  EXPECT_EQ(
      RunBatch({"--size", "50", "--jobs", "0", src.Path().string(), src.Path().string()}).Status,
      2);
}

// The quality asked for reaches the encoder, one photo at a time or several at once.
TEST(QuintaroBatch, QualityReachesTheFile) {
  TTempDir src, expected;
  for (int k = 0; k < 3; ++k)
    test::SaveJPEGFile(src / ("p" + std::to_string(k) + ".jpg"), test::MakePicture(80, 60, k));
  for (int k = 0; k < 3; ++k) {
    const std::string name = "p" + std::to_string(k);
    ASSERT_TRUE(
        ResampleImageFile(0, U16(src / (name + ".jpg")), U16(expected / (name + ".JPG")), 40, 37));
  }
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    TTempDir dst;
    const TRun run = RunBatch({"--size", "40", "--quality", "37", "--jobs", jobs,
                               src.Path().string(), dst.Path().string()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (int k = 0; k < 3; ++k) {
      const std::string name = "p" + std::to_string(k) + ".JPG";
      EXPECT_EQ(ReadFileBytes(dst / name), ReadFileBytes(expected / name)) << name;
    }
  }
}

// Photos whose names differ only in capitals stay photos of their own: none replaces another,
// with one job or several, in another directory or in place.
// A signal stops the run within moments: the photos in work are abandoned, no temporary file is
// left, every destination is whole, and the exit status is 128 + the signal.
TEST(QuintaroBatch, SignalsStopTheRunAndLeaveNoTemporaryFile) {
  TTempDir src;
  for (int k = 0; k < 40; ++k)
    test::SaveBMPFile(src / ("p" + std::to_string(k) + ".bmp"), test::MakePicture(1200, 900, k));
  for (const auto& [signal, jobs] :
       std::vector<std::pair<int, const char*>>{{SIGINT, "1"}, {SIGTERM, "2"}, {SIGHUP, "1"}}) {
    SCOPED_TRACE(std::to_string(signal) + " jobs " + jobs);
    TTempDir dst;
    const auto start = std::chrono::steady_clock::now();
    const TRun run = RunBatch({"--size", "1000", "--read-bmp", "--write-bmp", "--jobs", jobs,
                               src.Path().string(), dst.Path().string()},
                              "en_US.UTF-8", signal, std::chrono::milliseconds(400));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.Status, 128 + signal) << run.Err;
    EXPECT_NE(run.Err.find("Stopped: "), std::string::npos) << run.Err;
    for (const auto& entry : fs::directory_iterator(dst.Path())) {
      const std::string name = entry.path().filename();
      EXPECT_EQ(name.find(".quintaro-partial-"), std::string::npos) << name;
      TBitmap result;
      EXPECT_TRUE(LoadBMPFile(U16(entry.path().string()), result)) << name;
      EXPECT_EQ(result.Width(), 1000) << name;
    }
  }
}

// One record of a report line, as Python's json module reads it: paths as the bytes they name.
struct TReportRecord {
  std::string Destination, Status, Reason;
  int Width = 0, Height = 0;
  int Quality = 0; // 0 for null
};

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Reads a report with a real JSON parser (Python's), checking each line's keys and types, and
// gives its records by source; a source reported twice fails the test.
std::map<std::string, TReportRecord> ReadReport(const std::string& report) {
  TTempDir scratch;
  const std::string script = scratch / "read.py";
  const std::string text = R"(import json, os, sys
keys = {"source", "destination", "status", "reason", "seconds", "width", "height", "quality"}
for line in open(sys.argv[1], "rb"):
    assert line.endswith(b"\n"), line
    o = json.loads(line)
    assert set(o) == keys, o
    assert o["status"] in ("converted", "converted with warnings", "failed"), o
    assert type(o["seconds"]) in (int, float) and o["seconds"] >= 0, o
    assert (o["reason"] is None) == (o["status"] == "converted"), o
    sizes = [o["width"], o["height"]]
    assert all(type(v) is int for v in sizes) if o["status"] != "failed" else sizes == [None, None], o
    assert o["quality"] is None or (type(o["quality"]) is int and 1 <= o["quality"] <= 100), o
    assert o["quality"] is None or o["status"] != "failed", o
    hexed = lambda s: "-" if s is None else os.fsencode(s).hex() or "-"
    print(hexed(o["source"]), hexed(o["destination"]), o["status"].replace(" ", "_"),
          o["width"] or 0, o["height"] or 0, o["quality"] or 0, o["reason"] or "-", sep="\t")
)";
  WriteFileBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  std::map<std::string, TReportRecord> records;
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + report).c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe)
    return records;
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << "the report does not read as JSON lines: " << report;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string source, destination;
    TReportRecord r;
    fields >> source >> destination >> r.Status >> r.Width >> r.Height >> r.Quality;
    std::getline(fields >> std::ws, r.Reason);
    r.Destination = destination == "-" ? "" : FromHex(destination);
    EXPECT_TRUE(records.emplace(FromHex(source), r).second) << "reported twice: " << source;
  }
  return records;
}

// The files under a directory (links and directories left out), by their relative paths.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file() && !it->is_symlink())
      files.insert(fs::relative(it->path(), root).string());
  return files;
}

// A tree of photos with the awkward parts of real trees: nested directories, a space, a line
// break and a byte that is not UTF-8 in names, a link to a photo, links that make loops (to the
// tree itself and to a parent) and one that leads out of the tree to photos of another.
struct TPhotoTree {
  TTempDir Root;
  std::string Source = Root / "photos", Outside = Root / "outside";
  TPhotoTree() {
    for (const char* dir : {"photos/sub/deeper", "outside"})
      fs::create_directories(Root / dir);
    int seed = 0;
    for (const char* name :
         {"a.jpg", "b c.jpg", "line\nbreak.jpg", "sub/d.jpg", "sub/\xff.jpg", "sub/deeper/e.JPG"})
      test::SaveJPEGFile(Source + "/" + name, test::MakePicture(40 + seed, 30, seed)), ++seed;
    test::SaveJPEGFile(Outside + "/x.jpg", test::MakePicture(30, 30, 9));
    WriteFileBytes(Source + "/notes.txt", {'n', 'o'});
    fs::create_symlink("sub/d.jpg", Source + "/linked.jpg");
    fs::create_directory_symlink(".", Source + "/loop");
    fs::create_directory_symlink("..", Source + "/sub/up");
    fs::create_directory_symlink("../outside", Source + "/out");
  }
};

// --recursive, --files-from and --shard over one tree: what is written where, what the report
// says of each photo (read with a JSON parser), the exit status, and the bytes of each result,
// which are those of the photo converted alone. A row with shards runs once per shard, into one
// destination and one report: together they must cover the set exactly once.
TEST(QuintaroBatch, TreesListsAndShards) {
  const std::set<std::string> tree = {"a.JPG",     "b c.JPG",      "linked.JPG",
                                      "sub/d.JPG", "sub/\xff.JPG", "sub/deeper/e.JPG"};
  const std::string absolute = "the path is absolute", climbs = "the path leads out of the source",
                    leaves = "the destination directory leads out", missing = "the file does not",
                    notPhoto = "the name is not that of a photo";
  auto converted = [](const std::set<std::string>& written) {
    std::map<std::string, std::string> report;
    for (const std::string& name : written)
      report[name.substr(0, name.size() - 4) + (name.ends_with("e.JPG") ? ".JPG" : ".jpg")] =
          "converted";
    return report;
  };
  enum TDest { Beside, InsideSource, LinkedOut };
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    std::string List; // written to a file given to --files-from
    TDest Dest;
    int Shards; // 0: one run
    int Status;
    std::set<std::string> Written;
    std::map<std::string, std::string> Report; // source: "converted" or the failure's start
  } cases[] = {
      {"nested directories; loops and links out not followed; line break left out",
       {"--recursive"},
       "",
       Beside,
       0,
       0,
       tree,
       converted(tree)},
      {"destination inside the source is not entered",
       {"--recursive"},
       "",
       InsideSource,
       0,
       0,
       tree,
       converted(tree)},
      {"three shards of the tree", {"--recursive"}, "", Beside, 3, 0, tree, converted(tree)},
      {"a list: paths that leave the source, missing ones and other names fail",
       {},
       "a.jpg\nsub/d.jpg\r\n./sub/../b c.jpg\nsub/d.jpg\n/etc/x.jpg\n../outside/x.jpg\n"
       "sub/../../outside/x.jpg\nmissing.jpg\nsub/nowhere/f.jpg\nnotes.txt\n\n",
       Beside,
       0,
       3,
       {"a.JPG", "b c.JPG", "sub/d.JPG"},
       {{"a.jpg", "converted"},
        {"sub/d.jpg", "converted"},
        {"b c.jpg", "converted"},
        {"/etc/x.jpg", absolute},
        {"../outside/x.jpg", climbs},
        {"sub/../../outside/x.jpg", climbs},
        {"missing.jpg", missing},
        {"sub/nowhere/f.jpg", missing},
        {"notes.txt", notPhoto}}},
      {"two shards of a list, each with its share of failures",
       {},
       "a.jpg\nsub/d.jpg\n/etc/x.jpg\n../x.jpg\nmissing.jpg\n",
       Beside,
       2,
       3,
       {"a.JPG", "sub/d.JPG"},
       {{"a.jpg", "converted"},
        {"sub/d.jpg", "converted"},
        {"/etc/x.jpg", absolute},
        {"../x.jpg", climbs},
        {"missing.jpg", missing}}},
      {"a name with a line break, and one not UTF-8, listed with --null",
       {"--null"},
       std::string("line\nbreak.jpg\0sub/\xff.jpg\0", 26),
       Beside,
       0,
       0,
       {"line\nbreak.JPG", "sub/\xff.JPG"},
       {{"line\nbreak.jpg", "converted"}, {"sub/\xff.jpg", "converted"}}},
      {"the same list without --null is two other paths",
       {},
       "line\nbreak.jpg\n",
       Beside,
       0,
       3,
       {},
       {{"line", notPhoto}, {"break.jpg", missing}}},
      {"a link in the destination that leads out of it is not followed",
       {},
       "sub/d.jpg\nsub/deeper/e.JPG\na.jpg\n",
       LinkedOut,
       0,
       3,
       {"a.JPG"},
       {{"sub/d.jpg", leaves}, {"sub/deeper/e.JPG", leaves}, {"a.jpg", "converted"}}},
      {"an empty shard ends well",
       {},
       "a.jpg\n",
       Beside,
       2,
       0,
       {"a.JPG"},
       {{"a.jpg", "converted"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhotoTree t;
    std::string dest = t.Root / "results";
    const std::string elsewhere = t.Root / "elsewhere";
    if (c.Dest == InsideSource) {
      dest = t.Source + "/results";
      fs::create_directory(dest);
      test::SaveJPEGFile(dest + "/old.jpg", test::MakePicture(30, 20));
    } else {
      fs::create_directory(dest);
    }
    if (c.Dest == LinkedOut) {
      fs::create_directory(elsewhere);
      fs::create_directory_symlink(elsewhere, dest + "/sub");
    }
    const std::string report = t.Root / "report.jsonl", list = t.Root / "list";
    std::vector<std::string> args = {"--size", "20", "--quiet", "--report", report};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    if (!c.List.empty()) {
      WriteFileBytes(list, std::vector<std::uint8_t>(c.List.begin(), c.List.end()));
      args.insert(args.end(), {"--files-from", list});
    }
    args.insert(args.end(), {t.Source, dest});
    for (int k = 0; k < std::max(c.Shards, 1); ++k) {
      std::vector<std::string> run = args;
      if (c.Shards > 0)
        run.insert(run.begin(), {"--shard", std::to_string(k) + "/" + std::to_string(c.Shards),
                                 "--jobs", std::to_string(k + 1)});
      const TRun result = RunBatch(run);
      const bool shardFails = std::any_of(c.Report.begin(), c.Report.end(), [&](const auto& r) {
        return c.Shards > 0 && r.second != "converted" &&
               Fnv1a64(r.first) % static_cast<std::uint64_t>(c.Shards) ==
                   static_cast<std::uint64_t>(k);
      });
      EXPECT_EQ(result.Status, c.Shards > 0 ? (shardFails ? 3 : 0) : c.Status)
          << "shard " << k << "\n"
          << result.Err;
    }

    std::set<std::string> written = FilesUnder(dest);
    if (c.Dest == InsideSource) {
      EXPECT_EQ(written.erase("old.jpg"), 1u);
    }
    EXPECT_EQ(written, c.Written);
    if (c.Dest == LinkedOut) {
      EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    for (const std::string& name : written) {
      SCOPED_TRACE(name);
      const std::string source = t.Source + "/" + name.substr(0, name.size() - 4) +
                                 (name.ends_with("e.JPG") ? ".JPG" : ".jpg");
      TTempDir alone;
      ASSERT_TRUE(ResampleImageFile(0, U16(source), U16(alone / "r.JPG"), 20, 80));
      EXPECT_EQ(ReadFileBytes(dest + "/" + name), ReadFileBytes(alone / "r.JPG"));
    }

    const std::map<std::string, TReportRecord> records = ReadReport(report);
    EXPECT_EQ(records.size(), c.Report.size());
    for (const auto& [source, expected] : c.Report) {
      SCOPED_TRACE(source);
      const auto found = records.find(source);
      ASSERT_NE(found, records.end());
      const TReportRecord& r = found->second;
      if (expected == "converted") {
        EXPECT_EQ(r.Status, "converted");
        EXPECT_EQ(r.Destination, source.substr(0, source.size() - 4) + ".JPG");
        EXPECT_EQ(std::max(r.Width, r.Height), 20);
      } else {
        EXPECT_EQ(r.Status, "failed");
        EXPECT_TRUE(r.Reason.starts_with(expected)) << r.Reason;
      }
    }
  }
}

// Photos whose results would meet on one name (in any capitals) each get their own result: the
// first in the batch's order the plain name, every later one its whole name with the result's
// extension. The same with any number of jobs, in every shard and from a list; in place no
// result replaces another photo, and a photo may still replace itself.
TEST(QuintaroBatch, OneResultNamePerPhoto) {
  const std::vector<std::string> four = {"IMG_1.jpg", "IMG_1.jpeg", "IMG_1.JPG", "IMG_1.jfif"};
  const struct {
    const char* Name;
    std::vector<std::string> Photos; // photo N is 40 + 10 N pixels wide, so results tell apart
    bool InPlace, Bmp;
    std::vector<std::string> Options;
    std::string List;
    int Shards;
    std::map<std::string, std::string> Results; // source: destination
  } cases[] = {
      {"four names, one result name",
       four,
       false,
       false,
       {},
       "",
       0,
       {{"IMG_1.jfif", "IMG_1.JPG"},
        {"IMG_1.jpeg", "IMG_1.jpeg.JPG"},
        {"IMG_1.JPG", "IMG_1.JPG.JPG.JPG"}, // IMG_1.JPG.JPG is IMG_1.jpg.JPG in capitals
        {"IMG_1.jpg", "IMG_1.jpg.JPG"}}},
      {"the same in three shards",
       four,
       false,
       false,
       {},
       "",
       3,
       {{"IMG_1.jfif", "IMG_1.JPG"},
        {"IMG_1.jpeg", "IMG_1.jpeg.JPG"},
        {"IMG_1.JPG", "IMG_1.JPG.JPG.JPG"},
        {"IMG_1.jpg", "IMG_1.jpg.JPG"}}},
      {"in place: IMG_1.JPG keeps its name, the others never take it",
       four,
       true,
       false,
       {"--yes"},
       "",
       0,
       {{"IMG_1.jfif", "IMG_1.jfif.JPG"},
        {"IMG_1.jpeg", "IMG_1.jpeg.JPG"},
        {"IMG_1.JPG", "IMG_1.JPG"},
        {"IMG_1.jpg", "IMG_1.jpg.JPG"}}},
      {"in place a photo alone becomes its own result",
       {"photo.jpg"},
       true,
       false,
       {"--yes"},
       "",
       0,
       {{"photo.jpg", "photo.JPG"}}},
      {"names in other capitals",
       {"img_1.jpg", "IMG_1.JPG", "Img_1.jpg"},
       false,
       false,
       {},
       "",
       0,
       {{"img_1.jpg", "img_1.JPG"},
        {"Img_1.jpg", "Img_1.jpg.JPG"},
        {"IMG_1.JPG", "IMG_1.JPG.JPG.JPG"}}},
      {"bitmaps in place",
       {"scan.bmp", "SCAN.BMP"},
       true,
       true,
       {"--yes", "--read-bmp", "--write-bmp"},
       "",
       0,
       {{"scan.bmp", "scan.BMP"}, {"SCAN.BMP", "SCAN.BMP.BMP"}}},
      {"a list decides by its own order",
       {"IMG_1.jfif", "IMG_1.jpg"},
       false,
       false,
       {},
       "IMG_1.jpg\nIMG_1.jfif\n",
       2,
       {{"IMG_1.jpg", "IMG_1.JPG"}, {"IMG_1.jfif", "IMG_1.jfif.JPG"}}},
      {"a tree: only names of one directory meet",
       {"x.jpg", "a/x.jpg", "a/x.jpeg", "b/x.JPG"},
       false,
       false,
       {"--recursive"},
       "",
       0,
       {{"x.jpg", "x.JPG"},
        {"a/x.jpeg", "a/x.JPG"},
        {"a/x.jpg", "a/x.jpg.JPG"},
        {"b/x.JPG", "b/x.JPG"}}},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.Name) + ", jobs " + jobs);
      TTempDir root;
      const std::string src = root / "src", dst = c.InPlace ? src : root / "dst";
      fs::create_directories(dst);
      std::map<std::string, TBitmap> pictures;
      std::map<std::string, std::vector<std::uint8_t>> before;
      for (std::size_t k = 0; k < c.Photos.size(); ++k) {
        const std::string path = src + "/" + c.Photos[k];
        fs::create_directories(fs::path(path).parent_path());
        pictures[c.Photos[k]] = test::MakePicture(40 + 10 * static_cast<int>(k), 30);
        if (c.Bmp)
          test::SaveBMPFile(path, pictures[c.Photos[k]]);
        else
          test::SaveJPEGFile(path, pictures[c.Photos[k]]);
        before[c.Photos[k]] = ReadFileBytes(path);
      }
      const std::string report = root / "report.jsonl", list = root / "list";
      std::vector<std::string> args = {"--size", "20",       "--quiet", "--jobs",
                                       jobs,     "--report", report};
      args.insert(args.end(), c.Options.begin(), c.Options.end());
      if (!c.List.empty()) {
        WriteFileBytes(list, std::vector<std::uint8_t>(c.List.begin(), c.List.end()));
        args.insert(args.end(), {"--files-from", list});
      }
      args.insert(args.end(), {src, dst});
      for (int k = 0; k < std::max(c.Shards, 1); ++k) {
        std::vector<std::string> run = args;
        if (c.Shards > 0)
          run.insert(run.begin(), {"--shard", std::to_string(k) + "/" + std::to_string(c.Shards)});
        const TRun result = RunBatch(run);
        EXPECT_EQ(result.Status, 0) << result.Err;
      }
      const std::map<std::string, TReportRecord> records = ReadReport(report);
      std::set<std::string> expected;
      for (const auto& [source, destination] : c.Results) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(records.contains(source));
        EXPECT_EQ(records.at(source).Destination, destination);
        EXPECT_EQ(records.at(source).Status, "converted");
        expected.insert(destination);
        // The result is this photo's own: the conversion of it alone.
        TTempDir alone;
        const std::string own = alone / (c.Bmp ? "r.BMP" : "r.JPG");
        if (c.Bmp)
          test::SaveBMPFile(alone / "p.bmp", pictures.at(source));
        else
          test::SaveJPEGFile(alone / "p.jpg", pictures.at(source));
        ASSERT_TRUE(
            ResampleImageFile(0, U16(alone / (c.Bmp ? "p.bmp" : "p.jpg")), U16(own), 20, 80));
        EXPECT_EQ(ReadFileBytes(dst + "/" + destination), ReadFileBytes(own));
      }
      // In place, every photo that is not replaced by its own result is as it was.
      if (c.InPlace)
        for (const auto& [photo, bytes] : before) {
          const auto upper = [](std::string name) {
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            return name;
          };
          if (upper(c.Results.at(photo)) == upper(photo))
            continue;
          EXPECT_EQ(ReadFileBytes(src + "/" + photo), bytes) << photo;
          expected.insert(photo);
        }
      EXPECT_EQ(FilesUnder(dst), expected);
    }
  }
}

// The shards' hash is the documented one, so that scripts can tell a photo's shard themselves.
TEST(QuintaroBatch, ShardHashIsFnv1a64) {
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

// The new options' mistakes are wrong entries, told before anything is read.
TEST(QuintaroBatch, TreeOptionMistakes) {
  TTempDir src, dst;
  test::SaveJPEGFile(src / "a.jpg", test::MakePicture(40, 30));
  const std::string s = src.Path().string(), d = dst.Path().string();
  const std::vector<std::string> cases[] = {
      {"--shard", "3/3"},
      {"--shard", "1"},
      {"--shard", "-1/2"},
      {"--shard", "0/0"},
      {"--shard", "a/2"},
      {"--shard", "1/2/3"},
      {"--null"},
      {"--recursive", "--files-from", "-"},
      {"--files-from", src / "none"},
      {"--report", src / "none/r.jsonl"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(testing::PrintToString(options));
    std::vector<std::string> args = {"--size", "20"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {s, d});
    const TRun run = RunBatch(args);
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_FALSE(run.Err.empty());
    EXPECT_TRUE(fs::is_empty(dst.Path()));
  }
}

// With no photo converted there is no average to give: the done line says how many could not be
// converted, in both languages; the names and reasons are on standard error as always.
TEST(QuintaroBatch, DoneLineCountsFailuresWhenNoneWasConverted) {
  TTempDir src, dst, scratch;
  WriteFileBytes(src / "notes.txt", {'n'});
  const struct {
    std::string List, Lang, Out;
  } cases[] = {
      {"/etc/x.jpg\n../y.jpg\nnotes.txt\n", "en_US.UTF-8",
       "Done! None of the 3 images could be converted.\n"},
      {"/etc/x.jpg\n../y.jpg\nnotes.txt\n", "sv_SE.UTF-8",
       "Klart! Ingen av de 3 bilderna kunde konverteras.\n"},
      {"missing.jpg\n", "en_US.UTF-8", "Done! The image could not be converted.\n"},
      {"missing.jpg\n", "sv_SE.UTF-8", "Klart! Bilden kunde inte konverteras.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.List + c.Lang);
    const std::string list = scratch / "list";
    WriteFileBytes(list, std::vector<std::uint8_t>(c.List.begin(), c.List.end()));
    // The list comes on standard input, as "--files-from -" takes it.
    const TRun run =
        RunBatch({"--size", "20", "--files-from", "-", src.Path().string(), dst.Path().string()},
                 c.Lang, 0, {}, [&list] { dup2(open(list.c_str(), O_RDONLY), 0); });
    EXPECT_EQ(run.Status, 3) << run.Err;
    EXPECT_EQ(run.Out, c.Out);
    EXPECT_FALSE(run.Err.empty());
  }
  EXPECT_TRUE(fs::is_empty(dst.Path()));
}

// Every control character of a name is escaped in the report, so that a JSON parser reads the
// name back: one written raw (a terminal's ESC) makes the whole line unreadable.
TEST(QuintaroBatch, ReportEscapesEveryControlCharacterOfAName) {
  TTempDir src, dst;
  std::string every = "ctl";
  for (char c = 1; c < 0x20; ++c)
    if (c != '\n' && c != '\r') // names holding a line break are left out of listings
      every += c;
  const std::vector<std::string> stems = {"tab\there", "esc\x1b[1mbold", "unit\x1f", every};
  for (std::size_t k = 0; k < stems.size(); ++k)
    test::SaveJPEGFile(src / (stems[k] + ".jpg"),
                       test::MakePicture(30, 20, static_cast<std::uint32_t>(k)));
  const std::string report = dst / "report.jsonl";
  fs::create_directory(dst / "out");
  const TRun run =
      RunBatch({"--size", "12", "--quiet", "--report", report, src.Path().string(), dst / "out"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::map<std::string, TReportRecord> records = ReadReport(report);
  EXPECT_EQ(records.size(), stems.size());
  for (const std::string& stem : stems) {
    SCOPED_TRACE(testing::PrintToString(stem));
    const auto found = records.find(stem + ".jpg");
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->second.Status, "converted");
    EXPECT_EQ(found->second.Destination, stem + ".JPG");
  }
}

// The shard of each path as a script would compute it from the documentation, in Python rather
// than with our own code: FNV-1a 64 of the path's bytes, modulo Count.
std::map<std::string, std::uint64_t> DocumentedShards(const std::vector<std::string>& paths,
                                                      int count) {
  TTempDir scratch;
  const std::string script = scratch / "shards.py", list = scratch / "paths";
  const std::string text = R"(import sys
for path in open(sys.argv[1], "rb").read().split(b"\0")[:-1]:
    h = 0xcbf29ce484222325
    for byte in path:
        h = ((h ^ byte) * 0x100000001b3) % (1 << 64)
    print(path.hex(), h % int(sys.argv[2]))
)";
  WriteFileBytes(script, std::vector<std::uint8_t>(text.begin(), text.end()));
  std::string joined;
  for (const std::string& path : paths)
    joined += path + '\0';
  WriteFileBytes(list, std::vector<std::uint8_t>(joined.begin(), joined.end()));
  std::map<std::string, std::uint64_t> shards;
  FILE* pipe =
      popen(("/usr/bin/python3 " + script + " " + list + " " + std::to_string(count)).c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe)
    return shards;
  char hex[512];
  unsigned long long shard = 0;
  while (std::fscanf(pipe, "%511s %llu", hex, &shard) == 2)
    shards[FromHex(hex)] = shard;
  EXPECT_EQ(pclose(pipe), 0);
  return shards;
}

// Shard K of 3 converts exactly the photos whose source path (relative to SOURCE, in
// subdirectories too) hashes to K, and reports exactly the refused paths of a list that do: a
// shard never depends on the result's name.
TEST(QuintaroBatch, ShardsHoldTheDocumentedPhotos) {
  TTempDir root;
  const std::string source = root / "photos";
  const std::vector<std::string> photos = {"a.jpg",     "b.jpg",     "c.jpe",           "d.jpeg",
                                           "sub/e.jpg", "sub/f.JPG", "sub/deeper/g.jpg"};
  const std::vector<std::string> refused = {"../outside.jpg", "notes.txt", "/srv/h.jpg"};
  for (std::size_t k = 0; k < photos.size(); ++k) {
    fs::create_directories(fs::path(source + "/" + photos[k]).parent_path());
    test::SaveJPEGFile(source + "/" + photos[k], test::MakePicture(24 + static_cast<int>(k), 16,
                                                                   static_cast<std::uint32_t>(k)));
  }
  WriteFileBytes(source + "/notes.txt", {'n'});
  std::vector<std::string> listed = photos;
  listed.insert(listed.end(), refused.begin(), refused.end());
  std::string list;
  for (const std::string& path : listed)
    list += path + "\n";
  WriteFileBytes(root / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
  const std::map<std::string, std::uint64_t> shards = DocumentedShards(listed, 3);
  ASSERT_EQ(shards.size(), listed.size());
  std::set<std::uint64_t> used;
  for (const std::string& photo : photos)
    used.insert(shards.at(photo));
  ASSERT_EQ(used.size(), 3u) << "the photos should fill every shard";

  for (const bool fromList : {false, true}) {
    for (std::uint64_t k = 0; k < 3; ++k) {
      SCOPED_TRACE((fromList ? "list, shard " : "tree, shard ") + std::to_string(k));
      const std::string dest = root / ("out" + std::to_string(fromList) + std::to_string(k));
      const std::string report = dest + ".jsonl";
      fs::create_directory(dest);
      std::vector<std::string> args = {
          "--size", "12", "--quiet", "--report", report, "--shard", std::to_string(k) + "/3"};
      if (fromList)
        args.insert(args.end(), {"--files-from", root / "list"});
      else
        args.push_back("--recursive");
      args.insert(args.end(), {source, dest});
      const TRun run = RunBatch(args);
      std::set<std::string> expectedSources, expectedWritten;
      bool refusal = false;
      for (const std::string& path : fromList ? listed : photos) {
        if (shards.at(path) != k)
          continue;
        expectedSources.insert(path);
        if (std::find(refused.begin(), refused.end(), path) != refused.end())
          refusal = true;
        else
          expectedWritten.insert(path.substr(0, path.rfind('.')) + ".JPG");
      }
      EXPECT_EQ(run.Status, refusal ? 3 : 0) << run.Err;
      EXPECT_EQ(FilesUnder(dest), expectedWritten);
      std::set<std::string> reported;
      for (const auto& [path, record] : ReadReport(report))
        reported.insert(path);
      EXPECT_EQ(reported, expectedSources);
    }
  }
}

// Under a memory limit that holds one large photo alone but not within its share of two jobs,
// the photo waits and is converted alone after the others: the run converts everything.
TEST(QuintaroBatch, PhotoTooLargeForItsShareWaitsForTheWholeBudget) {
  TTempDir src, alone, dst;
  test::SaveJPEGFile(src / "big.jpg", test::MakePicture(3200, 2400, 3), 90);
  test::SaveJPEGFile(src / "small.jpg", test::MakePicture(64, 48, 4));
  fs::copy_file(src / "big.jpg", alone / "big.jpg");
  // The budget is half the room under the address-space limit. One malloc arena: each thread's
  // own would reserve 64 MB of address space, which the limit counts, and blur the figures.
  auto limited = [](rlim_t bytes) {
    return [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
      setenv("MALLOC_ARENA_MAX", "1", 1);
    };
  };
  const auto run = [&](const std::string& from, const char* jobs, rlim_t bytes) {
    TTempDir out;
    return RunBatch({"--size", "3000", "--quiet", "--jobs", jobs, from, out.Path().string()},
                    "en_US.UTF-8", 0, {}, limited(bytes));
  };
  constexpr rlim_t MB = 1024 * 1024;
  rlim_t low = 0, high = 4096 * MB;
  if (run(alone.Path().string(), "1", high).Status != 0)
    GTEST_SKIP() << "quintaro-batch does not run under an address-space limit (a sanitizer's)";
  // The least limit under which the big photo converts alone, to 4 MB.
  while (high - low > 4 * MB) {
    const rlim_t middle = (low + high) / 2;
    (run(alone.Path().string(), "1", middle).Status == 0 ? high : low) = middle;
  }
  // A little more than that (for the threads' stacks) leaves each of two shares about half of
  // what the photo needs.
  const TRun result = RunBatch(
      {"--size", "3000", "--quiet", "--jobs", "2", src.Path().string(), dst.Path().string()},
      "en_US.UTF-8", 0, {}, limited(high + 48 * MB));
  EXPECT_EQ(result.Status, 0) << result.Err << "limit " << (high + 48 * MB) / MB << " MB";
  TBitmap big;
  ASSERT_TRUE(LoadJPEGFile(U16(dst / "big.JPG"), big));
  EXPECT_EQ(big.Width(), 3000);
  EXPECT_TRUE(fs::exists(dst / "small.JPG"));
}

// A picture that is not whole and camera data that was left out are told apart, by
// quintaro-batch and in the window's final box, in both languages; a library's words follow our
// Swedish sentence in quotes.
TEST(QuintaroBatch, CameraDataLeftOutIsToldApartFromDamage) {
  TTempDir src, dst;
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(SaveJPEGToMemory(jpeg, test::MakePicture(64, 64), 90));
  auto cut = jpeg;
  cut.resize(cut.size() * 2 / 3);
  WriteFileBytes(src / "cut.jpg", cut);
  // An XMP marker after the start of the file that holds no packet.
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "no packet";
  std::vector<std::uint8_t> withXmp(jpeg.begin(), jpeg.begin() + 2);
  withXmp.insert(withXmp.end(), {0xFF, 0xE1, 0, static_cast<std::uint8_t>(xmp.size() + 2)});
  withXmp.insert(withXmp.end(), xmp.begin(), xmp.end());
  withXmp.insert(withXmp.end(), jpeg.begin() + 2, jpeg.end());
  WriteFileBytes(src / "xmp.jpg", withXmp);

  const struct {
    const char* Lang;
    std::string Damage, Data;
  } languages[] = {
      {"en_US.UTF-8",
       "Warning: " + (src / "cut.jpg") +
           ": the file ends early, the rest of the picture is grey (Premature end of JPEG file)",
       "Camera data: " + (src / "xmp.jpg") + ": the XMP packet was left out ("},
      {"sv_SE.UTF-8",
       "Varning: " + (src / "cut.jpg") +
           ": filen tar slut i förtid, resten av bilden är grå (”Premature end of JPEG file”)",
       "Kameradata: " + (src / "xmp.jpg") + ": XMP-paketet utelämnades ("},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.Lang);
    const TRun run = RunBatch({"--size", "32", src.Path().string(), dst.Path().string()}, l.Lang);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find(l.Damage), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(l.Data), std::string::npos) << run.Err;
  }

  const TBatchEntries entries{src.U16(), dst.U16(), u"32", u"80"};
  const std::vector<TBatchFile> files = ListBatch(entries);
  std::vector<TFileOutcome> outcomes;
  const TBatchReport report = quintaro::RunBatch(entries, files, outcomes);
  ASSERT_EQ(report.Converted, 2u);
  ASSERT_TRUE(NeedsSummary(report));
  const std::u16string english = SummaryText(report, files, outcomes, false);
  const std::u16string swedish = SummaryText(report, files, outcomes, true);
  for (const std::u16string& expected :
       {std::u16string(u"\n\n1 converted with damage:\ncut.jpg: the file ends early"),
        std::u16string(u"\n\n1 converted whole, but without some of their camera data:\n"
                       u"xmp.jpg: the XMP packet was left out (")})
    EXPECT_NE(english.find(expected), std::u16string::npos) << ToUtf8(english);
  for (const std::u16string& expected :
       {std::u16string(u"\n\n1 konverterades med skador:\ncut.jpg: filen tar slut i förtid"),
        std::u16string(u"\n\n1 konverterades hela, men utan en del av sin kameradata:\n"
                       u"xmp.jpg: XMP-paketet utelämnades (")})
    EXPECT_NE(swedish.find(expected), std::u16string::npos) << ToUtf8(swedish);
  EXPECT_EQ(english.find(u"xmp.jpg", english.find(u"converted with damage")),
            english.find(u"xmp.jpg: the XMP")); // not among the damaged

  // A limit no result meets: every photo is written at quality 1 with a warning, said apart from
  // damage and from camera data.
  TBatchEntries limited = entries;
  limited.MaxBytes = 10;
  std::vector<TFileOutcome> limitedOutcomes;
  const TBatchReport overLimit = quintaro::RunBatch(limited, files, limitedOutcomes);
  EXPECT_EQ(overLimit.RequestsNotMet.size(), 2u);
  EXPECT_EQ(overLimit.Damaged.size(), 1u); // cut.jpg only
  const std::u16string limitText = SummaryText(overLimit, files, limitedOutcomes, false);
  EXPECT_NE(limitText.find(u"\n\n2 converted whole, with a warning:\ncut.jpg: larger than the "
                           u"limit even at quality 1: "),
            std::u16string::npos)
      << ToUtf8(limitText);
  EXPECT_EQ(limitText.find(u"limit", limitText.find(u"converted with damage")),
            limitText.find(u"limit", limitText.find(u"with a warning")));
  EXPECT_NE(SummaryText(overLimit, files, limitedOutcomes, true)
                .find(u"2 konverterades hela, med en varning:\ncut.jpg: större än gränsen"),
            std::u16string::npos);
}

// Our own details are said in Swedish; a library's words are quoted as they came.
TEST(QuintaroBatch, ReasonsInSwedishQuoteOnlyTheLibrarysWords) {
  const struct {
    TFailure Failure;
    const char16_t* English;
    const char16_t* Swedish;
  } cases[] = {
      {{TFailureKind::Damaged, "Unsupported marker type 0x3a"},
       u"damaged (Unsupported marker type 0x3a)",
       u"skadad (”Unsupported marker type 0x3a”)"},
      {{TFailureKind::Damaged, "an unknown colour space"},
       u"damaged (an unknown colour space)",
       u"skadad (en okänd färgrymd)"},
      {{TFailureKind::ExifLeftOut, "Directory Image with 300 entries considered invalid; not read"},
       u"the EXIF data was left out (Directory Image with 300 entries considered invalid; not "
       u"read)",
       u"EXIF-datan utelämnades (”Directory Image with 300 entries considered invalid; not read”)"},
      {{TFailureKind::IptcLeftOut, "too large for a JPEG marker"},
       u"the IPTC record was left out (too large for a JPEG marker)",
       u"IPTC-posten utelämnades (för stor för en JPEG-markör)"},
      {{TFailureKind::NotJPEG, ""}, u"not a JPEG file", u"inte en JPEG-fil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Failure.Detail);
    EXPECT_EQ(ReasonText(c.Failure, false), c.English);
    EXPECT_EQ(ReasonText(c.Failure, true), c.Swedish);
  }
}

// --keep-dates gives each result its photo's modification time to the nanosecond, whichever kind
// is read and written, in a subdirectory and in place (where the result replaces the photo whose
// time it keeps); without it a result has the time it was written.
TEST(QuintaroBatch, KeepDatesToTheNanosecond) {
  constexpr std::int64_t Taken = 1'000'000'000'123'456'789; // 2001-09-09, and some nanoseconds
  const struct {
    const char* What;
    std::vector<std::string> Options;
    const char *Photo, *Result;
    bool InPlace;
  } cases[] = {
      {"JPEG to JPEG", {"--keep-dates"}, "a.jpg", "a.JPG", false},
      {"JPEG to BMP", {"--keep-dates", "--write-bmp"}, "a.jpg", "a.BMP", false},
      {"BMP to JPEG", {"--keep-dates", "--read-bmp"}, "a.bmp", "a.JPG", false},
      {"in a subdirectory", {"--keep-dates", "--recursive"}, "2024/a.jpeg", "2024/a.JPG", false},
      {"in place", {"--keep-dates", "--yes"}, "a.JPG", "a.JPG", true},
      {"several at once", {"--keep-dates", "--jobs", "3"}, "a.jpg", "a.JPG", false},
      {"without it", {}, "a.jpg", "a.JPG", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTempDir src, other;
    const TTempDir& dst = c.InPlace ? src : other;
    fs::create_directories(fs::path(src / c.Photo).parent_path());
    const TBitmap picture = test::MakePicture(40, 30, 3);
    if (fs::path(c.Photo).extension() == ".bmp")
      test::SaveBMPFile(src / c.Photo, picture);
    else
      test::SaveJPEGFile(src / c.Photo, picture);
    // Other photos of the run keep their own times.
    test::SaveJPEGFile(src / "b.jpg", picture);
    test::SaveBMPFile(src / "b.bmp", picture);
    test::SetModificationTime(src / c.Photo, Taken);
    test::SetModificationTime(src / "b.jpg", Taken + 1);
    test::SetModificationTime(src / "b.bmp", Taken + 1);
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    std::vector<std::string> args = {"--size", "20", "--quiet"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(src.Path().string());
    args.push_back(dst.Path().string());
    const TRun run = RunBatch(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    if (c.Options.empty()) {
      // A second of slack for file systems that keep coarser times than the clock's.
      EXPECT_GE(test::ModificationTime(dst / c.Result),
                (static_cast<std::int64_t>(before.tv_sec) - 1) * 1'000'000'000);
      continue;
    }
    EXPECT_EQ(test::ModificationTime(dst / c.Result), Taken);
    const char* sibling = fs::path(c.Result).extension() == ".BMP" ? "b.BMP" : "b.JPG";
    EXPECT_EQ(test::ModificationTime(dst / sibling), Taken + 1);
  }
}

// The preload that makes the system refuse file times, beside the test executables.
std::string RefusingShim() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "librename_shim.so").string();
}

// Where the file system refuses the time, the photo is converted all the same, with the same
// bytes, and named with a warning in the user's language and in the report; the run succeeds.
// Without --keep-dates the times are never touched, so nothing is said.
TEST(QuintaroBatch, RefusedDateIsAWarning) {
  if (!fs::exists(RefusingShim()))
    GTEST_SKIP() << "no shim at " << RefusingShim();
  TTempDir src, expected;
  test::SaveJPEGFile(src / "a.jpg", test::MakePicture(40, 30, 5));
  ASSERT_TRUE(ResampleImageFile(0, U16(src / "a.jpg"), U16(expected / "a.JPG"), 20, 80));
  const auto refusing = [] {
    setenv("LD_PRELOAD", RefusingShim().c_str(), 1);
    setenv("QUINTARO_REFUSE_TIMES", "1", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(),
           1);
  };
  const struct {
    const char* Lang;
    bool KeepDates;
    const char* Err;
  } cases[] = {
      {"en_US.UTF-8", true, "Warning: $a.jpg: the file date could not be kept ("},
      {"sv_SE.UTF-8", true, "Varning: $a.jpg: fildatumet kunde inte behållas ("},
      {"en_US.UTF-8", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lang) + (c.KeepDates ? " --keep-dates" : ""));
    TTempDir dst;
    std::vector<std::string> args = {"--size", "20", "--quiet", "--report", dst / "report.jsonl"};
    if (c.KeepDates)
      args.push_back("--keep-dates");
    args.push_back(src.Path().string());
    args.push_back(dst.Path().string());
    const TRun run = RunBatch(args, c.Lang, 0, {}, refusing);
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::string err = c.Err;
    if (const auto at = err.find('$'); at != std::string::npos)
      err.replace(at, 1, src.Path().string() + "/");
    EXPECT_TRUE(run.Err.starts_with(err)) << run.Err;
    EXPECT_EQ(run.Err.empty(), err.empty()) << run.Err;
    EXPECT_EQ(ReadFileBytes(dst / "a.JPG"), ReadFileBytes(expected / "a.JPG"));
    const auto report = ReadReport(dst / "report.jsonl");
    ASSERT_EQ(report.count("a.jpg"), 1u);
    EXPECT_EQ(report.at("a.jpg").Status, c.KeepDates ? "converted_with_warnings" : "converted");
    if (c.KeepDates) {
      EXPECT_TRUE(report.at("a.jpg").Reason.starts_with("the file date could not be kept ("))
          << report.at("a.jpg").Reason;
    }
  }
}

// Runs a command line through the shell; its standard output, and whether it ended with 0.
std::pair<bool, std::string> Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe)
    return {false, {}};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  return {pclose(pipe) == 0, out};
}

// Each format as a user asks for it: the result's extension, the tools of its format read it,
// exiftool finds the camera data corrected, and IPTC and the comment only in JPEG.
TEST(QuintaroBatch, FormatsWrittenAndWhatTheyCarry) {
  if (!Shell("command -v exiftool dwebp heif-convert convert").first)
    GTEST_SKIP() << "exiftool, dwebp, heif-convert or convert is missing";
  TTempDir src;
  test::SaveJPEGFile(src / "photo.jpg", test::MakePicture(60, 40));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Artist='Ann Ek' -Orientation#=6 "
                    "-XMP-dc:Title=Sommar -IPTC:Keywords=Gotland -Comment=hej " +
                    src / "photo.jpg")
                  .first);
  const struct {
    const char* Format; // nullptr: none given
    const char* Name;
    const char* Reader; // a command that decodes the result IN into OUT
    bool Iptc;
  } cases[] = {
      {nullptr, "photo.JPG", "convert IN OUT.ppm", true},
      {"jpeg", "photo.JPG", "convert IN OUT.ppm", true},
      {"WebP", "photo.WEBP", "dwebp IN -o OUT.png", false},
      {"avif", "photo.AVIF", "heif-convert IN OUT.png", false},
      {"PNG", "photo.PNG", "convert IN OUT.ppm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format ? c.Format : "(none)");
    TTempDir dst;
    std::vector<std::string> args = {"--size", "30", "--quiet"};
    if (c.Format)
      args.insert(args.end(), {"--format", c.Format});
    args.insert(args.end(), {src.Path().string(), dst.Path().string()});
    const TRun run = RunBatch(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_EQ(std::distance(fs::directory_iterator(dst.Path()), fs::directory_iterator()), 1);
    const std::string result = dst / c.Name;
    ASSERT_TRUE(fs::exists(result));
    std::string decode(c.Reader);
    decode.replace(decode.find("IN"), 2, result);
    decode.replace(decode.find("OUT"), 3, dst / "back");
    EXPECT_TRUE(Shell(decode).first) << decode;
    const auto [ok, tags] = Shell("exiftool -s -s -s -Artist -Orientation# -Title -ImageSize "
                                  "-Keywords -Comment " +
                                  result);
    ASSERT_TRUE(ok);
    // Turned upright: 40 x 60, orientation 1.
    EXPECT_EQ(tags, std::string("Ann Ek\n1\nSommar\n20x30\n") + (c.Iptc ? "Gotland\nhej\n" : ""));

    // --strip leaves the profile alone: no camera data at all.
    args.insert(args.begin(), "--strip");
    args.insert(args.begin(), "--yes");
    ASSERT_EQ(RunBatch(args).Status, 0);
    EXPECT_EQ(Shell("exiftool -s -s -s -Artist -Title -Keywords -Comment " + result).second, "");
  }
}

TEST(QuintaroBatch, FormatChoiceMistakesAndTheOverwriteQuestion) {
  TTempDir dir;
  const std::string d = dir.Path().string();
  test::SaveJPEGFile(dir / "a.jpg", test::MakePicture(40, 30));
  const struct {
    std::vector<std::string> Args;
    const char* Err;
  } refused[] = {
      {{"--format", "webp", "--write-bmp"}, "--format and --write-bmp cannot be given together.\n"},
      {{"--write-bmp", "--format=PNG"}, "--format and --write-bmp cannot be given together.\n"},
      {{"--format", "bmp"}, "Specify jpeg, webp, avif or png after --format.\n"},
      {{"--format", "jpg"}, "Specify jpeg, webp, avif or png after --format.\n"},
      {{"--format="}, "Specify jpeg, webp, avif or png after --format.\n"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--size", "20", d, (dir / "out")});
    fs::create_directory(dir / "out");
    const TRun run = RunBatch(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
  EXPECT_EQ(RunBatch({"--size", "20", "--format"}).Status, 2);

  // In one directory the question comes when results are of a kind read: PNG over PNG, and WebP
  // and AVIF too; not when no photo read could be replaced (PNG results of BMP photos).
  const struct {
    std::vector<std::string> Args;
    bool ReadBMP, WriteBMP;
    TWriteFormat Format;
    bool Asks;
  } inPlace[] = {
      {{"--format", "png"}, false, false, TWriteFormat::PNG, true},
      {{"--format", "webp"}, false, false, TWriteFormat::WebP, true},
      {{"--format", "avif"}, false, false, TWriteFormat::AVIF, true},
      {{"--read-bmp", "--format", "png"}, true, false, TWriteFormat::PNG, false},
      {{"--write-bmp"}, false, true, TWriteFormat::JPEG, false},
  };
  test::SaveBMPFile(dir / "b.bmp", test::MakePicture(40, 30));
  for (const auto& c : inPlace) {
    SCOPED_TRACE(c.Args.back());
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--size", "20", d, d});
    EXPECT_EQ(RunBatch(args).Status, c.Asks ? 2 : 0);
    TBatchEntries e;
    e.Source = e.Destination = dir.U16();
    e.ReadBMP = c.ReadBMP;
    e.WriteBMP = c.WriteBMP;
    e.WriteFormat = c.Format;
    EXPECT_EQ(AsksOverwrite(e), c.Asks);
  }
  // PNG written over PNG in place, once answered: the photo becomes its result.
  fs::remove(dir / "a.jpg");
  fs::rename(dir / "b.PNG", dir / "c.png");
  ASSERT_EQ(RunBatch({"--yes", "--format", "png", "--size", "10", d, d}).Status, 0);
  EXPECT_FALSE(fs::exists(dir / "c.png"));
  TBitmap result;
  ASSERT_TRUE(LoadPNGFile(U16(dir / "c.PNG"), result, {}, nullptr, nullptr));
  EXPECT_EQ(result.Width(), 10);
}

// --max-bytes takes a whole number of bytes, of thousands (K) or of millions (M), K and M in
// either case, and refuses everything else as an option mistake, as it refuses lossless results.
TEST(QuintaroBatch, MaxBytesValuesAndRefusedCombinations) {
  const struct {
    const char* Text;
    std::uint64_t Bytes; // 0: refused
  } values[] = {
      {"123", 123},
      {"500K", 500000},
      {"2M", 2000000},
      {"10k", 10000},
      {"3m", 3000000},
      {"007K", 7000},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
      {"18446744073709552K", 0},
      {"0", 0},
      {"0K", 0},
      {"-1", 0},
      {"+5", 0},
      {"1.5M", 0},
      {"500KB", 0},
      {"5 K", 0},
      {"K", 0},
      {"2G", 0},
      {"", 0},
  };
  for (const auto& c : values) {
    SCOPED_TRACE(c.Text);
    std::uint64_t bytes = 0;
    EXPECT_EQ(ParseMaxBytes(U16(c.Text), bytes), c.Bytes != 0);
    if (c.Bytes != 0) {
      EXPECT_EQ(bytes, c.Bytes);
    }
  }

  TTempDir dir;
  const std::string d = dir.Path().string(), out = dir / "out";
  test::SaveJPEGFile(dir / "a.jpg", test::MakePicture(40, 30));
  fs::create_directory(out);
  const std::string badValue = "Specify a positive number of bytes after --max-bytes, optionally "
                               "with K (1000) or M (1000000).\n",
                    lossless = "--max-bytes applies only to JPEG, WebP and AVIF results.\n";
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } refused[] = {
      {{"--max-bytes", "0"}, badValue},
      {{"--max-bytes", "1.5M"}, badValue},
      {{"--max-bytes=99999999999999999999"}, badValue},
      {{"--max-bytes="}, badValue},
      {{"--max-bytes", "100K", "--format", "png"}, lossless},
      {{"--write-bmp", "--max-bytes", "100K"}, lossless},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Args.back());
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--size", "20", d, out});
    const TRun run = RunBatch(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_TRUE(fs::is_empty(out));
  }
  const TRun swedish = RunBatch({"--max-bytes", "-1", "--size", "20", d, out}, "sv_SE.UTF-8");
  EXPECT_EQ(swedish.Status, 2);
  EXPECT_EQ(swedish.Err, "Ange ett positivt antal byte efter --max-bytes, gärna med K (1000) eller "
                         "M (1000000).\n");
  EXPECT_EQ(RunBatch({"--size", "20", "--max-bytes"}).Status, 2);
}

// Each converted photo's report line gives the quality written; under a limit that quality 1
// does not meet the photo is written at 1, named with a warning of its size, and the run ends 0.
TEST(QuintaroBatch, MaxBytesResultsAndTheReportsQuality) {
  TTempDir src, dst;
  test::SaveJPEGFile(src / "a.jpg", test::MakePicture(300, 200, 3, 60), 95);
  test::SaveJPEGFile(src / "b.jpg", test::MakePicture(200, 300, 4, 60), 95);
  const std::string s = src.Path().string();
  const struct {
    std::vector<std::string> Args;
    const char* Extension;
    int Quality; // in both report lines: 0 for null, -1 below 90
    bool Warned;
  } cases[] = {
      {{"--quality", "70"}, ".JPG", 70, false},
      {{"--format", "webp"}, ".WEBP", 80, false},
      {{"--format", "png"}, ".PNG", 0, false},
      {{"--write-bmp"}, ".BMP", 0, false},
      {{"--max-bytes", "10M", "--format", "avif", "--quality", "55"}, ".AVIF", 55, false},
      {{"--quality", "90", "--max-bytes", "3K"}, ".JPG", -1, false},
      {{"--max-bytes", "100", "--format", "webp"}, ".WEBP", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
    const fs::path out = dst.Path() / std::to_string(&c - cases);
    const std::string report = dst / (std::to_string(&c - cases) + ".jsonl");
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--size", "120", "--quiet", "--report", report, s, out.string()});
    fs::create_directory(out);
    const TRun run = RunBatch(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const auto records = ReadReport(report);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [source, r] : records) {
      SCOPED_TRACE(source);
      if (c.Quality >= 0) {
        EXPECT_EQ(r.Quality, c.Quality);
      } else {
        EXPECT_TRUE(r.Quality > 1 && r.Quality < 90) << r.Quality;
      }
      const std::string result = (out / fs::path(source).stem()).string() + c.Extension;
      ASSERT_TRUE(fs::exists(result));
      const std::string size = std::to_string(fs::file_size(result));
      if (c.Quality < 0) {
        EXPECT_LE(fs::file_size(result), 3000u);
      }
      EXPECT_EQ(r.Status, c.Warned ? "converted_with_warnings" : "converted");
      if (c.Warned) {
        EXPECT_EQ(r.Reason, "larger than the limit even at quality 1: " + size + " bytes");
        EXPECT_NE(run.Err.find("Warning: " + (src / source) +
                               ": larger than the limit even at quality 1: " + size + " bytes\n"),
                  std::string::npos)
            << run.Err;
      }
    }
  }
}

} // namespace
} // namespace quintaro
