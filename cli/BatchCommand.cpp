// quintaro-batch: the batch of the window's main button from a terminal: its arguments, the
// overwrite question, the progress line, the final report and the exit status.
#include "cli/BatchCommand.h"
#include "batch/Batch.h"
#include "batch/Texts.h"
#include "platform/Messages.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quintaro {

namespace {

struct TOptions {
  TBatchEntries Entries;
  std::u16string Jobs;
  bool Yes = false, Quiet = false, Help = false;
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
    R"(Usage: quintaro-batch --size N [--quality Q] [--read-bmp] [--write-bmp] [--yes] [--jobs N]
                      [--quiet] [--strip] [--no-enlarge] [/SWEDISH | /ENGLISH] SOURCE DEST

Resizes every JPEG file (*.JPG, *.JPEG, *.JPE, *.JFIF) of SOURCE, or with --read-bmp every BMP
file (*.BMP), so that its longer side is exactly N pixels, with a Lanczos-3 filter, and writes it
into DEST under its own name with the extension .JPG (JPEG of quality Q) or, with --write-bmp,
.BMP. Smaller pictures are enlarged unless --no-enlarge is given. Files are taken in linguistic
order, as many at once as there are processors (see --jobs); every file gets the same bytes as
when it is converted alone.

  --size N       length of the longer side in pixels (a positive integer)
  --quality Q    JPEG quality from 1 to 100 (default 80)
  --read-bmp     read BMP files instead of JPEG files
  --write-bmp    write BMP files instead of JPEG files
  --yes          answer yes to the question asked when SOURCE and DEST are one directory and the
                 same kind is read and written (the photos are then replaced)
  --jobs N       convert N files at once (default: the number of processors)
  --strip        leave the camera data (EXIF, XMP, IPTC, comment) out of JPEG results; the
                 colour profile is kept
  --no-enlarge   write a photo whose longer side is at most N at its own size
  --quiet        no progress line
  /SWEDISH, /ENGLISH   the language of the messages (else the locale decides)
  --help         this text
  --version      the version

A file is written through a temporary file beside it, so a photo is never lost: a file that
cannot be converted leaves its destination as it was, and a destination without any write
permission is not replaced. Ctrl+C (or SIGTERM, SIGHUP) stops the run: the photos in work are
abandoned and their temporary files removed.

Exit status: 0 all converted; 1 no images were found; 2 a wrong entry, or the overwrite question
not answered yes; 3 some files could not be converted (they are named on standard error with
their reasons); 128 + the signal (130, 143, 129) when a signal stopped the run.
)";

const char HelpSwedish[] =
    R"(Användning: quintaro-batch --size N [--quality Q] [--read-bmp] [--write-bmp] [--yes] [--jobs N]
                           [--quiet] [--strip] [--no-enlarge] [/SWEDISH | /ENGLISH] KÄLLA MÅL

Ändrar storlek på varje JPEG-fil (*.JPG, *.JPEG, *.JPE, *.JFIF) i KÄLLA, eller med --read-bmp
varje BMP-fil (*.BMP), så att dess längre sida blir exakt N bildpunkter, med ett Lanczos-3-filter,
och skriver den till MÅL under sitt eget namn med filändelsen .JPG (JPEG med kvalitén Q) eller,
med --write-bmp, .BMP. Mindre bilder förstoras om inte --no-enlarge anges. Filerna tas i språklig
ordning, så många samtidigt som det finns processorer (se --jobs); varje fil blir byte för byte
densamma som när den konverteras ensam.

  --size N       längden på den längre sidan i bildpunkter (ett positivt heltal)
  --quality Q    JPEG-kvalité från 1 till 100 (standard 80)
  --read-bmp     läs BMP-filer i stället för JPEG-filer
  --write-bmp    skriv BMP-filer i stället för JPEG-filer
  --yes          svara ja på frågan som ställs när KÄLLA och MÅL är samma katalog och samma sorts
                 filer läses och skrivs (bilderna skrivs då över)
  --jobs N       konvertera N filer samtidigt (standard: antalet processorer)
  --strip        utelämna kameradata (EXIF, XMP, IPTC, kommentar) i JPEG-resultat; färgprofilen
                 behålls
  --no-enlarge   skriv en bild vars längre sida är högst N i sin egen storlek
  --quiet        ingen förloppsrad
  /SWEDISH, /ENGLISH   meddelandenas språk (annars avgör språkinställningen)
  --help         den här texten
  --version      versionen

En fil skrivs via en tillfällig fil bredvid den, så att ingen bild går förlorad: en fil som inte
kan konverteras lämnar sitt mål som det var, och ett mål utan skrivrättighet skrivs inte över.
Ctrl+C (eller SIGTERM, SIGHUP) avbryter körningen: bilderna som arbetas på överges och deras
tillfälliga filer tas bort.

Slutstatus: 0 allt konverterat; 1 inga bilder hittades; 2 en felaktig uppgift, eller frågan om
överskrivning inte besvarad med ja; 3 några filer kunde inte konverteras (de nämns på standard
error med sina skäl); 128 + signalen (130, 143, 129) när en signal avbröt körningen.
)";

void PrintHelp(std::FILE* stream) {
  std::fputs(IsSwedish() ? HelpSwedish : HelpEnglish, stream);
}

