// A record of arbitrary bytes written and read back is the same record: bytes below 0x20
// travel behind their NUL escape, and trailing spaces come back as the padding they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_system.h"
#include "platform/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t length = (bytes[0] & 1) ? 1600 : 80;
  const std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  // The input is cut into records of the record length, the last one padded.
  std::string records;
  for (std::size_t at = 0; at < data.size() || records.empty(); at += length) {
    std::string record = data.substr(at < data.size() ? at : data.size(), length);
    record.resize(length, ' ');
    records += record;
    if (at >= data.size()) break;
  }
  const std::size_t count = records.size() / length;

  quorvel::testing::FakeSystem system;
  quorvel::RecordFile out(system, length);
  if (out.openOutput("out.txt") != quorvel::FileStatus::success()) std::abort();
  for (std::size_t i = 0; i < count; ++i) {
    if (out.writeRecord(records.data() + i * length) != quorvel::FileStatus::success()) {
      std::abort();
    }
  }
  if (out.closeFile() != quorvel::FileStatus::success()) std::abort();

  quorvel::RecordFile in(system, length);
  if (in.openInput("out.txt") != quorvel::FileStatus::success()) std::abort();
  std::string record(length, '#');
  for (std::size_t i = 0; i < count; ++i) {
    if (in.readNext(record.data()) != quorvel::FileStatus::success()) std::abort();
    if (records.compare(i * length, length, record) != 0) std::abort();
  }
  if (in.readNext(record.data()) != quorvel::FileStatus::endOfFile()) std::abort();
  return 0;
}
