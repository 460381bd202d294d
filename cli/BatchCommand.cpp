// SPDX-License-Identifier: GPL-3.0-or-later
// quintaro-batch: the batch of the window's main button from a terminal: its arguments, the
// overwrite question, the progress line, the final report and the exit status.
#include "cli/BatchCommand.h"
#include "batch/Batch.h"
#include "batch/ReportFile.h"
#include "batch/Selection.h"
#include "batch/Texts.h"
#include "platform/Messages.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace quintaro {

namespace {

// The signal that stopped the run, or 0.
volatile std::sig_atomic_t StopSignal = 0;
// A report line that could not be written.
std::atomic<bool> ReportFailed{false};

// The options hold arguments as text. The Has flags separate an option given with an empty value,
// such as "--report=", which the checks refuse, from one not given at all.
struct TOptions {
  TBatchEntries Entries;
  // Jobs stays text until ParseArguments checks it. Empty means the count from UsableProcessors.
  std::u16string Jobs;
  bool Yes = false, Quiet = false, Help = false;
  // Null is accepted only together with --files-from. ParseArguments refuses it otherwise.
  bool Null = false;
  std::u16string FilesFrom, Shard, Report; // empty when not given
  bool HasFilesFrom = false, HasShard = false, HasReport = false;
  std::u16string Format; // as given after --format
  bool HasFormat = false;
  std::u16string MaxBytes; // as given after --max-bytes
  bool HasMaxBytes = false;
};

// Picks one of the two texts by what IsSwedish answers at the moment of the call.
std::u16string Lang(const std::u16string& swedish, const std::u16string& english) {
  return LangText(IsSwedish(), swedish, english);
}

// Converts the text to UTF-8, adds a line break and flushes, so each message appears whole and at
// once, before the progress line is drawn again.
void PrintLine(std::FILE* stream, const std::u16string& text) {
  const std::string bytes = ToUtf8(text) + "\n";
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

// This text is printed to standard output for --help, and to standard error when there are no
// arguments at all. Keep it in step with HelpSwedish and with what ParseArguments accepts.
const char HelpEnglish[] =
    R"(Usage: quintaro-batch --size N [--quality Q] [--format F | --write-bmp] [--max-bytes N]
                      [--read-bmp] [--yes] [--jobs N] [--quiet] [--strip] [--no-enlarge]
                      [--keep-dates] [--recursive | --files-from FILE [--null]] [--shard K/N]
                      [--report FILE] [/SWEDISH | /ENGLISH] SOURCE DEST

Resizes every photo of SOURCE (JPEG *.JPG *.JPEG *.JPE *.JFIF, HEIC/HEIF/AVIF *.HEIC *.HEIF *.HIF
*.AVIF, WebP *.WEBP, PNG *.PNG, TIFF *.TIF *.TIFF; each read by what its bytes say it is), or with
--read-bmp every BMP file (*.BMP), so that its longer side is exactly N pixels, with a Lanczos-3
filter, and writes it into DEST under its own name with the extension of the format written: .JPG
(JPEG of quality Q), .WEBP, .AVIF or .PNG as --format says, or, with --write-bmp, .BMP. Smaller
pictures are enlarged unless --no-enlarge is given. Files are taken in linguistic order, as many at
once as there are processors (see --jobs); every file gets the same bytes as when it is converted
alone.

  --size N       length of the longer side in pixels (a positive integer)
  --quality Q    JPEG, WebP and AVIF quality from 1 to 100 (default 80; checked for PNG too,
                 which is lossless)
  --format F     the results' format, in any capitals: jpeg (default), webp (lossy, .WEBP),
                 avif (lossy AV1, .AVIF) or png (lossless, .PNG). Each carries the colour
                 profile, EXIF and XMP; IPTC and the comment only JPEG
  --max-bytes N  the largest result in bytes, N followed by K (1000) or M (1000000) or by
                 nothing (bytes), K and M in either case: each JPEG, WebP or AVIF result is
                 written at the highest quality not above Q that fits; one that does not fit
                 even at quality 1 is written at 1, with a warning. Not with png or --write-bmp
  --read-bmp     read BMP files instead of photos
  --write-bmp    write BMP files instead (not with --format)
  --yes          answer yes to the question asked when SOURCE and DEST are one directory and the
                 results are of a kind read (the photos are then replaced)
  --jobs N       convert N files at once (default: the processors this process may run on)
  --strip        leave the camera data (EXIF, XMP, IPTC, comment) out of the results; the
                 colour profile is kept
  --no-enlarge   write a photo whose longer side is at most N at its own size
  --keep-dates   give each result its photo's modification time (to the nanosecond); where the
                 file system refuses, the photo is converted all the same, with a warning
  --quiet        no progress line
  /SWEDISH, /ENGLISH   the language of the messages (else the locale decides)
  --help         this text
  --version      the version

Trees, lists and shards:
  --recursive    also convert the photos of every directory below SOURCE, each into the same
                 relative directory under DEST (made as needed). A directory's photos come in
                 linguistic order, then its subdirectories in that order. DEST is not entered
                 when it lies in SOURCE, and links to directories are not followed (links to
                 photos are converted). The window's Options > Include subfolders does the same.
  --files-from FILE   convert exactly the files listed in FILE (- for standard input), one path
                 a line, relative to SOURCE, in the list's order; each result goes to the same
                 relative path under DEST. A listed path that is absolute, that climbs out of
                 SOURCE with "..", or whose name is not one of the kind read fails with its
                 reason, as does a missing file; no result is written outside DEST.
  --null         the paths of --files-from are separated by NUL, not by line breaks (names
                 holding a line break can only be listed so; listings leave them out)
  --shard K/N    convert only the photos of shard K of N (0 <= K < N): those whose path relative
                 to SOURCE, in UTF-8, hashed with FNV-1a 64 and taken modulo N, is K. N runs
                 with K = 0 to N-1 convert every photo exactly once. A shard that holds no photo
                 ends with status 0.
  --report FILE  append one JSON line per photo to FILE as it finishes: source (relative to
                 SOURCE), destination (relative to DEST, or null), status ("converted",
                 "converted with warnings", "failed"), reason (or null), seconds, width,
                 height and quality (null when it failed; quality null for PNG and BMP). Several
                 runs may append to one file on one machine; the failed sources,
                 NUL-separated, retry with --files-from --null.

A file is written through a temporary file beside it, so a photo is never lost: a file that
cannot be converted leaves its destination as it was, and a destination without any write
permission is not replaced. Ctrl+C (or SIGTERM, SIGHUP) stops the run: the photos in work are
abandoned and their temporary files removed.

Exit status: 0 all converted (or, with --shard, no photo in the shard); 1 no images were found;
2 a wrong entry or option, or the overwrite question not answered yes; 3 some files could not be
converted (they are named on standard error with their reasons); 128 + the signal (130, 143,
129) when a signal stopped the run.
)";

const char HelpSwedish[] =
    R"(Användning: quintaro-batch --size N [--quality Q] [--format F | --write-bmp]
                           [--max-bytes N] [--read-bmp] [--yes] [--jobs N] [--quiet] [--strip]
                           [--no-enlarge] [--keep-dates] [--recursive | --files-from FIL [--null]]
                           [--shard K/N] [--report FIL] [/SWEDISH | /ENGLISH] KÄLLA MÅL

Ändrar storlek på varje bild i KÄLLA (JPEG *.JPG *.JPEG *.JPE *.JFIF, HEIC/HEIF/AVIF *.HEIC *.HEIF
*.HIF *.AVIF, WebP *.WEBP, PNG *.PNG, TIFF *.TIF *.TIFF; var och en läst som det dess byte säger att
den är), eller med --read-bmp varje BMP-fil (*.BMP), så att dess längre sida blir exakt N
bildpunkter, med ett Lanczos-3-filter, och skriver den till MÅL under sitt eget namn med det skrivna
formatets filändelse: .JPG (JPEG med kvalitén Q), .WEBP, .AVIF eller .PNG som --format säger, eller,
med --write-bmp, .BMP. Mindre bilder förstoras om inte --no-enlarge anges. Filerna tas i språklig
ordning, så många samtidigt som det finns processorer (se --jobs); varje fil blir byte för byte
densamma som när den konverteras ensam.

