#ifndef QUORVEL_RUN_MESSAGES_H
#define QUORVEL_RUN_MESSAGES_H

#include <string_view>

#include "run/version.h"

// The texts the run itself shows: banner, usage and the closing lines. The lines of the file
// search, the reader and the report stand with the code that shows them. The texts are fixed
// as users and their scripts know them; pieces shown in the middle of a line keep their exact
// width.
namespace quorvel::messages {

// The tool's version, kept in the build (QUORVEL_VERSION) so that the packages show it too; the
// banner's first line ends with it.
inline constexpr std::string_view kVersion = QUORVEL_VERSION;

// Banner.
inline constexpr std::string_view kBannerTitleBegin = "QUORVEL (NARVELIX) version ";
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

// The end of a run that wrote (or tried to write) the report.
inline constexpr std::string_view kOutputFileName = ">>>>> Output File Name :";
inline constexpr std::string_view kOutputErrorBegin = ">>>>> Output File Error (";
inline constexpr std::string_view kOutputErrorEnd = ") :";
inline constexpr std::string_view kOutputNameTooLong = ">>>>> Output File Name too long :";

}  // namespace quorvel::messages

#endif  // QUORVEL_RUN_MESSAGES_H
