// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of directory listing and sorting, the directory search under it, and file-name parts.
#include "platform/Files.h"
#include "platform/Locale.h"
#include "tests/FakeServices.h"
#include "tests/TestUtil.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {
namespace {

using test::TLocaleScope;
using test::TTempDir;

// An empty file under a name given as raw bytes.
void Touch(const std::string& path) {
  // Uses open rather than std::filesystem so the name's bytes reach the system unchanged, line
  // breaks and non-UTF-8 bytes included; a failed ASSERT only returns from this helper.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// A set drops order and duplicates, so checks through it hold whatever order a listing comes in.
std::set<std::u16string> AsSet(const TStringArray& list) {
  return {list.begin(), list.end()};
}

// Changes the working directory for the life of the scope.
class TWorkingDirectory {
public:
  explicit TWorkingDirectory(const std::filesystem::path& path)
      : FSaved(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~TWorkingDirectory() { std::filesystem::current_path(FSaved); }

private:
  std::filesystem::path FSaved;
};

class Listing : public testing::Test {
protected:
  void SetUp() override {
    // Four names match *.JPG whatever their case, the hidden one included; notes.txt and
    // photo.jpeg do not, and names holding a line feed or carriage return are left out. The
    // non-UTF-8 bytes come back as one escaped unit each.
    for (const char* name : {"photo.jpg", "IMG1.JPG", ".hidden.jpg", "x.Jpg", "notes.txt",
                             "photo.jpeg", "a\nb.jpg", "c\rd.jpg", "\xFF\xFE.jpg"})
      Touch(Dir / name);
    // dir.jpg and link.jpg match the mask but are directories and are not listed; flink.jpg links
    // to a file and is listed.
    std::filesystem::create_directory(Dir.Path() / "dir.jpg");
    std::filesystem::create_directory_symlink(Dir.Path() / "dir.jpg", Dir.Path() / "link.jpg");
    std::filesystem::create_symlink(Dir.Path() / "photo.jpg", Dir.Path() / "flink.jpg");
  }

  // The base prefix lets one set serve for full paths and, when empty, for the bare names a
  // listing of the working directory gives.
  std::set<std::u16string> Expected(const std::u16string& base) const {
    std::set<std::u16string> paths;
    for (const char16_t* name :
         {u"photo.jpg", u"IMG1.JPG", u".hidden.jpg", u"x.Jpg", u"\xDCFF\xDCFE.jpg", u"flink.jpg"})
      paths.insert(base + name);
    return paths;
  }

  TTempDir Dir;
};

TEST_F(Listing, ListsMatchingFilesWithOneSeparator) {
  // The directory may be given with or without its final '/', and the mask's case does not matter:
  // *.JPG and *.jpg list the same files.
  const std::u16string base = Dir.U16() + u"/";
  // Directories matching the mask (also through a link), names that would split the CR LF
  // joined list, and names of other extensions are left out; hidden ones are listed.
  EXPECT_EQ(AsSet(ListFiles(Dir.U16(), u"*.JPG")), Expected(base));
  EXPECT_EQ(AsSet(ListFiles(base, u"*.JPG")), Expected(base));
  EXPECT_EQ(AsSet(ListFiles(base, u"*.jpg")), Expected(base));
  EXPECT_EQ(AsSet(ListFiles(base, u"*.txt")), std::set<std::u16string>{base + u"notes.txt"});
}

TEST_F(Listing, FoundFilesHoldsTheListingJoinedByCrLf) {
  const TStringArray paths = ListFiles(Dir.U16(), u"*.JPG");
  ASSERT_EQ(paths.size(), 6u);
  std::u16string joined;
  // The expected text is built from the listing in its own order, so FoundFiles must keep that
  // order.
  for (const auto& path : paths)
    joined = AppendWithSeparator(joined, path, u"\r\n");
  EXPECT_EQ(FoundFiles, joined);

  // CollectFiles adds to what the last listing left.
  CollectFiles(Dir.U16(), u"*.txt");
  EXPECT_EQ(FoundFiles, joined + u"\r\n" + Dir.U16() + u"/notes.txt");
  // A listing without matches empties FoundFiles, so ListFiles replaces what was there instead of
  // adding to it.
  EXPECT_TRUE(ListFiles(Dir.U16(), u"*.none").empty());
  EXPECT_EQ(FoundFiles, u"");
}

TEST_F(Listing, AnUndecodableNameLeadsBackToItsFile) {
  const std::u16string path = Dir.U16() + u"/\xDCFF\xDCFE.jpg";
  // The '?' takes the single escaped unit for the first byte, and the second escaped unit in the
  // mask must equal the name's own, so only this file is found.
  const TStringArray paths = ListFiles(Dir.U16(), u"?\xDCFE.JPG");
  ASSERT_EQ(paths, TStringArray{path});
  EXPECT_TRUE(FileExists(paths[0]));
  // ToUtf8 turns the escaped units back into the raw bytes, so the system opens the very file that
  // was listed.
  const int fd = open(ToUtf8(paths[0]).c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0)
    close(fd);
}

TEST_F(Listing, EmptyDirectoryTextListsTheWorkingDirectory) {
  TWorkingDirectory cwd(Dir.Path());
  // With no directory text the paths are bare names, with no leading '/'.
  const TStringArray paths = ListFiles(u"", u"*.txt");
  EXPECT_EQ(paths, TStringArray{u"notes.txt"});
  EXPECT_EQ(AsSet(ListFiles(u"", u"*.jpg")), Expected(u""));
}

TEST(ListingEdges, MissingEmptyAndOddDirectories) {
  TTempDir dir;
  EXPECT_TRUE(ListFiles(dir.U16(), u"*.JPG").empty());
  // A missing directory is no error: it lists nothing, like an empty one, and leaves FoundFiles
  // empty.
  EXPECT_TRUE(ListFiles(dir.U16() + u"/missing", u"*.JPG").empty());
  EXPECT_EQ(FoundFiles, u"");

  // A directory whose own name holds a line break still gives whole paths.
  std::filesystem::create_directory(dir.Path() / "two\nlines");
  Touch(dir / "two\nlines/p.jpg");
  // Only file names are screened for line breaks; the directory part is kept as given.
  EXPECT_EQ(ListFiles(dir.U16() + u"/two\nlines", u"*.jpg"),
            TStringArray{dir.U16() + u"/two\nlines/p.jpg"});
}

TEST(DirectorySearch, ReportsEveryEntryWithItsKind) {
  TTempDir dir;
  Touch(dir / "file");
  Touch(dir / ".dot");
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::create_directory_symlink(dir.Path() / "sub", dir.Path() / "linked");
  std::filesystem::create_symlink(dir.Path() / "gone", dir.Path() / "dangling");

  std::set<std::pair<std::u16string, std::uint32_t>> found;
  TSearchRec rec;
  // FindFirst and FindNext give 0 while they find an entry, filling rec, and nonzero at the end;
  // the search is then closed with FindClose.
  for (int r = FindFirst(dir.U16() + u"/*", faAnyFile, rec); r == 0; r = FindNext(rec))
    found.insert({rec.Name, rec.Attr & faDirectory});
  FindClose(rec);
  // The entries '.' and '..' are reported, a link to a directory counts as a directory, and a
  // dangling link as an entry without the bit.
  const std::set<std::pair<std::u16string, std::uint32_t>> expected = {
      {u".", faDirectory},   {u"..", faDirectory},     {u"file", 0},    {u".dot", 0},
      {u"sub", faDirectory}, {u"linked", faDirectory}, {u"dangling", 0}};
  EXPECT_EQ(found, expected);

  // Without the directory bit in the asked attributes, directories are not reported.
  std::set<std::u16string> files;
  for (int r = FindFirst(dir.U16() + u"/*", 0, rec); r == 0; r = FindNext(rec))
    files.insert(rec.Name);
  FindClose(rec);
  EXPECT_EQ(files, (std::set<std::u16string>{u"file", u".dot", u"dangling"}));

  EXPECT_NE(FindFirst(dir.U16() + u"/*.none", faAnyFile, rec), 0);
  EXPECT_NE(FindFirst(dir.U16() + u"/missing/*", faAnyFile, rec), 0);
  FindClose(rec);
  FindClose(rec); // closing twice, or a search that found nothing, is harmless
}

TEST(DirectorySearch, MatchesMask) {
  // '*' matches any run, even an empty one, and '?' exactly one character; the whole name must be
  // used up, so a.jpg.txt fails *.jpg, and a leading dot gets no special treatment.
  const struct {
    std::u16string Name, Mask;
    bool Expected;
  } cases[] = {
      {u"photo.jpg", u"*.JPG", true},
      {u"PHOTO.JPG", u"*.jpg", true},
      {u"photo.jpeg", u"*.JPG", false},
      {u"a.jpg.txt", u"*.jpg", false},
      {u"a.jpg.jpg", u"*.jpg", true},
      {u".jpg", u"*.jpg", true},
      {u"x.jpg", u"?.jpg", true},
      {u"xy.jpg", u"?.jpg", false},
      {u".jpg", u"?.jpg", false},
      {u"\u00E5.jpg", u"\u00C5.JPG", true}, // capitals beyond ASCII
      {u"\u00E5.jpg", u"?.jpg", true},
      {u"\U0001F600.jpg", u"?.jpg", true}, // one character, two code units
      {u"\xDCFF.jpg", u"?.jpg", true},     // an escaped byte is one character
      {u"", u"*", true},
      {u"", u"?", false},
      {u"", u"", true},
      {u"a", u"", false},
      {u"abc", u"a**", true},
      {u"abc", u"a*c*", true},
      {u"ab", u"a*b*c", false},
      {u"mississippi", u"m*iss*ppi", true},
      {u"mississippi", u"m*iss*ppix", false},
      // Backtracking over many stars must stay cheap.
      {std::u16string(300, u'a'), std::u16string(30, u'*') + u"*a*a*a*a*a*a*a*a*a*a*b", false},
      {std::u16string(300, u'a') + u"b", u"*a*a*a*a*a*a*a*a*a*a*b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name.substr(0, 20)) + " ~ " + ToUtf8(c.Mask.substr(0, 20)));
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Expected);
  }
}

TEST(Files, ExistenceAndDeletion) {
  TTempDir dir;
  Touch(dir / "file.jpg");
  std::filesystem::create_directory(dir.Path() / "sub");
  std::filesystem::create_directory_symlink(dir.Path() / "sub", dir.Path() / "linked");
  const std::u16string base = dir.U16() + u"/";

  EXPECT_TRUE(FileExists(base + u"file.jpg"));
  EXPECT_FALSE(DirectoryExists(base + u"file.jpg"));
  // FileExists is false for a directory, while DirectoryExists accepts a link to one and a path
  // ending in '/'.
  EXPECT_FALSE(FileExists(base + u"sub"));
  EXPECT_TRUE(DirectoryExists(base + u"sub"));
  EXPECT_TRUE(DirectoryExists(base + u"linked"));
  EXPECT_TRUE(DirectoryExists(base + u"sub/"));
  EXPECT_FALSE(FileExists(base + u"missing"));
  EXPECT_FALSE(DirectoryExists(base + u"missing"));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(DirectoryExists(u""));
  // A NUL ends the system's name early: such a text names nothing.
  EXPECT_FALSE(FileExists(base + std::u16string(u"file.jpg\0x", 10)));
  EXPECT_FALSE(DeleteFile(base + std::u16string(u"file.jpg\0x", 10)));

  // DeleteFile reports true only when it removed a file: a second attempt and a directory both
  // give false.
  EXPECT_TRUE(DeleteFile(base + u"file.jpg"));
  EXPECT_FALSE(FileExists(base + u"file.jpg"));
  EXPECT_FALSE(DeleteFile(base + u"file.jpg"));
  EXPECT_FALSE(DeleteFile(base + u"sub"));
}

TEST(Files, NameParts) {
  // The extension runs from the last '.' after the last '/', so b.c in the directory is ignored
  // and .hidden is all extension; ChangeFileExt swaps that part or appends, and the path keeps its
  // final '/'.
  const struct {
    std::u16string Name, FileName, Ext, Changed, Path;
  } cases[] = {
      {u"/a/b.c/photo.jpg", u"photo.jpg", u".jpg", u"/a/b.c/photo.BMP", u"/a/b.c/"},
      {u"/a/b.c/photo", u"photo", u"", u"/a/b.c/photo.BMP", u"/a/b.c/"},
      {u"photo.tar.gz", u"photo.tar.gz", u".gz", u"photo.tar.BMP", u""},
      {u"photo.", u"photo.", u".", u"photo.BMP", u""},
      {u"/dir/.hidden", u".hidden", u".hidden", u"/dir/.BMP", u"/dir/"},
      {u"/dir/", u"", u"", u"/dir/.BMP", u"/dir/"},
      {u"", u"", u"", u".BMP", u""},
      {u"C:\\x.jpg", u"C:\\x.jpg", u".jpg", u"C:\\x.BMP", u""}, // only '/' separates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name));
    EXPECT_EQ(ExtractFileName(c.Name), c.FileName);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(ChangeFileExt(c.Name, u".BMP"), c.Changed);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
  }
}

// Sorting ----------------------------------------------------------------------------------------

TEST(Sorting, LinguisticOrder) {
  const struct {
    const char* Lang;
    TStringArray Input, Expected;
  } cases[] = {
      {"en_US.UTF-8", {u"IMG9.JPG", u"IMG10.JPG"}, {u"IMG10.JPG", u"IMG9.JPG"}},
      {"en_US.UTF-8", {u"B.jpg", u"a.jpg", u"A.jpg"}, {u"a.jpg", u"A.jpg", u"B.jpg"}},
      {"sv_SE.UTF-8", {u"\u00D6.jpg", u"Z.jpg", u"O.jpg"}, {u"O.jpg", u"Z.jpg", u"\u00D6.jpg"}},
      {"en_US.UTF-8",
       {u"Z.jpg", u"\u00D6.jpg", u"P.jpg", u"O.jpg"},
       {u"O.jpg", u"\u00D6.jpg", u"P.jpg", u"Z.jpg"}},
      {"sv_SE.UTF-8",
       {u"/bilder/\u00D6.jpg", u"/bilder/\u00C5.jpg", u"/bilder/\u00C4.jpg"},
       {u"/bilder/\u00C5.jpg", u"/bilder/\u00C4.jpg", u"/bilder/\u00D6.jpg"}},
      // Texts that compare equal keep their order, either way round.
      {"en_US.UTF-8", {u"e\u0301.jpg", u"\u00E9.jpg"}, {u"e\u0301.jpg", u"\u00E9.jpg"}},
      {"en_US.UTF-8", {u"\u00E9.jpg", u"e\u0301.jpg"}, {u"\u00E9.jpg", u"e\u0301.jpg"}},
      {"en_US.UTF-8", {}, {}},
      {"en_US.UTF-8", {u"only"}, {u"only"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Lang << " " << c.Input.size() << " texts");
    // Each case sets its own locale for the scope, since the order depends on it: Ö sorts after Z
    // in Swedish but beside O in English.
    TLocaleScope locale(c.Lang);
    TStringArray list = c.Input;
    // Case weighs less than the letter and digits count one at a time, so a precedes A and IMG10
    // precedes IMG9.
    SortStrings(list);
    EXPECT_EQ(list, c.Expected);
  }
}

// The order of the exchange sort the listing has always used: n passes over neighbours, exchanged
// only when the first compares strictly greater.
void ExchangeSort(TStringArray& list) {
  // Signed long so that an empty list gives high = -1 and neither loop runs.
  const long n = static_cast<long>(list.size()), high = n - 1;
  // CompareStrings gives 1, 2 or 3 for less, equal or greater; swapping only on 3 keeps equal
  // texts in their order, and i != high stops the first pass, k = 0, from reading past the end.
  for (long k = 0; k < n; ++k)
    for (long i = 0; i <= high - k; ++i)
      if (i != high && CompareStrings(list[i], list[i + 1]) == 3)
        std::swap(list[i], list[i + 1]);
}

TEST(Sorting, SameOrderAsTheExchangeSort) {
  const std::u16string parts[] = {u"a",       u"A",      u"b", u"\u00E5", u"\u00C4", u"\u00F6",
                                  u"o",       u"O",      u"1", u"10",     u"9",      u"-",
                                  u"e\u0301", u"\u00E9", u" ", u"_",      u"z"};
  // mt19937's output is fixed by the standard for a given seed, so the 300 names are the same on
  // every run and platform.
  std::mt19937 random(3);
  for (const char* lang : {"sv_SE.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(lang);
    TLocaleScope locale(lang);
    TStringArray list;
    for (int i = 0; i < 300; ++i) {
      std::u16string text;
      for (int k = 0, length = 1 + static_cast<int>(random() % 3); k < length; ++k)
        text += parts[random() % std::size(parts)];
      list.push_back(text + u".jpg");
    }
    TStringArray expected = list;
    ExchangeSort(expected);
    SortStrings(list);
    // Equality means SortStrings gives exactly the exchange sort's order, including where equal
    // texts end up.
    EXPECT_EQ(list, expected);
  }
}

} // namespace
} // namespace quintaro
