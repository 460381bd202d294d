// SPDX-License-Identifier: GPL-3.0-or-later
// The batch's texts in Swedish and English.
#include "batch/Texts.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"

namespace quintaro {

namespace {

// Both language versions are built before the choice is made, so each caller's concatenations run
// twice; the flag is only passed on to LangText.
std::u16string Lang(bool swedish, const std::u16string& sv, const std::u16string& en) {
  return LangText(swedish, sv, en);
}

// Every count in these texts goes through FormatThousands, so large numbers are grouped in the
// same way in both languages.
std::u16string Count(std::size_t n) {
  return FormatThousands(static_cast<std::int64_t>(n));
}

// The details the program itself gives (not a library's words), in Swedish; empty for any other.
std::u16string OwnDetailInSwedish(const std::string& detail) {
  // Only these exact English phrases have a Swedish form. A detail that differs by a single
  // character counts as a library's or the system's words, and ReasonText quotes it instead of
  // translating it.
  static const struct {
    const char* English;
    const char16_t* Swedish;
  } own[] = {
      {"an unknown colour space", u"en okänd färgrymd"},
      {"the BMP header is not valid", u"BMP-huvudet är ogiltigt"},
      {"the file is cut short", u"filen är avkortad"},
      {"the run-length data is not valid", u"den skurlängdskodade datan är ogiltig"},
      {"no free temporary name", u"inget ledigt tillfälligt namn"},
      {"not a BMP or JPEG name", u"inte ett BMP- eller JPEG-namn"},
      {"no TIFF header", u"inget TIFF-huvud"},
      {"too large for a JPEG marker", u"för stor för en JPEG-markör"},
      {"Exiv2 could not parse it", u"Exiv2 kunde inte tolka den"},
      {"Exiv2 could not write it", u"Exiv2 kunde inte skriva den"},
      {"Photoshop's resource blocks are too large", u"Photoshops resursblock är för stora"},
      {"Photoshop's resource blocks could not be parsed",
       u"Photoshops resursblock kunde inte tolkas"},
      {"the IPTC record could not be parsed", u"IPTC-posten kunde inte tolkas"},
      {"an unknown error", u"ett okänt fel"},
      {"out of memory", u"minnet räckte inte"},
  };
  // The match is exact and case-sensitive. If a phrase is reworded where the failure is raised,
  // the Swedish text falls back to quoting the English words until this table is changed to match.
  for (const auto& phrase : own)
    if (detail == phrase.English)
      return phrase.Swedish;
  // An empty result means "not ours", which ReasonText reads as the signal to quote the detail.
  return {};
}

} // namespace

// TEntryError::None, and any value outside the listed ones, gives an empty text.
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

// The question is asked before anything is written, so only its wording lives here.
std::u16string OverwriteQuestionText(bool swedish) {
  return Lang(swedish,
              u"Käll- och målkatalog pekar på samma sökväg, om du fortsätter kommer bilderna att "
              u"skrivas över. Fortsätta?",
              u"Source and destination directory is pointing to the same path, if you continue "
              u"the images will be overwritten. Continue?");
}

// The stage arrives as a plain int, so an unknown number gives an empty text instead of failing.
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
  // Example: Count 1 gives "Done! The image could not be converted." with End '.'; Count 3 gives
  // "Done! None of the 3 images could be converted".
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
  // An average over no converted photo would say nothing, so that case counts the failures
  // instead. With Count 0 the average text is still given.
  if (report.Converted == 0 && report.Count > 0)
    return NoneConvertedText(report, swedish, u'.');
  // The seconds are shown with two decimals, as in "0.13", in both languages.
  const std::u16string seconds = FormatTwoDecimals(report.AverageSeconds());
  return Lang(swedish, u"Klart! Det tog i genomsnitt " + seconds + u" sekunder per bild.",
              u"Done! It took an average of " + seconds + u" seconds per image.");
}

std::u16string NoImagesText(bool swedish) {
  return Lang(swedish, u"Inga bilder hittades.", u"No images were found.");
}

std::u16string ReasonText(const TFailure& failure, bool swedish) {
  // Each case below only sets the reason's first words; the detail is added after the switch. None
  // returns at once and ignores any detail.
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
  case TFailureKind::ExifLeftOut:
    text = Lang(swedish, u"EXIF-datan utelämnades", u"the EXIF data was left out");
    break;
  case TFailureKind::ExifPartlyLeftOut:
    text =
        Lang(swedish, u"en del av EXIF-datan utelämnades", u"part of the EXIF data was left out");
    break;
  case TFailureKind::XmpLeftOut:
    text = Lang(swedish, u"XMP-paketet utelämnades", u"the XMP packet was left out");
    break;
  case TFailureKind::IptcLeftOut:
    text = Lang(swedish, u"IPTC-posten utelämnades", u"the IPTC record was left out");
    break;
  case TFailureKind::MetadataLost:
    text = Lang(swedish, u"kameradatan utelämnades", u"the camera data was left out");
    break;
  case TFailureKind::DateNotKept:
    text = Lang(swedish, u"fildatumet kunde inte behållas", u"the file date could not be kept");
    break;
  case TFailureKind::OverByteLimit:
    // The detail is the result's size in bytes, a number in both languages.
    return Lang(
        swedish, u"större än gränsen även med kvalitén 1: " + FromUtf8(failure.Detail) + u" byte",
        u"larger than the limit even at quality 1: " + FromUtf8(failure.Detail) + u" bytes");
  }
  // Without a detail the reason stands alone, for example "cannot be read".
  if (failure.Detail.empty())
    return text;
  // A detail is either one of our own phrases, said in the user's language, or the words of a
  // library or the system, which stay as they were given: in a Swedish text they follow our
  // sentence in quotes.
  const std::u16string detail = FromUtf8(failure.Detail);
  // The formats tried and the masks of the names read are names, the same in both languages.
  if (!swedish || failure.Kind == TFailureKind::NotPhoto ||
      failure.Kind == TFailureKind::NotPhotoName)
    return text + u" (" + detail + u")";
  // In Swedish, a phrase of our own is translated, and any other detail is wrapped in U+201D on
  // both sides. Example: "out of memory" becomes "(minnet räckte inte)", while a system message
  // such as "Permission denied" becomes "(”Permission denied”)".
  const std::u16string own = OwnDetailInSwedish(failure.Detail);
  return text + u" (" + (own.empty() ? u"\u201D" + detail + u"\u201D" : own) + u")";
}

