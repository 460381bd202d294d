// quintaro-batch as a user runs it: its checks, its questions, its report and exit statuses,
// and the files it writes.
#include "batch/Selection.h"
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/TestUtil.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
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
// signal, sends it that signal once the run has taken SignalAfter.
TRun RunBatch(const std::vector<std::string>& arguments, const std::string& lang = "en_US.UTF-8",
              int signal = 0, std::chrono::milliseconds signalAfter = {}) {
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
TEST(QuintaroBatch, NamesInOtherCapitalsAreOtherPhotos) {
  const struct {
    std::vector<std::string> Names;
    bool InPlace;
    bool Bmp;
    std::vector<std::string> Expected;
  } cases[] = {
      {{"img_1.jpg", "IMG_1.JPG", "Img_1.jpg"},
       false,
       false,
       {"IMG_1.JPG", "Img_1.JPG", "img_1.JPG"}},
      {{"photo.jpg", "PHOTO.JPG"}, true, false, {"PHOTO.JPG", "photo.JPG"}},
      {{"scan.bmp", "SCAN.BMP"}, true, true, {"SCAN.BMP", "scan.BMP"}},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(testing::PrintToString(c.Names) + " jobs " + jobs);
      TTempDir src, other;
      const TTempDir& dst = c.InPlace ? src : other;
      for (std::size_t k = 0; k < c.Names.size(); ++k) {
        const TBitmap picture = test::MakePicture(40 + 10 * static_cast<int>(k), 30);
        if (c.Bmp)
          test::SaveBMPFile(src / c.Names[k], picture);
        else
          test::SaveJPEGFile(src / c.Names[k], picture);
      }
      std::vector<std::string> args = {"--size", "20", "--yes", "--quiet", "--jobs", jobs};
      if (c.Bmp) {
        args.push_back("--read-bmp");
        args.push_back("--write-bmp");
      }
      args.push_back(src.Path().string());
      args.push_back(dst.Path().string());
      const TRun run = RunBatch(args);
      EXPECT_EQ(run.Status, 0) << run.Err;
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dst.Path()))
        names.push_back(entry.path().filename());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.Expected);
      // Each result is its own photo converted: the heights tell them apart.
      std::set<int> heights;
      for (const std::string& name : names) {
        TBitmap result;
        ASSERT_TRUE(c.Bmp ? LoadBMPFile(U16(dst / name), result)
                          : LoadJPEGFile(U16(dst / name), result));
        heights.insert(result.Height());
        EXPECT_EQ(result.Width(), 20);
      }
      EXPECT_EQ(heights.size(), names.size());
    }
  }
}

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
keys = {"source", "destination", "status", "reason", "seconds", "width", "height"}
for line in open(sys.argv[1], "rb"):
    assert line.endswith(b"\n"), line
    o = json.loads(line)
    assert set(o) == keys, o
    assert o["status"] in ("converted", "converted with warnings", "failed"), o
    assert type(o["seconds"]) in (int, float) and o["seconds"] >= 0, o
    assert (o["reason"] is None) == (o["status"] == "converted"), o
    sizes = [o["width"], o["height"]]
    assert all(type(v) is int for v in sizes) if o["status"] != "failed" else sizes == [None, None], o
    hexed = lambda s: "-" if s is None else os.fsencode(s).hex() or "-"
    print(hexed(o["source"]), hexed(o["destination"]), o["status"].replace(" ", "_"),
          o["width"] or 0, o["height"] or 0, o["reason"] or "-", sep="\t")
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
    fields >> source >> destination >> r.Status >> r.Width >> r.Height;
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

} // namespace
} // namespace quintaro
