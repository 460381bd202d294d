// quintaro-batch: the same checks, listing, order and conversion as the window's main button,
// with its messages on the terminal.
#include "cli/BatchCommand.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Messages.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quintaro {

namespace {

struct TOptions {
  std::u16string Source, Destination, Size, Quality = u"80", Jobs;
  bool ReadBMP = false, WriteBMP = false, Yes = false, Quiet = false, Help = false;
};

std::u16string Lang(const std::u16string& swedish, const std::u16string& english) {
  return LangText(IsSwedish(), swedish, english);
}

void PrintLine(std::FILE* stream, const std::u16string& text) {
  const std::string bytes = ToUtf8(text) + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

const char HelpEnglish[] =
    R"(Usage: quintaro-batch --size N [--quality Q] [--read-bmp] [--write-bmp] [--yes] [--jobs N] [--quiet]
                      [/SWEDISH | /ENGLISH] SOURCE DEST

Resizes every JPEG file (*.JPG) of SOURCE, or with --read-bmp every BMP file (*.BMP), so that
its longer side is exactly N pixels, with a Lanczos-3 filter, and writes it into DEST under its
own name with the extension .JPG (JPEG of quality Q) or, with --write-bmp, .BMP. Smaller
pictures are enlarged. Files are converted one after another in linguistic order.

  --size N       length of the longer side in pixels (a positive integer)
  --quality Q    JPEG quality from 1 to 100 (default 80)
  --read-bmp     read BMP files instead of JPEG files
  --write-bmp    write BMP files instead of JPEG files
  --yes          answer yes to the question asked when SOURCE and DEST are the same text and the
                 same kind is read and written (the photos are then replaced)
  --jobs N       convert N files at once (default: the number of processors); every file
                 gets the same bytes as one at a time
  --quiet        no progress line
  /SWEDISH, /ENGLISH   the language of the messages (else the locale decides)
  --help         this text

A file is written through a temporary file beside it, so a photo is never lost: a file that
cannot be converted leaves its destination as it was.

Exit status: 0 all converted; 1 no images were found; 2 a wrong entry, or the overwrite question
not answered yes; 3 some files could not be converted (they are named on standard error).
)";

const char HelpSwedish[] =
    R"(Användning: quintaro-batch --size N [--quality Q] [--read-bmp] [--write-bmp] [--yes] [--jobs N] [--quiet]
                           [/SWEDISH | /ENGLISH] KÄLLA MÅL

Ändrar storlek på varje JPEG-fil (*.JPG) i KÄLLA, eller med --read-bmp varje BMP-fil (*.BMP), så
att dess längre sida blir exakt N bildpunkter, med ett Lanczos-3-filter, och skriver den till MÅL
under sitt eget namn med filändelsen .JPG (JPEG med kvalitén Q) eller, med --write-bmp, .BMP.
Mindre bilder förstoras. Filerna konverteras en i taget i språklig ordning.

  --size N       längden på den längre sidan i bildpunkter (ett positivt heltal)
  --quality Q    JPEG-kvalité från 1 till 100 (standard 80)
  --read-bmp     läs BMP-filer i stället för JPEG-filer
  --write-bmp    skriv BMP-filer i stället för JPEG-filer
  --yes          svara ja på frågan som ställs när KÄLLA och MÅL är samma text och samma sorts
                 filer läses och skrivs (bilderna skrivs då över)
  --jobs N       konvertera N filer samtidigt (standard: antalet processorer); varje fil
                 blir byte för byte densamma som en i taget
  --quiet        ingen förloppsrad
  /SWEDISH, /ENGLISH   meddelandenas språk (annars avgör språkinställningen)
  --help         den här texten

En fil skrivs via en tillfällig fil bredvid den, så att ingen bild går förlorad: en fil som inte
kan konverteras lämnar sitt mål som det var.

Slutstatus: 0 allt konverterat; 1 inga bilder hittades; 2 en felaktig uppgift, eller frågan om
överskrivning inte besvarad med ja; 3 några filer kunde inte konverteras (de nämns på standard error).
)";

