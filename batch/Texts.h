// SPDX-License-Identifier: GPL-3.0-or-later
// The batch's texts in both languages, in one place: the checks' messages, the overwrite
// question, the stages, the final report and the reasons a photo failed.
#pragma once
#include "batch/Batch.h"
#include "platform/Failure.h"
#include <string>
#include <vector>

namespace quintaro {

std::u16string EntryErrorText(TEntryError error, bool swedish);
std::u16string OverwriteQuestionText(bool swedish);
// "Reading...", "Processing...", "Writing..." for the stages of WM_RESAMPLESTATUS.
std::u16string StageText(int stage, bool swedish);
// "Done! It took an average of 0.13 seconds per image."; when not one photo was converted,
// how many could not be ("Done! None of the 3 images could be converted.").
std::u16string DoneText(const TBatchReport& report, bool swedish);
std::u16string NoImagesText(bool swedish);
// Why a photo failed, or what was wrong with one that was converted, with the detail its
// library or the system gave.
std::u16string ReasonText(const TFailure& failure, bool swedish);
// The window's final box when not every photo went well: the done text, how many photos were
// converted with damage, how many were converted whole but without some of their camera data,
// how many were converted whole with a request not met (the file date, the byte limit), how many
// could not be converted, and which, by their paths relative to the source directory
// (the first ten of each, then "and N more"), and whether the batch was stopped. When none was
// converted, the done text itself counts them and their names follow it.
std::u16string SummaryText(const TBatchReport& report, const std::vector<TBatchFile>& files,
                           const std::vector<TFileOutcome>& outcomes, bool swedish);
// True when the final report is more than the done text: a failure, damage, camera data left
// out, a request not met or a stop.
bool NeedsSummary(const TBatchReport& report);

} // namespace quintaro