  --size N       längden på den längre sidan i bildpunkter (ett positivt heltal)
  --quality Q    JPEG-, WebP- och AVIF-kvalité från 1 till 100 (standard 80; kontrolleras även
                 för PNG, som är förlustfritt)
  --format F     resultatens format, med valfria versaler: jpeg (standard), webp (förstörande,
                 .WEBP), avif (förstörande AV1, .AVIF) eller png (förlustfritt, .PNG). Alla bär
                 färgprofilen, EXIF och XMP; IPTC och kommentaren bara JPEG
  --max-bytes N  största resultat i byte, N följt av K (1000) eller M (1000000) eller av
                 ingenting (byte), K och M med valfria versaler: varje JPEG-, WebP- eller
                 AVIF-resultat skrivs med den högsta kvalitén högst Q som ryms; ett som inte ryms
                 ens med kvalitén 1 skrivs med 1, med en varning. Inte med png eller --write-bmp
  --read-bmp     läs BMP-filer i stället för bilder
  --write-bmp    skriv BMP-filer i stället (inte med --format)
  --yes          svara ja på frågan som ställs när KÄLLA och MÅL är samma katalog och
                 resultaten är av en sort som läses (bilderna skrivs då över)
  --jobs N       konvertera N filer samtidigt (standard: de processorer processen får köra på)
  --strip        utelämna kameradata (EXIF, XMP, IPTC, kommentar) i resultaten; färgprofilen
                 behålls
  --no-enlarge   skriv en bild vars längre sida är högst N i sin egen storlek
  --keep-dates   ge varje resultat sin bilds ändringstid (på nanosekunden); där filsystemet
                 vägrar konverteras bilden ändå, med en varning
  --quiet        ingen förloppsrad
  /SWEDISH, /ENGLISH   meddelandenas språk (annars avgör språkinställningen)
  --help         den här texten
  --version      versionen

Träd, listor och andelar:
  --recursive    konvertera också bilderna i varje katalog under KÄLLA, var och en till samma
                 relativa katalog under MÅL (som skapas vid behov). En katalogs bilder kommer i
                 språklig ordning, sedan dess underkataloger i den ordningen. MÅL gås inte in i
                 när den ligger i KÄLLA, och länkar till kataloger följs inte (länkar till
                 bilder konverteras). Fönstrets Alternativ > Ta med undermappar gör detsamma.
  --files-from FIL   konvertera exakt filerna som listas i FIL (- för standard input), en sökväg
                 per rad, relativ till KÄLLA, i listans ordning; varje resultat hamnar på samma
                 relativa sökväg under MÅL. En listad sökväg som är absolut, som klättrar ut ur
                 KÄLLA med "..", eller vars namn inte är av den sort som läses misslyckas med
                 sitt skäl, liksom en fil som saknas; inget resultat skrivs utanför MÅL.
  --null         sökvägarna i --files-from skiljs åt av NUL, inte av radbrytningar (namn med en
                 radbrytning kan bara listas så; listningar utelämnar dem)
  --shard K/N    konvertera bara bilderna i andel K av N (0 <= K < N): de vars sökväg relativ
                 till KÄLLA, i UTF-8, hashad med FNV-1a 64 och tagen modulo N, är K. N körningar
                 med K = 0 till N-1 konverterar varje bild exakt en gång. En andel utan bilder
                 slutar med status 0.
  --report FIL   lägg till en JSON-rad per bild i FIL när den är klar: source (relativ till
                 KÄLLA), destination (relativ till MÅL, eller null), status ("converted",
                 "converted with warnings", "failed"), reason (eller null), seconds, width,
                 height och quality (null när den misslyckades; quality null för PNG och BMP).
                 Flera körningar på en maskin kan skriva till samma fil; de misslyckade
                 källorna, åtskilda av NUL, görs om med --files-from --null.

En fil skrivs via en tillfällig fil bredvid den, så att ingen bild går förlorad: en fil som inte
kan konverteras lämnar sitt mål som det var, och ett mål utan skrivrättighet skrivs inte över.
Ctrl+C (eller SIGTERM, SIGHUP) avbryter körningen: bilderna som arbetas på överges och deras
tillfälliga filer tas bort.

Slutstatus: 0 allt konverterat (eller, med --shard, ingen bild i andelen); 1 inga bilder
hittades; 2 en felaktig uppgift eller flagga, eller frågan om överskrivning inte besvarad med ja;
3 några filer kunde inte konverteras (de nämns på standard error med sina skäl); 128 + signalen
(130, 143, 129) när en signal avbröt körningen.
)";