// Reads the arguments; false (with a message) for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::u16string>& arguments, TOptions& options) {
  std::vector<std::u16string> positional;
  bool optionsEnded = false;
  TBatchEntries& e = options.Entries;
  e.Quality = u"80";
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
    if (value(u"--size", e.Size) || value(u"--quality", e.Quality) ||
        value(u"--jobs", options.Jobs) || value(u"-j", options.Jobs))
      continue;
    if (a == u"--read-bmp")
      e.ReadBMP = true;
    else if (a == u"--write-bmp")
      e.WriteBMP = true;
    else if (a == u"--strip")
      e.StripMetadata = true;
    else if (a == u"--no-enlarge")
      e.NoEnlarge = true;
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
    e.Source = positional[0];
  if (positional.size() > 1)
    e.Destination = positional[1];
  return true;
}

bool IsTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// The signal that stopped the run, or 0.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  if (StopSignal == 0)
    StopSignal = signal;
  RequestStop();
}

// SIGINT, SIGTERM and SIGHUP stop the run: the conversions see the stop request between rows and
// abandon their photos, whose temporary files are then removed. Not restarted, so that a read
// waiting at the overwrite question returns.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

// The overwrite question: asked on a terminal, otherwise answered only by --yes.
bool ConfirmOverwrite(const TOptions& o) {
  if (o.Yes)
    return true;
  const std::u16string question = OverwriteQuestionText(IsSwedish());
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
    const std::u16string stage = StageText(static_cast<int>(message.LParam), IsSwedish());
    if (!stage.empty())
      Stage = stage;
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

// Names every photo that failed, with its reason, and warns of those converted with damage.
void PrintFileReports(const std::vector<TBatchFile>& files,
                      const std::vector<TFileOutcome>& outcomes) {
  const bool swedish = IsSwedish();
  for (std::size_t n = 0; n < files.size(); ++n) {
    const TConvertResult& result = outcomes[n].Result;
    if (!outcomes[n].Done || result.Failure.Kind == TFailureKind::Stopped)
      continue;
    if (!result.Converted()) {
      PrintLine(stderr, Lang(u"Kunde inte konvertera: ", u"Could not convert: ") + files[n].Source +
                            u": " + ReasonText(result.Failure, swedish));
      continue;
    }
    for (const TFailure& warning : result.Warnings)
      PrintLine(stderr, Lang(u"Varning: ", u"Warning: ") + files[n].Source + u": " +
                            ReasonText(warning, swedish));
  }
}

} // namespace

int RunBatchCommand(const std::vector<std::u16string>& arguments) {
  if (arguments.empty()) {
    PrintHelp(stderr);
    return ExitBadEntry;
  }
  TOptions options;
  if (!ParseArguments(arguments, options))
    return ExitBadEntry;
  if (options.Help) {
    PrintHelp(stdout);
    return ExitDone;
  }
  const TBatchEntries& entries = options.Entries;
  if (const TEntryError error = CheckEntries(entries); error != TEntryError::None) {
    PrintLine(stderr, EntryErrorText(error, IsSwedish()));
    return ExitBadEntry;
  }
  ClearStop();
  StopSignal = 0;
  CatchStopSignals();
  if (AsksOverwrite(entries) && !ConfirmOverwrite(options))
    return StopSignal != 0 ? 128 + StopSignal : ExitBadEntry;

  const std::vector<TBatchFile> files = ListBatch(entries);
  std::vector<TFileOutcome> outcomes;
  TBatchReport report;
  if (!files.empty() && StopSignal == 0) {
    TBatchHooks hooks;
    hooks.Jobs = options.Jobs.empty() ? std::max(1u, std::thread::hardware_concurrency())
                                      : static_cast<std::size_t>(TextToIntDef(options.Jobs, 1));
    const bool showProgress = !options.Quiet && isatty(STDERR_FILENO);
    TProgressLine progress;
    std::mutex mutex;
    std::size_t finished = 0;
    HWND window = 0;
    if (showProgress && std::min(hooks.Jobs, files.size()) <= 1) {
      window = LocalMessageQueue().CreateWindow([&](const TMessage& m) { progress.Show(m); });
      hooks.WindowFor = [window](std::size_t) { return window; };
    } else if (showProgress) {
      progress.ShowFinished(0, files.size());
      hooks.Finished = [&](std::size_t, const TFileOutcome&) {
        std::lock_guard lock(mutex);
        progress.ShowFinished(++finished, files.size());
      };
    }
    report = RunBatch(entries, files, outcomes, hooks);
    if (window != 0)
      LocalMessageQueue().DestroyWindow(window);
    progress.Clear();
  }
  ImageCount = 0;
  ImageIndex = 0;

  PrintFileReports(files, outcomes);
  if (StopSignal != 0 || report.Stopped) {
    const std::u16string done = FormatThousands(static_cast<std::int64_t>(report.Converted));
    const std::u16string count = FormatThousands(static_cast<std::int64_t>(files.size()));
    PrintLine(stderr, Lang(u"Avbrutet: " + done + u" av " + count + u" bilder konverterades.",
                           u"Stopped: " + done + u" of " + count + u" images were converted."));
    return StopSignal != 0 ? 128 + StopSignal : ExitSomeFailed;
  }
  if (files.empty()) {
    PrintLine(stderr, NoImagesText(IsSwedish()));
    return ExitNoImages;
  }
  PrintLine(stdout, DoneText(report, IsSwedish()));
  return report.Failed.empty() ? ExitDone : ExitSomeFailed;
}

} // namespace quintaro