// Reads the arguments; false (with a message) for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::u16string>& arguments, TOptions& options) {
  std::vector<std::u16string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& a = arguments[i];
    if (optionsEnded || a.empty() || (a[0] != u'-' && a[0] != u'/')) {
      positional.push_back(a);
      continue;
    }
    if (ParamMatches(a, u"/SWEDISH") || ParamMatches(a, u"/ENGLISH"))
      continue;
    if (a[0] == u'/') { // a path given as SOURCE or DEST
      positional.push_back(a);
      continue;
    }
    if (a == u"--") {
      optionsEnded = true;
      continue;
    }
    auto value = [&](const std::u16string& name, std::u16string& into) {
      if (a == name) {
        if (i + 1 >= arguments.size())
          return false;
        into = arguments[++i];
        return true;
      }
      if (a.rfind(name + u"=", 0) == 0) {
        into = a.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    if (value(u"--size", options.Size) || value(u"--quality", options.Quality) ||
        value(u"--jobs", options.Jobs) || value(u"-j", options.Jobs))
      continue;
    if (a == u"--read-bmp")
      options.ReadBMP = true;
    else if (a == u"--write-bmp")
      options.WriteBMP = true;
    else if (a == u"--yes" || a == u"-y")
      options.Yes = true;
    else if (a == u"--quiet" || a == u"-q")
      options.Quiet = true;
    else if (a == u"--help" || a == u"-h")
      options.Help = true;
    else {
      PrintLine(stderr,
                Lang(u"Okänd eller ofullständig flagga: ", u"Unknown or incomplete option: ") + a +
                    u"\n" + Lang(u"Se quintaro-batch --help.", u"See quintaro-batch --help."));
      return false;
    }
  }
  if (positional.size() > 2) {
    PrintLine(stderr, Lang(u"För många argument: ", u"Too many arguments: ") + positional[2] +
                          u"\n" +
                          Lang(u"Se quintaro-batch --help.", u"See quintaro-batch --help."));
    return false;
  }
  if (!options.Jobs.empty() && (!IsAllDigits(options.Jobs) || TextToIntDef(options.Jobs, 0) < 1)) {
    PrintLine(stderr, Lang(u"Ange ett positivt heltal efter --jobs.",
                           u"Specify a positive integer after --jobs."));
    return false;
  }
  if (positional.size() > 0)
    options.Source = positional[0];
  if (positional.size() > 1)
    options.Destination = positional[1];
  return true;
}

// The four checks of the main button, in its order; the first failing one is reported.
bool CheckEntries(const TOptions& o) {
  std::u16string message;
  if (o.Source.empty() || !DirectoryExists(o.Source)) {
    message = Lang(u"Ange en existerande källkatalog.", u"Specify an existing source directory.");
  } else if (o.Destination.empty() || !DirectoryExists(o.Destination)) {
    message =
        Lang(u"Ange en existerande målkatalog.", u"Specify an existing destination directory.");
  } else if (o.Size.empty() || !IsAllDigits(o.Size) || TextToIntDef(o.Size, 0) == 0) {
    message = Lang(u"Ange ett positivt heltal i fältet storlek.",
                   u"Specify a positive integer in the field size.");
  } else if (!IsInRange(TextToIntDef(o.Quality, 0), 1, 100)) {
    message = Lang(u"Ange ett heltal från 1 till 100 i fältet kvalité.",
                   u"Specify an integer from 1 to 100 in the field quality.");
  }
  if (message.empty())
    return true;
  PrintLine(stderr, message);
  return false;
}

bool IsTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// The overwrite question: asked on a terminal, otherwise answered only by --yes.
bool ConfirmOverwrite(const TOptions& o) {
  if (o.Yes)
    return true;
  const std::u16string question =
      Lang(u"Käll- och målkatalog pekar på samma sökväg, om du fortsätter kommer bilderna att "
           u"skrivas över. Fortsätta?",
           u"Source and destination directory is pointing to the same path, if you continue the "
           u"images will be overwritten. Continue?");
  if (!IsTerminal()) {
    PrintLine(stderr, question);
    PrintLine(stderr, Lang(u"Inget svar utan terminal: ange --yes för att skriva över.",
                           u"No answer without a terminal: give --yes to overwrite."));
    return false;
  }
  const std::string prompt = ToUtf8(question + Lang(u" [j/n] ", u" [y/n] "));
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer))
    return false;
  return answer == "y" || answer == "Y" || answer == "yes" ||
         (IsSwedish() && (answer == "j" || answer == "J" || answer == "ja"));
}

// The progress line on the terminal: the stage, the image counter and a percentage bar.
class TProgressLine {
public:
  // One conversion at a time: its stage, which image of how many, and the stage's percentage.
  void Show(const TMessage& message) {
    if (message.Msg != WM_RESAMPLESTATUS)
      return;
    switch (message.LParam) {
    case StageReading:
      Stage = Lang(u"Läser...", u"Reading...");
      break;
    case StageProcessing:
      Stage = Lang(u"Bearbetar...", u"Processing...");
      break;
    case StageWriting:
      Stage = Lang(u"Skriver...", u"Writing...");
      break;
    default:
      break;
    }
    Write(ImageIndex, ImageCount, Stage, static_cast<int>(message.WParam));
  }
  // Several files at once: how many are finished.
  void ShowFinished(std::size_t finished, std::size_t count) {
    const auto percent = static_cast<int>(
        Proportion(static_cast<std::int64_t>(finished), static_cast<std::int64_t>(count), 100));
    Write(static_cast<std::int64_t>(finished), static_cast<std::int64_t>(count),
          Lang(u"klara", u"done"), percent);
  }
  void Clear() {
    if (Shown)
      std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }

private:
  void Write(std::int64_t index, std::int64_t count, const std::u16string& what, int percent) {
    constexpr int Width = 30;
    const auto done = static_cast<std::size_t>(Proportion(percent, 100, Width));
    std::u16string line = u"\r";
    line += FormatThousands(index);
    line += u" / ";
    line += FormatThousands(count);
    line += u"  ";
    line += what;
    if (line.size() < 32)
      line.resize(32, u' ');
    line += u" [";
    line.append(done, u'#');
    line.append(Width - done, u'.');
    line += u"] ";
    line += IntToText(percent);
    line += u" %\x1b[K";
    const std::string bytes = ToUtf8(line);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    Shown = true;
  }