// Picks the help text whose language matches the messages.
void PrintHelp(std::FILE* stream) {
  std::fputs(IsSwedish() ? HelpSwedish : HelpEnglish, stream);
}

// Reads the arguments; false (with a message) for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::u16string>& arguments, TOptions& options) {
  // SOURCE and DEST are collected here in the order given. A third positional argument is refused
  // after the loop.
  std::vector<std::u16string> positional;
  bool optionsEnded = false;
  TBatchEntries& e = options.Entries;
  // The default quality is set before parsing, so a --quality given anywhere replaces it.
  e.Quality = u"80";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& a = arguments[i];
    // After "--", an empty argument or one starting with neither "-" nor "/" is positional. For
    // example, "photos" becomes SOURCE.
    if (optionsEnded || a.empty() || (a[0] != u'-' && a[0] != u'/')) {
      positional.push_back(a);
      continue;
    }
    // The language switches are matched here and consumed, so they never count as a path or an
    // unknown option.
    if (ParamMatches(a, u"/SWEDISH") || ParamMatches(a, u"/ENGLISH"))
      continue;
    // Any other argument starting with a slash is an absolute path, such as "/home/photos", and
    // counts as SOURCE or DEST.
    if (a[0] == u'/') { // a path given as SOURCE or DEST
      positional.push_back(a);
      continue;
    }
    // Once "--" is seen, every later argument is positional, which lets a directory named like an
    // option, such as "-x", be given.
    if (a == u"--") {
      optionsEnded = true;
      continue;
    }
    // Accepts either "--size 1920", which consumes the next argument by advancing i, or
    // "--size=1920". It returns false when the name differs or when the separate form has no value
    // left. A trailing "--size" therefore falls through to the "Unknown or incomplete option"
    // message.
    auto value = [&](const std::u16string& name, std::u16string& into) {
      if (a == name) {
        if (i + 1 >= arguments.size())
          return false;
        into = arguments[++i];
        return true;
      }
      // This is a prefix test on the name plus "=". "--sizes=3" does not match "--size", and
      // "--size=" matches with an empty value.
      if (a.rfind(name + u"=", 0) == 0) {
        into = a.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    // The first name that matches takes the value. Giving an option twice keeps the last value.
    if (value(u"--size", e.Size) || value(u"--quality", e.Quality) ||
        value(u"--jobs", options.Jobs) || value(u"-j", options.Jobs))
      continue;
    // HasFilesFrom is set even when the value is empty, so "--files-from=" reaches the refusal for
    // a missing file instead of being treated as not given.
    if (value(u"--files-from", options.FilesFrom)) {
      options.HasFilesFrom = true;
      continue;
    }
    if (value(u"--shard", options.Shard)) {
      options.HasShard = true;
      continue;
    }
    if (value(u"--report", options.Report)) {
      options.HasReport = true;
      continue;
    }
    if (value(u"--format", options.Format)) {
      options.HasFormat = true;
      continue;
    }
    if (value(u"--max-bytes", options.MaxBytes)) {
      options.HasMaxBytes = true;
      continue;
    }
    // Switches must match exactly. "--strip=1" or "-s" ends in the unknown-option message.
    if (a == u"--read-bmp")
      e.ReadBMP = true;
    else if (a == u"--write-bmp")
      e.WriteBMP = true;
    else if (a == u"--strip")
      e.StripMetadata = true;
    else if (a == u"--no-enlarge")
      e.NoEnlarge = true;
    else if (a == u"--keep-dates")
      e.KeepDates = true;
    else if (a == u"--recursive")
      e.IncludeSubfolders = true;
    else if (a == u"--null")
      options.Null = true;
    else if (a == u"--yes" || a == u"-y")
      options.Yes = true;
    else if (a == u"--quiet" || a == u"-q")
      options.Quiet = true;
    else if (a == u"--help" || a == u"-h")
      options.Help = true;
    else {
      // The message names the offending argument. The caller then returns ExitBadEntry without
      // converting anything.
      PrintLine(stderr,
                Lang(u"Okänd eller ofullständig flagga: ", u"Unknown or incomplete option: ") + a +
                    u"\n" + Lang(u"Se quintaro-batch --help.", u"See quintaro-batch --help."));
      return false;
    }
  }
  // Only the first extra argument is named in the message.
  if (positional.size() > 2) {
    PrintLine(stderr, Lang(u"För många argument: ", u"Too many arguments: ") + positional[2] +
                          u"\n" +
                          Lang(u"Se quintaro-batch --help.", u"See quintaro-batch --help."));
    return false;
  }
  // The value must consist only of digits and be at least 1, so "0", "4x" and "" after "--jobs="
  // are refused.
  if (!options.Jobs.empty() && (!IsAllDigits(options.Jobs) || TextToIntDef(options.Jobs, 0) < 1)) {
    PrintLine(stderr, Lang(u"Ange ett positivt heltal efter --jobs.",
                           u"Specify a positive integer after --jobs."));
    return false;
  }
  // Prints the message in the chosen language and returns false, so each check below is a single
  // return. Only the first check that fails is reported.
  auto refuse = [](const std::u16string& swedish, const std::u16string& english) {
    PrintLine(stderr, Lang(swedish, english));
    return false;
  };
  if (e.IncludeSubfolders && options.HasFilesFrom)
    return refuse(u"--recursive och --files-from kan inte anges tillsammans.",
                  u"--recursive and --files-from cannot be given together.");
  if (options.Null && !options.HasFilesFrom)
    return refuse(u"--null gäller bara --files-from.", u"--null applies only to --files-from.");
  if ((options.HasFilesFrom && options.FilesFrom.empty()) ||
      (options.HasReport && options.Report.empty()))
    return refuse(u"Ange en fil efter --files-from och --report.",
                  u"Specify a file after --files-from and --report.");
  // On success, ParseWriteFormat stores the parsed format in the entries, which the --max-bytes
  // check below reads through ResultFormat.
  if (options.HasFormat && !ParseWriteFormat(options.Format, e.WriteFormat))
    return refuse(u"Ange jpeg, webp, avif eller png efter --format.",
                  u"Specify jpeg, webp, avif or png after --format.");
  if (options.HasFormat && e.WriteBMP)
    return refuse(u"--format och --write-bmp kan inte anges tillsammans.",
                  u"--format and --write-bmp cannot be given together.");
  if (options.HasMaxBytes && !ParseMaxBytes(options.MaxBytes, e.MaxBytes))
    return refuse(u"Ange ett positivt antal byte efter --max-bytes, gärna med K (1000) eller M "
                  u"(1000000).",
                  u"Specify a positive number of bytes after --max-bytes, optionally with K "
                  u"(1000) or M (1000000).");
  // This must come after the format is parsed. For example, "--format png --max-bytes 500K" or
  // "--write-bmp --max-bytes 1M" is refused here.
  if (options.HasMaxBytes && !WritesAtQuality(ResultFormat(e)))
    return refuse(u"--max-bytes gäller bara JPEG-, WebP- och AVIF-resultat.",
                  u"--max-bytes applies only to JPEG, WebP and AVIF results.");
  // The shard is parsed here only to reject a bad K/N early. ListPhotos parses it again to apply
  // it.
  TShard shard;
  if (options.HasShard && !ParseShard(options.Shard, shard))
    return refuse(u"Ange K/N efter --shard, med 0 <= K < N.",
                  u"Specify K/N after --shard, with 0 <= K < N.");
  // A missing SOURCE or DEST leaves that entry unset, and CheckEntries in RunBatchCommand reports
  // it.
  if (positional.size() > 0)
    e.Source = positional[0];
  if (positional.size() > 1)
    e.Destination = positional[1];
  return true;
}

