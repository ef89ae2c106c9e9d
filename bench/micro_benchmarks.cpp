// Micro-benchmarks of the three stages that cost: reading records, scanning lines, and the
// report at full tables. Run: build-bench/bench/quorvel_bench (configure with
// -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/call_scanner.h"
#include "fake_system.h"
#include "platform/console.h"
#include "platform/record_file.h"
#include "report/ordering.h"
#include "report/xrf_writer.h"
#include "tables/call_tables.h"

namespace {

using quorvel::testing::FakeSystem;

// About 1.5 MB of fixed-format lines: statements, comments, CALLs, CR LF.
std::string sampleSource() {
  std::string text;
  char line[96];
  for (int i = 1; i <= 24000; ++i) {
    const char* body = i % 20 == 0   ? "           CALL 'SUBPROG1' USING WS-AREA"
                       : i % 10 == 0 ? "*    A COMMENT ABOUT THE NEXT PARAGRAPH"
                                     : "           MOVE WS-AMOUNT TO WS-TOTAL-AMOUNT";
    std::snprintf(line, sizeof line, "%06d%s\r\n", i * 10, body);
    text += line;
  }
  return text;
}

void BM_RecordReader(benchmark::State& state) {
  FakeSystem system;
  const std::string source = sampleSource();
  system.addFile("big.CBL", source);
  char record[80];
  for (auto _ : state) {
    quorvel::RecordFile file(system, 80);
    file.openInput("big.CBL");
    while (file.readNext(record).isSuccessful()) benchmark::DoNotOptimize(record);
    file.closeFile();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_RecordReader);

// Lines of many lengths, some padded to 80 columns, as real sources have them: the record
// reader and the scanner one after the other, as the per-file loop runs them.
void BM_ReadAndScan(benchmark::State& state) {
  FakeSystem system;
  std::string source = "000010 PROCEDURE DIVISION.\r\n";
  const char* const statements[] = {
      "    MOVE WS-AMOUNT TO WS-TOTAL-AMOUNT", "        IF WS-FLAG = 'Y'",
      "    CALL 'SUBPROG1' USING WS-AREA",     "            PERFORM 1000-READ-NEXT THRU 1000-EXIT",
      "    DISPLAY 'RECORD REJECTED' WS-SUB",  "        END-IF"};
  char line[96];
  for (int i = 1; i <= 24000; ++i) {
    const char* body = statements[(i * 7) % 6];
    if (i % 3 == 0) {
      std::snprintf(line, sizeof line, "%06d %-65s%8s\r\n", i * 10, body, "PGM00001");
    } else {
      std::snprintf(line, sizeof line, "%06d %s\r\n", i * 10, body);
    }
    source += line;
  }
  system.addFile("mixed.CBL", source);
  quorvel::SourceRecord record;
  quorvel::CalledName name;
  std::size_t calls = 0;
  for (auto _ : state) {
    quorvel::RecordFile file(system, 80);
    quorvel::CallScanner scanner;
    file.openInput("mixed.CBL");
    while (file.readNext(record.data()).isSuccessful())
      calls += scanner.examineSourceLine(record, name);
    file.closeFile();
  }
  benchmark::DoNotOptimize(calls);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 24001));
}
BENCHMARK(BM_ReadAndScan);

void BM_Scanner(benchmark::State& state) {
  std::vector<quorvel::SourceRecord> lines;
  lines.emplace_back("000100 PROCEDURE DIVISION.");
  for (int i = 0; i < 1000; ++i) {
    lines.emplace_back(i % 20 == 0 ? "000200     CALL 'SUBPROG1' USING WS-AREA"
                                   : "000300     MOVE WS-AMOUNT TO WS-TOTAL-AMOUNT");
  }
  quorvel::CalledName name;
  for (auto _ : state) {
    quorvel::CallScanner scanner;
    for (const auto& line : lines) benchmark::DoNotOptimize(scanner.examineSourceLine(line, name));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Scanner);

// 300 programs sharing 4000 callee entries, each name distinct: the most work the ordering
// and the writer can be given.
void BM_ReportAtFullTables(benchmark::State& state) {
  FakeSystem system;
  quorvel::Console console(system, 0, nullptr);
  auto tables = std::make_unique<quorvel::CallTables>();
  for (auto _ : state) {
    state.PauseTiming();
    tables->resetTables();
    tables->clearCounts();
    char name[16];
    int line = 1;
    for (int p = 0; p < 300; ++p) {
      std::snprintf(name, sizeof name, "P%07d.CBL", (p * 7919) % 300);
      tables->addProgram(quorvel::FoundName(name));
      for (int c = 0; c < 13 && tables->callees().calleeCount < 4000; ++c) {
        std::snprintf(name, sizeof name, "M%07d", (p * 13 + c) * 7717 % 100000);
        tables->recordCall(quorvel::CalledName(name), line++);
      }
      tables->finishProgram();
    }
    state.ResumeTiming();
    quorvel::numberCalleeColumns(tables->callees(), console);
    quorvel::sortProgramTable(tables->programs());
    quorvel::CrossReferenceWriter writer(system, console, *tables);
    benchmark::DoNotOptimize(
        writer.writeCrossReferenceFile(quorvel::ReportFileName("FULL.XRF"), true));
  }
}
BENCHMARK(BM_ReportAtFullTables)->Unit(benchmark::kMillisecond);

}  // namespace
