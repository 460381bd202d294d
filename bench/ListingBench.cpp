// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark of listing and sorting a large directory, as the batch does before it converts.
#include "platform/Locale.h"
#include "platform/Text.h"
#include "toolz/Toolz.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A directory of N empty files named like a camera's and a person's photos, made once.
const std::filesystem::path& Directory(int count) {
  static std::filesystem::path dir;
  if (dir.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quintaro-listing-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    for (int i = 0; i < count; ++i) {
      std::string name = i % 3 == 0 ? "IMG_" : i % 3 == 1 ? "Semester ö " : "dsc";
      name += std::to_string((i * 7919) % count);
      name += i % 2 ? ".JPG" : ".jpg";
      close(open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    std::atexit([] { std::filesystem::remove_all(dir); });
  }
  return dir;
}

void ListAndSort(benchmark::State& state) {
  setenv("LANG", "sv_SE.UTF-8", 1);
  quintaro::ReloadLocale();
  const std::u16string dir =
      quintaro::FromUtf8(Directory(static_cast<int>(state.range(0))).string());
  for (auto _ : state) {
    quintaro::TStringArray files =
        quintaro::ListFiles(quintaro::WithTrailingBackslash(dir), u"*.JPG");
    quintaro::SortStrings(files);
    benchmark::DoNotOptimize(files.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ListAndSort)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