// The processors this process may run on: under a scheduler that pins its tasks (a Slurm task,
// a container with a CPU set) those it was given, not all of the machine's.
std::size_t UsableProcessors() {
  // The process's affinity mask is counted, so a task pinned to 4 of 64 processors gets 4 jobs.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  // This is the fallback when the affinity call fails or counts nothing.
  // std::thread::hardware_concurrency may return 0, so the result is at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Reads a whole file, or standard input for "-"; false with the system's reason.
bool ReadAll(const std::u16string& name, std::string& bytes, std::string& error) {
  // "-" reads standard input. That descriptor is left open afterwards.
  const bool standardInput = name == u"-";
  // O_CLOEXEC keeps the list's descriptor from being inherited by any program started from this
  // process.
  const int fd = standardInput ? STDIN_FILENO : open(ToUtf8(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  ssize_t got;
  // Reads in 64 KiB chunks until read returns 0 at end of file. An interrupted read is retried
  // only when no stop signal arrived. Because the handlers are installed without restarting,
  // Ctrl+C while waiting on standard input ends the read with the system's reason.
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR && StopSignal == 0)
      continue;
    if (got < 0) {
      error = std::strerror(errno);
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (!standardInput)
    close(fd);
  // The result is true only when the loop ended at end of file. After an error, got is negative
  // and error holds the reason.
  return got == 0;
}

// The photos of the run: of SOURCE, of its tree, or of the list; then the shard's share of them.
// False (with a message) when the list cannot be read.
bool ListPhotos(const TOptions& options, std::vector<TBatchFile>& files) {
  const TBatchEntries& entries = options.Entries;
  if (options.HasFilesFrom) {
    std::string bytes, error;
    if (!ReadAll(options.FilesFrom, bytes, error)) {
      PrintLine(stderr, Lang(u"Kan inte läsa listan ", u"Cannot read the list ") +
                            options.FilesFrom + u": " + FromUtf8(error));
      return false;
    }
    // With --null, the bytes are split at NUL characters, and otherwise at line breaks. ListPaths
    // then turns each relative path into a file of the run.
    files = ListPaths(entries, SplitList(bytes, options.Null));
  } else {
    files = ListEntries(entries);
  }
  // The shard is applied last, to whichever list was built. An invalid shard cannot get this far,
  // because ParseArguments has already refused it.
  TShard shard;
  if (options.HasShard && ParseShard(options.Shard, shard))
    KeepShard(files, shard);
  return true;
}

// Both standard input and standard error must be terminals. With input piped in, the question is
// printed but cannot be answered, and --yes is required.
bool IsTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// Only the first signal is kept, so a second Ctrl+C or a later SIGTERM does not change the exit
// status. RequestStop raises the stop request that the conversions check.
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
  // No other signals are blocked while the handler runs.
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  // Only these three signals are caught. Any other signal keeps its default action.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

// The overwrite question: asked on a terminal, otherwise answered only by --yes.
bool ConfirmOverwrite(const TOptions& o) {
  if (o.Yes)
    return true;
  const std::u16string question = OverwriteQuestionText(IsSwedish());
  // Without a terminal, the question and the hint are printed and false is returned, so
  // RunBatchCommand exits with ExitBadEntry.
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
  // End of input, or a read interrupted by a stop signal, counts as no. The caller then returns
  // 128 plus the signal if one arrived.
  if (!std::getline(std::cin, answer))
    return false;
  // Only these exact answers count as yes: "Yes" or " y" are no. The Swedish answers are accepted
  // only when the messages are in Swedish.
  return answer == "y" || answer == "Y" || answer == "yes" ||
         (IsSwedish() && (answer == "j" || answer == "J" || answer == "ja"));
}

// The progress line on the terminal: the stage, the image counter and a percentage bar.
class TProgressLine {
public:
  // One conversion at a time: its stage, which image of how many, and the stage's percentage.
  void Show(const TMessage& message) {
    // LParam carries the stage code and WParam the stage's percentage. Every other message is
    // ignored.
    if (message.Msg != WM_RESAMPLESTATUS)
      return;
    const std::u16string stage = StageText(static_cast<int>(message.LParam), IsSwedish());
    // A code with no text keeps the previous stage, so a percentage update does not blank the
    // label.
    if (!stage.empty())
      Stage = stage;
    // The image number and count are read from ImageIndex and ImageCount, which RunBatchCommand
    // sets back to 0 after the run.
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
    // A carriage return and ESC[K erase the line, but only if a progress line was ever written.
    // Otherwise a quiet run would output a stray erase.
    if (Shown)
      std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }

private:
  void Write(std::int64_t index, std::int64_t count, const std::u16string& what, int percent) {
    // The bar is 30 characters wide. At 50 %, done is 15, giving 15 "#" and 15 ".".
    constexpr int Width = 30;
    const auto done = static_cast<std::size_t>(Proportion(percent, 100, Width));
    std::u16string line = u"\r";
    line += FormatThousands(index);
    line += u" / ";
    line += FormatThousands(count);
    line += u"  ";
    line += what;
    // The text before the bar is padded to 32 UTF-16 units, counting the leading carriage return,
    // so the bar starts in the same column for short labels. A longer label pushes the bar to the
    // right.
    if (line.size() < 32)
      line.resize(32, u' ');
    line += u" [";
    line.append(done, u'#');
    line.append(Width - done, u'.');
    line += u"] ";
    line += IntToText(percent);
    // ESC[K erases whatever a longer earlier line left to the right of this one.
    line += u" %\x1b[K";
    const std::string bytes = ToUtf8(line);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    // Records that a line was drawn, so Clear knows it has something to erase.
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
    // Files never started, and files abandoned because of a stop, are left out. The stop message
    // in RunBatchCommand accounts for them.
    if (!outcomes[n].Done || result.Failure.Kind == TFailureKind::Stopped)
      continue;
    // A failed file is named with its reason, and any warnings it had are not printed.
    if (!result.Converted()) {
      PrintLine(stderr, Lang(u"Kunde inte konvertera: ", u"Could not convert: ") + files[n].Source +
                            u": " + ReasonText(result.Failure, swedish));
      continue;
    }
    // Damage to the picture is a warning; camera data left out is said apart, the picture being
    // whole.
    for (const TFailure& warning : result.Warnings)
      PrintLine(stderr, (IsCameraDataNote(warning.Kind) ? Lang(u"Kameradata: ", u"Camera data: ")
                                                        : Lang(u"Varning: ", u"Warning: ")) +
                            files[n].Source + u": " + ReasonText(warning, swedish));
  }
}

} // namespace

// The order of steps is: parse the arguments, show help, check the entries, catch signals, ask the
// overwrite question, list the photos, open the report, run the batch and report. Every failure
// before the run returns ExitBadEntry without writing any result.
int RunBatchCommand(const std::vector<std::u16string>& arguments) {
  // With no arguments, the help goes to standard error and the status is the one for a wrong
  // entry.
  if (arguments.empty()) {
    PrintHelp(stderr);
    return ExitBadEntry;
  }
  TOptions options;
  if (!ParseArguments(arguments, options))
    return ExitBadEntry;
  // Help is checked only after a successful parse, so an unknown option still fails. Help takes
  // precedence over the entry checks, so "--help" alone prints help.
  if (options.Help) {
    PrintHelp(stdout);
    return ExitDone;
  }
  const TBatchEntries& entries = options.Entries;
  if (const TEntryError error = CheckEntries(entries); error != TEntryError::None) {
    PrintLine(stderr, EntryErrorText(error, IsSwedish()));
    return ExitBadEntry;
  }
  // Both the stop request and StopSignal are cleared before the handlers are installed. A stop
  // left over from an earlier call would otherwise end this run at once.
  ClearStop();
  StopSignal = 0;
  CatchStopSignals();
  // A signal during the question gives 128 plus its number: Ctrl+C sends SIGINT, 2, which gives
  // 130.
  if (AsksOverwrite(entries) && !ConfirmOverwrite(options))
    return StopSignal != 0 ? 128 + StopSignal : ExitBadEntry;

  std::vector<TBatchFile> files;
  if (!ListPhotos(options, files))
    return ExitBadEntry;
  // The report is opened only after the list is read and before any conversion, so a report that
  // cannot be opened stops the run with nothing written.
  TReportFile reportFile;
  if (options.HasReport) {
    std::string error;
    if (!reportFile.Open(options.Report, error)) {
      PrintLine(stderr, Lang(u"Kan inte öppna rapporten ", u"Cannot open the report ") +
                            options.Report + u": " + FromUtf8(error));
      return ExitBadEntry;
    }
  }
  std::vector<TFileOutcome> outcomes;
  TBatchReport report;
  // The batch is skipped when there is nothing to convert, or when a signal arrived while the list
  // was being read.
  if (!files.empty() && StopSignal == 0) {
    TBatchHooks hooks;
    // The text was validated in ParseArguments, so the fallback of 1 is not expected to apply.
    hooks.Jobs = options.Jobs.empty() ? UsableProcessors()
                                      : static_cast<std::size_t>(TextToIntDef(options.Jobs, 1));
    // Progress is shown only when it would land on a terminal and --quiet is not given.
    const bool showProgress = !options.Quiet && isatty(STDERR_FILENO);
    TProgressLine progress;
    std::mutex mutex;
    std::size_t finished = 0;
    HWND window = 0;
    // When only one conversion can run at a time, per-stage messages come through a local message
    // window. Otherwise the line counts finished files, and the mutex keeps the counter and the
    // line consistent across jobs.
    if (showProgress && std::min(hooks.Jobs, files.size()) <= 1) {
      window = LocalMessageQueue().CreateWindow([&](const TMessage& m) { progress.Show(m); });
      hooks.WindowFor = [window](std::size_t) { return window; };
    } else if (showProgress) {
      // Draws "0 / N" before the first file finishes.
      progress.ShowFinished(0, files.size());
      hooks.Finished = [&](std::size_t, const TFileOutcome&) {
        std::lock_guard lock(mutex);
        progress.ShowFinished(++finished, files.size());
      };
    }
    if (reportFile.IsOpen()) {
      // The progress hook is captured by value as shown, so both it and the report writer run for
      // each file. Stopped files get no line. A failed write only sets ReportFailed, and the batch
      // goes on.
      hooks.Finished = [&, shown = hooks.Finished](std::size_t n, const TFileOutcome& outcome) {
        if (outcome.Result.Failure.Kind != TFailureKind::Stopped &&
            !reportFile.Write(ReportLine(files[n], outcome)))
          ReportFailed = true;
        if (shown)
          shown(n, outcome);
      };
    }
    // RunBatch fills outcomes, one for each file, and returns the counts that the messages below
    // use.
    report = RunBatch(entries, files, outcomes, hooks);
    if (window != 0)
      LocalMessageQueue().DestroyWindow(window);
    // The progress line is erased before the file reports and the summary are printed, so they do
    // not share a line.
    progress.Clear();
  }
  ImageCount = 0;
  ImageIndex = 0;

  // Runs even after a stop, so files that failed or had warnings before the stop are still named.
  PrintFileReports(files, outcomes);
  // The stop message counts the files converted against the whole list. The status is 128 plus the
  // signal, or ExitSomeFailed when the batch stopped without a signal.
  if (StopSignal != 0 || report.Stopped) {
    const std::u16string done = FormatThousands(static_cast<std::int64_t>(report.Converted));
    const std::u16string count = FormatThousands(static_cast<std::int64_t>(files.size()));
    PrintLine(stderr, Lang(u"Avbrutet: " + done + u" av " + count + u" bilder konverterades.",
                           u"Stopped: " + done + u" of " + count + u" images were converted."));
    return StopSignal != 0 ? 128 + StopSignal : ExitSomeFailed;
  }
  // A report that could not be written in full is warned about, but the exit status does not
  // change.
  if (ReportFailed)
    PrintLine(stderr, Lang(u"Rapporten kunde inte skrivas helt: ",
                           u"The report could not be written whole: ") +
                          options.Report);
  if (files.empty()) {
    // An empty shard ends with ExitDone. An empty run without a shard ends with ExitNoImages.
    if (options.HasShard) { // an empty share of a run that has photos elsewhere is no failure
      PrintLine(stderr,
                Lang(u"Inga bilder i andel ", u"No images in shard ") + options.Shard + u".");
      return ExitDone;
    }
    PrintLine(stderr, NoImagesText(IsSwedish()));
    return ExitNoImages;
  }
  // The summary goes to standard output. The status is ExitSomeFailed if even one file failed.
  PrintLine(stdout, DoneText(report, IsSwedish()));
  return report.Failed.empty() ? ExitDone : ExitSomeFailed;
}

} // namespace quintaro