// A stop alone is enough to need the summary, even when every photo that was listed got converted.
bool NeedsSummary(const TBatchReport& report) {
  return !report.Failed.empty() || !report.Damaged.empty() || !report.DataLeftOut.empty() ||
         !report.RequestsNotMet.empty() || report.Stopped;
}

std::u16string SummaryText(const TBatchReport& report, const std::vector<TBatchFile>& files,
                           const std::vector<TFileOutcome>& outcomes, bool swedish) {
  std::u16string text;
  // The opening line is chosen in order: stopped first, then none converted (ending in ':' because
  // failed names follow directly), otherwise the usual done text.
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
  // Each group's heading appears only when the group is non-empty; the loops after it then run
  // zero times for an empty group.
  if (!report.Damaged.empty())
    text += u"\n\n" + Lang(swedish, Count(report.Damaged.size()) + u" konverterades med skador:",
                           Count(report.Damaged.size()) + u" converted with damage:");
  // At most this many paths are named per group; the rest are summed up by more().
  constexpr std::size_t Named = 10;
  // Built by appending: GCC 12 takes a chain of + here for an overlapping copy (-Wrestrict).
  auto name = [&](std::size_t n, const TFailure& why) {
    // Report lists hold indexes that serve both Files and Outcomes, so the two vectors must stay
    // parallel. This line gives a failed photo's path and its single Failure reason.
    std::u16string line = u"\n";
    line.append(files[n].Path).append(u": ").append(ReasonText(why, swedish));
    return line;
  };
  // A photo's warnings of one sort, joined: its damage, the blocks of camera data left out, or
  // the requests not met.
  auto named = [&](std::size_t n, bool (*sort)(TFailureKind)) {
    // Only the warnings that the given predicate accepts are joined with "; ", in their stored
    // order. If none matches, the line ends in ": " with nothing after it.
    std::u16string line = u"\n";
    line.append(files[n].Path).append(u": ");
    bool first = true;
    for (const TFailure& warning : outcomes[n].Result.Warnings)
      if (sort(warning.Kind)) {
        line.append(first ? u"" : u"; ").append(ReasonText(warning, swedish));
        first = false;
      }
    return line;
  };
  // Example: 13 damaged photos list 10 names and then "and 3 more"; 10 or fewer add nothing.
  auto more = [&](std::size_t count) {
    return count > Named ? u"\n" + Lang(swedish, u"och " + Count(count - Named) + u" till",
                                        u"and " + Count(count - Named) + u" more")
                         : std::u16string();
  };
  // The damage lines use only the warnings that IsPictureDamage accepts, so a photo's camera-data
  // notes never show up in this group.
  for (std::size_t i = 0; i < report.Damaged.size() && i < Named; ++i)
    text += named(report.Damaged[i], IsPictureDamage);
  text += more(report.Damaged.size());
  if (!report.DataLeftOut.empty())
    text += u"\n\n" + Lang(swedish,
                           Count(report.DataLeftOut.size()) +
                               u" konverterades hela, men utan en del av sin kameradata:",
                           Count(report.DataLeftOut.size()) +
                               u" converted whole, but without some of their camera data:");
  for (std::size_t i = 0; i < report.DataLeftOut.size() && i < Named; ++i)
    text += named(report.DataLeftOut[i], IsCameraDataNote);
  text += more(report.DataLeftOut.size());
  if (!report.RequestsNotMet.empty())
    text +=
        u"\n\n" +
        Lang(swedish, Count(report.RequestsNotMet.size()) + u" konverterades hela, med en varning:",
             Count(report.RequestsNotMet.size()) + u" converted whole, with a warning:");
  for (std::size_t i = 0; i < report.RequestsNotMet.size() && i < Named; ++i)
    text += named(report.RequestsNotMet[i], IsRequestNotMet);
  text += more(report.RequestsNotMet.size());
  // When nothing was converted and the batch was not stopped, the opening line has already counted
  // the failures and ends in ':'. A second heading would repeat it, so only the names follow.
  if (!report.Failed.empty() && (report.Converted > 0 || report.Stopped))
    text += u"\n\n" + Lang(swedish,
                           Count(report.Failed.size()) + u" av " + Count(report.Count) +
                               u" bilder kunde inte konverteras:",
                           Count(report.Failed.size()) + u" of " + Count(report.Count) +
                               u" images could not be converted:");
  // Failed photos are named by their Result.Failure, not by their warnings.
  for (std::size_t i = 0; i < report.Failed.size() && i < Named; ++i) {
    const std::size_t n = report.Failed[i];
    text += name(n, outcomes[n].Result.Failure);
  }
  text += more(report.Failed.size());
  return text;
}

} // namespace quintaro
