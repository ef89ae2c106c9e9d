#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "view/output/svg_render.h"
#include "view/write_all_win32.h"

// Windows: Graphviz's dot.exe runs with its input, output and errors in temporary files, so
// that waiting for it with a time limit needs no pipes to be drained at the same time.
namespace quorvel::view {

namespace {

const char kNotFound[] =
    "Graphviz 'dot' was not found on PATH; install Graphviz and put its bin folder on PATH";

std::string lastErrorText(const std::string& what) {
  return what + " (Windows error " + std::to_string(::GetLastError()) + ")";
}

bool isAbsoluteFolder(std::wstring_view folder) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (folder.size() >= 2 && separator(folder[0]) && separator(folder[1])) return true;  // a share
  return folder.size() >= 3 &&
         ((folder[0] >= L'A' && folder[0] <= L'Z') || (folder[0] >= L'a' && folder[0] <= L'z')) &&
         folder[1] == L':' && separator(folder[2]);
}

// dot.exe in the first folder of PATH that holds one. Only PATH: SearchPathW would look in the
// current folder first, so that a dot.exe planted in a source tree would run; a relative folder
// on PATH (".") would stand for it too and is passed over.
std::optional<std::wstring> findDot() {
  const DWORD needed = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"PATH", path.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  path.resize(length);
  // Folders are separated by ';', and quoted where they hold one.
  std::vector<std::wstring> folders(1);
  bool quoted = false;
  for (const wchar_t c : path) {
    if (c == L'"') {
      quoted = !quoted;
    } else if (c == L';' && !quoted) {
      folders.emplace_back();
    } else {
      folders.back() += c;
    }
  }
  for (std::wstring& folder : folders) {
    if (!isAbsoluteFolder(folder)) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    const std::wstring candidate = folder + L"dot.exe";
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// A temporary file that the child may inherit, deleted when the last handle to it closes.
class TemporaryFile {
 public:
  TemporaryFile() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, directory) == 0 ||
        ::GetTempFileNameW(directory, L"qvw", 0, name) == 0) {
      return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = ::CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) ::DeleteFileW(name);
  }
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return handle_; }

  bool write(const std::string& text) const { return writeAll(handle_, text) && rewind(); }
  bool rewind() const { return ::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0; }
  // Everything from the start, at most `limit` bytes.
  std::string read(std::size_t limit) const {
    std::string text;
    if (!rewind()) return text;
    char buffer[65536];
    DWORD got = 0;
    while (text.size() < limit && ::ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      text.append(buffer, got);
    }
    return text.substr(0, limit);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

SvgResult renderSvg(const std::string& dot, std::chrono::milliseconds limit) {
  const std::optional<std::wstring> program = findDot();
  if (!program) return {std::nullopt, kNotFound};
  const TemporaryFile input;
  const TemporaryFile output;
  const TemporaryFile errors;
  if (!input.ok() || !output.ok() || !errors.ok() || !input.write(dot)) {
    return {std::nullopt, lastErrorText("no temporary file")};
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.handle();
  startup.hStdOutput = output.handle();
  startup.hStdError = errors.handle();
  wchar_t commandLine[] = L"dot -Tsvg";
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program->c_str(), commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return {std::nullopt, lastErrorText("cannot start Graphviz 'dot'")};
  }
  ::CloseHandle(process.hThread);
  const auto waitMs = static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
  const bool timedOut = ::WaitForSingleObject(process.hProcess, waitMs) == WAIT_TIMEOUT;
  if (timedOut) {
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);

  if (timedOut) return {std::nullopt, timedOutMessage(limit)};
  if (status != 0) {
    const std::string why = firstLine(errors.read(4096));
    return {std::nullopt, "Graphviz 'dot' failed" + (why.empty() ? std::string() : ": " + why)};
  }
  return {output.read(std::string::npos), ""};
}

}  // namespace quorvel::view
