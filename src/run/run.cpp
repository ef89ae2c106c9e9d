#include "run/run.h"

#include <memory>

#include "analysis/source_reader.h"
#include "platform/console.h"
#include "report/ordering.h"
#include "report/xrf_writer.h"
#include "run/command_line.h"
#include "run/messages.h"
#include "run/output_file_name.h"
#include "run/run_options.h"
#include "tables/call_tables.h"

namespace quorvel {
namespace {

// All state of one run, sized once at full capacity.
class Run {
 public:
  Run(System& system, int argumentCount, const char* const* arguments)
      : console_(system, argumentCount, arguments),
        reader_(system, console_, tables_),
        writer_(system, console_, tables_) {}

  int execute() {
    showBanner();
    readCommandLine();
    if (options_.usageShown || options_.versionShown) return endRun();
    if (!reader_.processSourceFiles(options_.targetGroup)) {
      returnCode_ = kExitTargetNotFound;
      return endRun();
    }
    if (!numberCalleeColumns(tables_.callees(), console_)) reportIncomplete_ = true;
    sortProgramTable(tables_.programs());
    if (tables_.callees().columnCount > CrossReferenceWriter::kMaxColumns) {
      reportIncomplete_ = true;  // the report cannot show the columns beyond the 500th
    }
    writeReport();
    return endRun();
  }

 private:
  void showBanner() {
    console_.displayPart(messages::kBannerTitleBegin);
    console_.displayLine(messages::kVersion);
    console_.displayLine(messages::kBannerMail);
    console_.displayLine(messages::kBannerWeb);
  }

  void readCommandLine() {
    const CommandWords words = splitCommandLine(console_.readCommandLine());
    options_.targetGroup = words.targetGroup;
    if (asksForUsage(options_.targetGroup)) {
      showUsage(console_);
      options_.usageShown = true;
      return;
    }
    if (asksForVersion(options_.targetGroup)) {
      options_.versionShown = true;
      return;
    }
    const DerivedOutputName output = deriveOutputFileName(options_.targetGroup, console_);
    options_.outputFileName = output.name;
    options_.outputExtensionComplete = output.extensionComplete;
    options_.tagJump = isTagJumpOption(words.optionWord);
    tables_.resetTables();
  }

  void writeReport() {
    const std::string_view shownName = options_.outputFileName.trimmed();
    if (!options_.outputExtensionComplete) {
      // A name cut inside ".XRF" could be one of the sources: it is never written.
      console_.displayPart(messages::kOutputNameTooLong);
      console_.displayLine(shownName);
      returnCode_ = kExitReportNotWritten;
      return;
    }
    const CrossReferenceWriter::Outcome outcome =
        writer_.writeCrossReferenceFile(options_.outputFileName, options_.tagJump);
    if (outcome.columnNameMissing) reportIncomplete_ = true;
    if (outcome.fileStatus != FileStatus::success()) {
      char shown[5];
      console_.displayPart(messages::kOutputErrorBegin);
      console_.displayPart(outcome.fileStatus.displayForm(shown));
      console_.displayPart(messages::kOutputErrorEnd);
      console_.displayLine(shownName);
      returnCode_ = kExitReportNotWritten;
      return;
    }
    console_.displayPart(messages::kOutputFileName);
    console_.displayLine(options_.outputFileName.view());
    if (reportIncomplete_ || reader_.reportIncomplete()) returnCode_ = kExitReportIncomplete;
  }

  int endRun() {
    reader_.closeSourceFile();
    return exitStatusFor(returnCode_);
  }

  Console console_;
  RunOptions options_;
  CallTables tables_;
  SourceReader reader_;
  CrossReferenceWriter writer_;
  bool reportIncomplete_ = false;
  std::int32_t returnCode_ = kExitSuccess;
};

}  // namespace

int runQuorvel(System& system, int argumentCount, const char* const* arguments) {
  // The tables are too large for the stack; the run is allocated once, whole.
  const auto run = std::make_unique<Run>(system, argumentCount, arguments);
  return run->execute();
}

}  // namespace quorvel