  std::u16string Stage;
  bool Shown = false;
};

} // namespace

int RunBatchCommand(const std::vector<std::u16string>& arguments) {
  TOptions options;
  if (!ParseArguments(arguments, options))
    return ExitBadEntry;
  if (options.Help) {
    std::fputs(IsSwedish() ? HelpSwedish : HelpEnglish, stdout);
    return ExitDone;
  }
  if (!CheckEntries(options))
    return ExitBadEntry;
  if (options.Source == options.Destination && options.ReadBMP == options.WriteBMP &&
      !ConfirmOverwrite(options))
    return ExitBadEntry;

  TStringArray files =
      ListFiles(WithTrailingBackslash(options.Source), options.ReadBMP ? u"*.BMP" : u"*.JPG");
  std::vector<char> converted(files.size(), 0);
  std::uint32_t totalTime = 0;
  if (!files.empty()) {
    SortStrings(files);
    ImageCount = static_cast<std::int32_t>(files.size());
    const std::size_t jobs =
        std::min(files.size(), options.Jobs.empty()
                                   ? std::max(1u, std::thread::hardware_concurrency())
                                   : static_cast<std::size_t>(TextToIntDef(options.Jobs, 1)));
    const bool showProgress = !options.Quiet && isatty(STDERR_FILENO);
    TProgressLine progress;
    // Converts listed file N; the time runs from just before the entries are read to just after
    // the conversion returns, in 32-bit tick arithmetic.
    auto convert = [&](std::size_t n, HWND window) {
      const std::uint32_t start = GetTickCount();
      const std::int32_t size = TextToIntDef(options.Size, 0);
      const std::int32_t quality = TextToIntDef(options.Quality, 0);
      const std::u16string dest =
          WithTrailingBackslash(options.Destination) +
          ChangeFileExt(ExtractFileName(files[n]), options.WriteBMP ? u".BMP" : u".JPG");
      converted[n] =
          ResampleImageFile(window, files[n], dest, size, static_cast<std::uint8_t>(quality));
      return static_cast<std::uint32_t>(GetTickCount() - start);
    };

    if (jobs <= 1) {
      HWND window = 0;
      if (showProgress)
        window = LocalMessageQueue().CreateWindow([&](const TMessage& m) { progress.Show(m); });
      for (std::size_t n = 0; n < files.size(); ++n) {
        ImageIndex = static_cast<std::int32_t>(n + 1);
        totalTime += convert(n, window);
      }
      if (window != 0)
        LocalMessageQueue().DestroyWindow(window);
    } else {
      // Several files at once: each worker takes the next file of the sorted list. Every file's
      // bytes are those of a conversion on its own; the memory budget is shared out so that the
      // pictures in flight together stay within it.
      SetMemoryBudgetLimit(std::max<std::uint64_t>(MemoryBudget() / jobs, 1));
      std::atomic<std::size_t> next{0};
      std::atomic<std::uint32_t> time{0};
      std::size_t finished = 0;
      std::mutex mutex;
      std::condition_variable changed;
      std::vector<std::thread> workers;
      for (std::size_t j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
          for (std::size_t n; (n = next++) < files.size();) {
            time += convert(n, 0);
            std::lock_guard lock(mutex);
            ++finished;
            changed.notify_one();
          }
        });
      {
        std::unique_lock lock(mutex);
        while (finished < files.size()) {
          if (showProgress)
            progress.ShowFinished(finished, files.size());
          changed.wait(lock);
        }
      }
      for (std::thread& worker : workers)
        worker.join();
      totalTime = time;
      SetMemoryBudgetLimit(0);
    }
    progress.Clear();
  }

  int status = ExitDone;
  if (ImageCount != 0) {
    const std::u16string seconds =
        FormatTwoDecimals(static_cast<long double>(totalTime) / ImageCount / 1000);
    PrintLine(stdout, Lang(u"Klart! Det tog i genomsnitt " + seconds + u" sekunder per bild.",
                           u"Done! It took an average of " + seconds + u" seconds per image."));
  } else {
    PrintLine(stderr, Lang(u"Inga bilder hittades.", u"No images were found."));
    status = ExitNoImages;
  }
  ImageCount = 0;
  ImageIndex = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (converted[n])
      continue;
    PrintLine(stderr, Lang(u"Kunde inte konvertera: ", u"Could not convert: ") + files[n]);
    status = ExitSomeFailed;
  }
  return status;
}

} // namespace quintaro
