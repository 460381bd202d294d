// SPDX-License-Identifier: GPL-3.0-or-later
// The batch: checks, listing, target names and the loop over the photos.
#include "batch/Batch.h"
#include "batch/Selection.h"
#include "formats/HeifFile.h"
#include "formats/PhotoFormat.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace quintaro {

TEntryError CheckEntries(const TBatchEntries& e) {
  if (e.Source.empty() || !DirectoryExists(e.Source))
    return TEntryError::Source;
  if (e.Destination.empty() || !DirectoryExists(e.Destination))
    return TEntryError::Destination;
  if (e.Size.empty() || !IsAllDigits(e.Size) || TextToIntDef(e.Size, 0) == 0)
    return TEntryError::Size;
  if (!IsInRange(TextToIntDef(e.Quality, 0), 1, 100))
    return TEntryError::Quality;
  return TEntryError::None;
}

bool SameDirectory(const std::u16string& a, const std::u16string& b) {
  if (a == b)
    return true;
  struct stat first {
  }, second{};
  try {
    return !a.empty() && !b.empty() && stat(ToUtf8(a).c_str(), &first) == 0 &&
           stat(ToUtf8(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
  } catch (...) {
    return false; // a text that is no valid name names no directory
  }
}

TWriteFormat ResultFormat(const TBatchEntries& e) {
  return e.WriteBMP ? TWriteFormat::BMP : e.WriteFormat;
}

bool AsksOverwrite(const TBatchEntries& e) {
  const std::u16string written = u"*" + PhotoWriter(ResultFormat(e)).Extensions.front();
  const std::vector<std::u16string> read = SourceMasks(e.ReadBMP);
  return std::find(read.begin(), read.end(), written) != read.end() &&
         SameDirectory(e.Source, e.Destination);
}

std::vector<std::u16string> SourceMasks(bool readBMP) {
  if (readBMP)
    return {u"*.BMP"};
  // Every name a photo format of the table is listed under; BMP files are read in BMP mode alone.
  std::vector<std::u16string> masks;
  for (const TPhotoFormat& format : PhotoFormats())
    if (std::string_view(format.Name) != "BMP")
      for (const std::u16string& ext : format.Extensions)
        masks.push_back(u"*" + ext);
  return masks;
}

std::u16string TargetName(const std::u16string& path, TWriteFormat format) {
  return ChangeFileExt(path, PhotoWriter(format).Extensions.front());
}

std::vector<TBatchFile> ListBatch(const TBatchEntries& e) {
  TStringArray paths;
  for (const std::u16string& mask : SourceMasks(e.ReadBMP)) {
    TStringArray found = ListFiles(WithTrailingBackslash(e.Source), mask);
    paths.insert(paths.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  SortStrings(paths);
  std::vector<TBatchFile> files;
  files.reserve(paths.size());
  const std::u16string destination = WithTrailingBackslash(e.Destination);
  for (std::u16string& path : paths) {
    TBatchFile file;
    file.Path = ExtractFileName(path);
    file.Target = TargetName(file.Path, ResultFormat(e));
    file.Destination = destination + file.Target;
    file.Source = std::move(path);
    files.push_back(std::move(file));
  }
  SettleTargetNames(e, files);
  return files;
}

std::vector<TBatchFile> ListEntries(const TBatchEntries& e) {
  return e.IncludeSubfolders ? ListTree(e) : ListBatch(e);
}

namespace {

// A directory as the names in it are compared: the directory on disk (device and inode) when it
// exists, otherwise its text, which no photo can lie in yet.
std::string DirectoryKey(const std::u16string& directory) {
  struct stat st {};
  try {
    if (stat(ToUtf8(directory.empty() ? u"." : directory).c_str(), &st) == 0)
      return "@" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return "=" + ToUtf8(directory);
  } catch (...) {
    return "?"; // a directory whose name is no valid text holds nothing to compare with
  }
}

// A file's directory on disk and its name.
struct TNameKeys {
  std::unordered_map<std::u16string, std::string> Directories;
  std::string operator()(const std::u16string& file, bool anyCapitals) {
    const std::u16string directory = ExtractFilePath(file);
    auto found = Directories.find(directory);
    if (found == Directories.end())
      found = Directories.emplace(directory, DirectoryKey(directory)).first;
    const std::u16string name = ExtractFileName(file);
    return found->second + "/" + ToUtf8(anyCapitals ? UpperText(name) : name);
  }
};

} // namespace

void SettleTargetNames(const TBatchEntries& e, std::vector<TBatchFile>& files) {
  TNameKeys key;
  // The photos of the list by their names on disk; results by their names in capitals.
  std::unordered_map<std::string, std::size_t> photos;
  for (std::size_t n = 0; n < files.size(); ++n)
    if (!files[n].Refused)
      photos.emplace(key(files[n].Source, false), n);
  const std::u16string destination = WithTrailingBackslash(e.Destination);
  std::unordered_set<std::string> results;
  for (std::size_t n = 0; n < files.size(); ++n) {
    TBatchFile& file = files[n];
    if (file.Refused)
      continue;
    std::string name;
    const auto isFree = [&](const std::u16string& target) {
      name = key(destination + target, true);
      const auto photo = photos.find(key(destination + target, false));
      return !results.contains(name) && (photo == photos.end() || photo->second == n);
    };
    const std::u16string extension = ExtractFileExt(file.Target);
    for (std::u16string base = file.Path; !isFree(file.Target); base += extension)
      file.Target = base + extension;
    results.insert(std::move(name));
    file.Destination = destination + file.Target;
  }
}

TConvertOptions ConvertOptionsOf(const TBatchEntries& e) {
  TConvertOptions options;
  options.Size = TextToIntDef(e.Size, 0);
  options.Quality = TextToIntDef(e.Quality, 0);
  options.StripMetadata = e.StripMetadata;
  options.NoEnlarge = e.NoEnlarge;
  options.KeepDates = e.KeepDates;
  options.Writer = &PhotoWriter(ResultFormat(e));
  options.MaxBytes = e.MaxBytes;
  return options;
}

bool ParseMaxBytes(const std::u16string& text, std::uint64_t& bytes) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
    ++digits;
  std::uint64_t unit = 1;
  if (digits + 1 == text.size() && (text[digits] == u'K' || text[digits] == u'k'))
    unit = 1000;
  else if (digits + 1 == text.size() && (text[digits] == u'M' || text[digits] == u'm'))
    unit = 1000000;
  else if (digits != text.size())
    return false;
  if (digits == 0)
    return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::uint64_t digit = text[i] - u'0';
    if (value > (UINT64_MAX - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  if (value == 0 || value > UINT64_MAX / unit)
    return false;
  bytes = value * unit;
  return true;
}

long double TBatchReport::AverageSeconds() const {
  if (Count == 0)
    return 0;
  const std::uint32_t time = Jobs > 1 ? WallMilliseconds : SumMilliseconds;
  return static_cast<long double>(time) / static_cast<long double>(Count) / 1000;
}

namespace {

// Why a photo cannot be converted before it is read: refused when it was listed, or missing, or
// its result's directories cannot be made inside the destination. A missing photo makes no
// directory for its result.
TFailure Prepare(const TBatchEntries& entries, const TBatchFile& file) {
  if (file.Refused)
    return file.Refused;
  if (ExtractFilePath(file.Target).empty())
    return {};
  struct stat st {};
  if (stat(ToUtf8(file.Source).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return {TFailureKind::NotFound, {}};
  return MakeTargetDirectories(entries.Destination, file.Target);
}

// Converts photo N and times it; the time runs from just before the entries are read to just
// after the conversion returns.
TFileOutcome ConvertOne(const TBatchEntries& entries, const TBatchFile& file, HWND window) {
  TFileOutcome outcome;
  const std::uint32_t start = GetTickCount();
  outcome.Result.Failure = Prepare(entries, file);
  if (!outcome.Result.Failure)
    outcome.Result =
        ConvertImageFile(window, file.Source, file.Destination, ConvertOptionsOf(entries));
  outcome.Milliseconds = static_cast<std::uint32_t>(GetTickCount() - start);
  outcome.Done = true;
  return outcome;
}

HWND WindowOf(const TBatchHooks& hooks, std::size_t n) {
  return hooks.WindowFor ? hooks.WindowFor(n) : 0;
}

void Record(TBatchReport& report, std::size_t n, const TFileOutcome& outcome) {
  report.SumMilliseconds += outcome.Milliseconds;
  if (!outcome.Result.Converted()) {
    if (outcome.Result.Failure.Kind == TFailureKind::Stopped)
      report.Stopped = true;
    else
      report.Failed.push_back(n);
    return;
  }
  ++report.Converted;
  const auto& warnings = outcome.Result.Warnings;
  const auto any = [&warnings](bool (*sort)(TFailureKind)) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [sort](const TFailure& w) { return sort(w.Kind); });
  };
  if (any(IsPictureDamage))
    report.Damaged.push_back(n);
  if (any(IsCameraDataNote))
    report.DataLeftOut.push_back(n);
  if (any(IsRequestNotMet))
    report.RequestsNotMet.push_back(n);
}

} // namespace

TBatchReport RunBatch(const TBatchEntries& entries, const std::vector<TBatchFile>& files,
                      std::vector<TFileOutcome>& outcomes, const TBatchHooks& hooks) {
  TBatchReport report;
  report.Count = files.size();
  outcomes.assign(files.size(), TFileOutcome{});
  const std::size_t jobs = std::max<std::size_t>(1, std::min(hooks.Jobs, files.size()));
  // libheif decodes a photo's tiles on threads of its own: with several photos at once, the jobs
  // and their threads together keep to the processors.
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  SetHEIFDecodingThreads(static_cast<int>(std::max<std::size_t>(1, processors / jobs)));
  report.Jobs = jobs;
  const std::uint32_t batchStart = GetTickCount();
  auto convert = [&](std::size_t n) {
    if (hooks.Started)
      hooks.Started(n);
    outcomes[n] = ConvertOne(entries, files[n], WindowOf(hooks, n));
  };

  ImageCount = static_cast<std::int32_t>(files.size());
  std::vector<std::size_t> again; // too large for a share of the memory: tried alone at the end
  if (jobs == 1) {
    for (std::size_t n = 0; n < files.size() && !StopRequested(); ++n) {
      ImageIndex = static_cast<std::int32_t>(n + 1);
      convert(n);
      if (hooks.Finished)
        hooks.Finished(n, outcomes[n]);
    }
  } else {
    // Each worker takes the next photo of the sorted list. Every photo's bytes are those of a
    // conversion on its own; the memory budget is shared out so that the pictures in flight
    // together stay within it.
    const std::uint64_t ownLimit = MemoryBudgetLimit();
    SetMemoryBudgetLimit(std::max<std::uint64_t>(MemoryBudget() / jobs, 1));
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < jobs; ++j)
      workers.emplace_back([&] {
        for (std::size_t n; !StopRequested() && (n = next++) < files.size();) {
          convert(n);
          if (outcomes[n].Result.Failure.Kind == TFailureKind::TooLarge) {
            std::lock_guard lock(mutex);
            again.push_back(n);
          } else if (hooks.Finished) {
            hooks.Finished(n, outcomes[n]);
          }
        }
      });
    for (std::thread& worker : workers)
      worker.join();
    SetMemoryBudgetLimit(ownLimit);
    std::sort(again.begin(), again.end());
    for (const std::size_t n : again) {
      if (StopRequested()) {
        outcomes[n].Result.Failure = {TFailureKind::Stopped, {}};
        continue;
      }
      const std::uint32_t first = outcomes[n].Milliseconds;
      convert(n);
      outcomes[n].Milliseconds += first;
      if (hooks.Finished)
        hooks.Finished(n, outcomes[n]);
    }
  }
  report.WallMilliseconds = static_cast<std::uint32_t>(GetTickCount() - batchStart);
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (outcomes[n].Done)
      Record(report, n, outcomes[n]);
    else
      report.Stopped = true;
  }
  return report;
}

} // namespace quintaro
