// quintaro-batch as a user runs it: its checks, its questions, its report and exit statuses,
// and the files it writes.
#include "platform/Jpeg.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/TestUtil.h"
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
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

// Runs quintaro-batch with standard input from /dev/null, so it is never on a terminal.
TRun RunBatch(const std::vector<std::string>& arguments, const std::string& lang = "en_US.UTF-8") {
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
      {{}, "Specify an existing source directory.", "Ange en existerande källkatalog."},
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
  TTempDir dir;
  TRun run = RunBatch({"--size", "007", dir.Path().string(), dir.Path().string() + "/"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "No images were found.\n");
  EXPECT_EQ(
      RunBatch({"--size", "8", dir.Path().string(), dir.Path().string() + "/"}, "sv_SE.UTF-8").Err,
      "Inga bilder hittades.\n");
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
  TRun run = RunBatch({"--size", "20", d, d});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("Source and destination directory is pointing to the same path"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "a.jpg"), original);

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
  WriteFileBytes(dst / "garbage.JPG", {'k', 'e', 'e', 'p'});

  const auto start = std::chrono::steady_clock::now();
  TRun run = RunBatch({"--size", "32", src.Path().string(), dst.Path().string()});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.Status, 3) << run.Err;
  EXPECT_NE(run.Out.find("Done! It took an average of "), std::string::npos);
  for (const char* bad : {"empty.jpg", "garbage.jpg", "cut.jpg"})
    EXPECT_NE(run.Err.find("Could not convert: " + (src / bad)), std::string::npos) << bad;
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
    EXPECT_EQ(run.Err, "Could not convert: " + (src / "broken.bmp") + "\n");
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

} // namespace
} // namespace quintaro
