// The batch's texts in Swedish and English.
#include "batch/Texts.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"

namespace quintaro {

namespace {

std::u16string Lang(bool swedish, const std::u16string& sv, const std::u16string& en) {
  return LangText(swedish, sv, en);
}

std::u16string Count(std::size_t n) {
  return FormatThousands(static_cast<std::int64_t>(n));
}

} // namespace

std::u16string EntryErrorText(TEntryError error, bool swedish) {
  switch (error) {
  case TEntryError::Source:
    return Lang(swedish, u"Ange en existerande källkatalog.",
                u"Specify an existing source directory.");
  case TEntryError::Destination:
    return Lang(swedish, u"Ange en existerande målkatalog.",
                u"Specify an existing destination directory.");
  case TEntryError::Size:
    return Lang(swedish, u"Ange ett positivt heltal i fältet storlek.",
                u"Specify a positive integer in the field size.");
  case TEntryError::Quality:
    return Lang(swedish, u"Ange ett heltal från 1 till 100 i fältet kvalité.",
                u"Specify an integer from 1 to 100 in the field quality.");
  case TEntryError::None:
    break;
  }
  return {};
}

std::u16string OverwriteQuestionText(bool swedish) {
  return Lang(swedish,
              u"Käll- och målkatalog pekar på samma sökväg, om du fortsätter kommer bilderna att "
              u"skrivas över. Fortsätta?",
              u"Source and destination directory is pointing to the same path, if you continue "
              u"the images will be overwritten. Continue?");
}

std::u16string StageText(int stage, bool swedish) {
  switch (stage) {
  case StageReading:
    return Lang(swedish, u"Läser...", u"Reading...");
  case StageProcessing:
    return Lang(swedish, u"Bearbetar...", u"Processing...");
  case StageWriting:
    return Lang(swedish, u"Skriver...", u"Writing...");
  default:
    return {};
  }
}

// The end of a batch that converted none of its photos, which an average over none would hide:
// how many could not be converted, ending in End ('.' alone, ':' before their names).
std::u16string NoneConvertedText(const TBatchReport& report, bool swedish, char16_t end) {
  if (report.Count == 1)
    return Lang(swedish, u"Klart! Bilden kunde inte konverteras",
                u"Done! The image could not be converted") +
           end;
  return Lang(swedish,
              u"Klart! Ingen av de " + Count(report.Count) + u" bilderna kunde konverteras",
              u"Done! None of the " + Count(report.Count) + u" images could be converted") +
         end;
}

std::u16string DoneText(const TBatchReport& report, bool swedish) {
  if (report.Converted == 0 && report.Count > 0)
    return NoneConvertedText(report, swedish, u'.');
  const std::u16string seconds = FormatTwoDecimals(report.AverageSeconds());
  return Lang(swedish, u"Klart! Det tog i genomsnitt " + seconds + u" sekunder per bild.",
              u"Done! It took an average of " + seconds + u" seconds per image.");
}

std::u16string NoImagesText(bool swedish) {
  return Lang(swedish, u"Inga bilder hittades.", u"No images were found.");
}

std::u16string ReasonText(const TFailure& failure, bool swedish) {
  std::u16string text;
  switch (failure.Kind) {
  case TFailureKind::None:
    return {};
  case TFailureKind::NotFound:
    text = Lang(swedish, u"filen finns inte", u"the file does not exist");
    break;
  case TFailureKind::NotRegularFile:
    text = Lang(swedish, u"inte en vanlig fil", u"not a regular file");
    break;
  case TFailureKind::EmptyFile:
    text = Lang(swedish, u"tom fil", u"empty file");
    break;
  case TFailureKind::NotJPEG:
    text = Lang(swedish, u"inte en JPEG-fil", u"not a JPEG file");
    break;
  case TFailureKind::NotBMP:
    text = Lang(swedish, u"inte en BMP-fil", u"not a BMP file");
    break;
  case TFailureKind::NotPhoto:
    text =
        Lang(swedish, u"inte en bild i något format som läses", u"not a photo in any format read");
    break;
  case TFailureKind::Damaged:
    text = Lang(swedish, u"skadad", u"damaged");
    break;
  case TFailureKind::TooLarge:
    text = Lang(swedish, u"för stor för minnet", u"too large for the memory");
    break;
  case TFailureKind::CannotRead:
    text = Lang(swedish, u"kan inte läsas", u"cannot be read");
    break;
  case TFailureKind::CannotWrite:
    text = Lang(swedish, u"kan inte skrivas", u"cannot be written");
    break;
  case TFailureKind::WriteProtected:
    text = Lang(swedish, u"målet är skrivskyddat", u"the destination is write-protected");
    break;
  case TFailureKind::NameTaken:
    text = Lang(swedish, u"målets namn tillhör en annan bild",
                u"the destination's name belongs to another photo");
    break;
  case TFailureKind::Stopped:
    text = Lang(swedish, u"avbruten", u"stopped");
    break;
  case TFailureKind::AbsolutePath:
    text = Lang(swedish, u"sökvägen är absolut, inte relativ till källkatalogen",
                u"the path is absolute, not relative to the source directory");
    break;
  case TFailureKind::OutsideSource:
    text = Lang(swedish, u"sökvägen leder ut ur källkatalogen",
                u"the path leads out of the source directory");
    break;
  case TFailureKind::OutsideDestination:
    text = Lang(swedish, u"målkatalogen leder ut ur målet",
                u"the destination directory leads out of the destination");
    break;
  case TFailureKind::NotPhotoName:
    text = Lang(swedish, u"namnet hör inte till den sorts bilder som läses",
                u"the name is not that of a photo of the kind read");
    break;
  case TFailureKind::EndsEarly:
    text = Lang(swedish, u"filen tar slut i förtid, resten av bilden är grå",
                u"the file ends early, the rest of the picture is grey");
    break;
  case TFailureKind::MetadataLost:
    text = Lang(swedish, u"kameradata kunde inte läsas och togs bort",
                u"the camera data could not be read and was left out");
    break;
  }
  if (!failure.Detail.empty())
    text += u" (" + FromUtf8(failure.Detail) + u")";
  return text;
}

bool NeedsSummary(const TBatchReport& report) {
  return !report.Failed.empty() || !report.Damaged.empty() || report.Stopped;
}

std::u16string SummaryText(const TBatchReport& report, const std::vector<TBatchFile>& files,
                           const std::vector<TFileOutcome>& outcomes, bool swedish) {
  std::u16string text;
  if (report.Stopped)
    text = Lang(swedish,
                u"Avbrutet. " + Count(report.Converted) + u" av " + Count(report.Count) +
                    u" bilder konverterades.",
                u"Stopped. " + Count(report.Converted) + u" of " + Count(report.Count) +
                    u" images were converted.");
  else if (report.Converted == 0)
    text = NoneConvertedText(report, swedish, u':'); // the names follow at once
  else
    text = DoneText(report, swedish);
  if (!report.Damaged.empty())
    text += u"\n\n" + Lang(swedish, Count(report.Damaged.size()) + u" konverterades med skador:",
                           Count(report.Damaged.size()) + u" converted with damage:");
  constexpr std::size_t Named = 10;
  // Built by appending: GCC 12 takes a chain of + here for an overlapping copy (-Wrestrict).
  auto name = [&](std::size_t n, const TFailure& why) {
    std::u16string line = u"\n";
    line.append(ExtractFileName(files[n].Source)).append(u": ").append(ReasonText(why, swedish));
    return line;
  };
  for (std::size_t i = 0; i < report.Damaged.size() && i < Named; ++i) {
    const std::size_t n = report.Damaged[i];
    text += name(n, outcomes[n].Result.Warnings.front());
  }
  if (report.Damaged.size() > Named)
    text += u"\n" + Lang(swedish, u"och " + Count(report.Damaged.size() - Named) + u" till",
                         u"and " + Count(report.Damaged.size() - Named) + u" more");
  if (!report.Failed.empty() && (report.Converted > 0 || report.Stopped))
    text += u"\n\n" + Lang(swedish,
                           Count(report.Failed.size()) + u" av " + Count(report.Count) +
                               u" bilder kunde inte konverteras:",
                           Count(report.Failed.size()) + u" of " + Count(report.Count) +
                               u" images could not be converted:");
  for (std::size_t i = 0; i < report.Failed.size() && i < Named; ++i) {
    const std::size_t n = report.Failed[i];
    text += name(n, outcomes[n].Result.Failure);
  }
  if (report.Failed.size() > Named)
    text += u"\n" + Lang(swedish, u"och " + Count(report.Failed.size() - Named) + u" till",
                         u"and " + Count(report.Failed.size() - Named) + u" more");
  return text;
}

} // namespace quintaro
