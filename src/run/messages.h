#ifndef QUORVEL_RUN_MESSAGES_H
#define QUORVEL_RUN_MESSAGES_H

#include <string_view>

#include "run/version.h"

// Every text the tool shows on the console, in one place. The texts are fixed as users and
// their scripts know them, odd spellings included; pieces shown in the middle of a line keep
// their exact width.
namespace quorvel::messages {

// Banner.
inline constexpr std::string_view kBannerTitle = "QUORVEL (NARVELIX) version " QUORVEL_VERSION;
inline constexpr std::string_view kBannerMail =
    "                                 E-mail : support@narvelix.example";
inline constexpr std::string_view kBannerWeb =
    "                                 HP-URL : https://narvelix.example/quorvel/";

// Usage text.
inline constexpr std::string_view kUsageLines[] = {
    "Command format : QUORVEL Target-file-name-group [/T]",
    "------------------------------------------------------------------------------",
    "          Target-file-name-group : COBOL Program Source File(s)",
    "          /T                     : add TAG Jump information",
    "          Output file name is  Target-file-name-group + '.XRF'",
    "            Example.1  C:\\SRC\\AA*.*   ==>   C:\\SRC\\AA.XRF",
    "                   .2  C:\\SRC\\*.*     ==>   C:\\SRC\\yymmdd.XRF",
};

// Per-file progress and failure lines; the file name piece (33) stands between them.
inline constexpr std::string_view kNotOpenBegin = " >>> Terget File(";
inline constexpr std::string_view kNotOpenMiddle = ") is not OPEN (";
inline constexpr std::string_view kNotOpenEnd = ")-";
inline constexpr std::string_view kProcessingBegin = ">> ";
inline constexpr std::string_view kProcessingEnd = " is processing.";
inline constexpr std::string_view kComplete = " << complete.";
inline constexpr std::string_view kReadErrorBegin = ">>>>> Read Error (";
inline constexpr std::string_view kReadErrorEnd = ")";

// Enumeration failures, which end the run.
inline constexpr std::string_view kTargetNotFound = ">>>>> Tirget File not Found";
inline constexpr std::string_view kSearchError = ">>>>> error at c_getfname";

// Table and report failures, after which the run goes on.
inline constexpr std::string_view kTableOverflow = ">>>>> Internal Table Overflow";
inline constexpr std::string_view kNumberingError = ">>>>> Internal Error Occure at Serach";
inline constexpr std::string_view kColumnNameError = "Internal Error Occure at Search";

// The end of a run that wrote (or tried to write) the report.
inline constexpr std::string_view kOutputFileName = ">>>>> Output File Name :";
inline constexpr std::string_view kOutputErrorBegin = ">>>>> Output File Error (";
inline constexpr std::string_view kOutputErrorEnd = ") :";
inline constexpr std::string_view kOutputNameTooLong = ">>>>> Output File Name too long :";

}  // namespace quorvel::messages

#endif  // QUORVEL_RUN_MESSAGES_H
