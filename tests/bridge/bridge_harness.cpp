#include "bridge_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "serving_program.hpp"

extern char** environ;

namespace orva::test {
namespace {

using Clock = std::chrono::steady_clock;

void writeExecutable(const std::filesystem::path& path, const std::string& script) {
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is first run.
  std::ofstream(path) << script;
  chmod(path.c_str(), 0755);
}

// Single-quoted for sh.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Starts argv[0], looked up on this process's own PATH, with the inherited environment plus the
// extra entries. argv must not be empty, and the caller has to wait for the returned pid.
pid_t spawnWith(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions,
                const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  for (const auto& entry : extraEnvironment) envStrings.push_back(entry);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings has stopped growing: a reallocation would move the
  // strings and leave earlier pointers dangling.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so any value but zero is a failure.
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

RefusingPort::RefusingPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the kernel pick a free one; getsockname below finds out which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bound, so no one else gets the port, but not listening, so connections are refused.
  if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a loopback port");
  socklen_t length = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { close(socket_); }

BridgeClient::BridgeClient(BridgeOptions options) {
  home_ = scratch_.path() / "home";
  bin_ = scratch_.path() / "bin";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(bin_);
  // Without a display the program falls back to a browser; this one waits for its parent
  // to end, so nothing outlives the test.
  writeExecutable(bin_ / "microsoft-edge", "#!/bin/sh\nexec tail --pid=$PPID -f /dev/null\n");

  Launch launch{clientProgram(), options.args, options.environment, scratch_.str()};
  // With no arguments given, the gateway is the port held by noGateway_, so requests to it fail at
  // once instead of reaching something real.
  if (launch.args.empty()) launch.args = {"-server", noGateway_.url()};
  // emplace leaves a key that is already there alone, so what a test passes in its options wins
  // over these defaults. That is how a clipboard test keeps its DISPLAY.
  launch.environment.emplace("HOME", home_.string());
  launch.environment.emplace("DISPLAY", std::nullopt);
  launch.environment.emplace("WAYLAND_DISPLAY", std::nullopt);
  launch.environment.emplace("TMPDIR", scratch_.str());
  launch.environment.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
  // With a display given for the clipboard, keep the window toolkit off it all the same.
  launch.environment.emplace("GDK_BACKEND", "wayland");
  auto serving = startServing(launch);
  process_ = std::move(serving.process);
  port_ = serving.port;
}

Reply BridgeClient::call(const std::string& method, const std::string& target, const std::string& body) const {
  return send(port_, {method, target, {}, body});
}

Reply BridgeClient::post(const std::string& target, const std::string& body) const { return call("POST", target, body); }

Reply BridgeClient::get(const std::string& target) const { return call("GET", target); }

// Reads the links in /proc/<pid>/fd, which hold absolute paths with symbolic links resolved.
// `folder` must be spelt the same way, as the comparison is on plain text.
std::vector<std::string> BridgeClient::openFilesUnder(const std::filesystem::path& folder) const {
  std::vector<std::string> open;
  const std::string prefix = folder.string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid()) + "/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    // A descriptor can be closed between the listing and the reading of its link; such an entry is
    // skipped.
    if (!ec && target.starts_with(prefix)) open.push_back(target);
  }
  return open;
}

// Throws when the final newline is missing, when anything but one JSON value is in the body, or
// when that value is not an object. An empty body therefore throws too.
boost::json::object replyObject(const Reply& reply) {
  const std::string& body = reply.body();
  if (body.empty() || body.back() != '\n') throw std::runtime_error("reply does not end with a newline: " + body);
  return boost::json::parse(body).as_object();
}

std::string jsonBody(const boost::json::object& members) { return boost::json::serialize(members); }

LaunchRecorder::LaunchRecorder() {
  fifo_ = folder_.path() / "launches";
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Our own writer keeps the FIFO from reporting an end between two launches.
  readEnd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The read end has to be open first: a non-blocking open for writing fails on a FIFO that has no
  // reader.
  keepOpen_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

LaunchRecorder::~LaunchRecorder() {
  close(keepOpen_);
  close(readEnd_);
}

// A run of xdg-open with one address sends the name, a newline, the address, a newline, the byte
// 036 and a newline. Newlines alone separate the arguments, so one that holds a newline comes back
// as two entries. The record goes out before the wait for `waitFor`, so next() sees a launch that
// is still running.
void LaunchRecorder::install(const std::filesystem::path& folder, const std::string& name, int exitStatus,
                             pid_t waitFor) const {
  // One write per run, so that runs at the same time do not mix; the FIFO is opened for
  // reading and writing, which never blocks.
  writeExecutable(folder / name,
                  "#!/bin/sh\n"
                  "record=$(printf '%s\\n' " + shellQuoted(name) + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
                  "printf '%s\\n\\036\\n' \"$record\" 1<>" + shellQuoted(fifo_.string()) + "\n" +
                  (waitFor > 0 ? "tail --pid=" + std::to_string(waitFor) + " -f /dev/null\n" : "") +
                  "exit " + std::to_string(exitStatus) + "\n");
}

// The script reads its input to the end before it records, so the record comes only after the
// writer has closed its side. The shell's $(cat) drops newlines at the end of the input.
void LaunchRecorder::installReadingInput(const std::filesystem::path& folder, const std::string& name) const {
  writeExecutable(folder / name,
                  "#!/bin/sh\n"
                  "input=$(cat)\n"
                  "record=$(printf '%s\\n' " + shellQuoted(name) + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done)\n"
                  "printf '%s\\n%s\\n\\036\\n' \"$record\" \"$input\" 1<>" + shellQuoted(fifo_.string()) + "\n");
}

std::optional<std::vector<std::string>> LaunchRecorder::next(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  static constexpr std::string_view kEnd = "\n\036\n";
  for (;;) {
    // Buffered bytes are searched before the clock is looked at, so a record read along with an
    // earlier one is returned even when no time is left.
    if (const auto end = pending_.find(kEnd); end != std::string::npos) {
      std::vector<std::string> record;
      std::string_view text(pending_.data(), end);
      while (true) {
        const auto nl = text.find('\n');
        record.emplace_back(text.substr(0, nl));
        // The last piece has no newline after it, because the end marker's own first newline was
        // cut off with the marker.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
      }
      // Done after the split, since `text` points into pending_. Bytes of the following record
      // stay for the next call.
      pending_.erase(0, end + kEnd.size());
      return record;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd watched{readEnd_, POLLIN, 0};
    // A timeout and an interrupted poll both go round again, where the deadline decides.
    if (poll(&watched, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(readEnd_, buffer, sizeof buffer);
    // A read may stop in the middle of a record or of the marker, hence the search over all bytes
    // gathered so far.
    if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

VirtualDisplay::VirtualDisplay() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // -displayfd: Xvfb picks a free display itself and writes its number on fd 3 when ready.
  pid_ = spawnWith({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, &actions, {});
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the write end left open, a read after Xvfb's death would not report the end
  // of the pipe.
  close(ends[1]);
  std::string number;
  char c;
  // The 20 seconds of the poll apply to each character, not to the whole number. Reading stops at
  // the newline, so 7 and a newline give the name ":7".
  pollfd watched{ends[0], POLLIN, 0};
  while (poll(&watched, 1, 20000) > 0 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  close(ends[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  kill(pid_, SIGTERM);
  int status;
  // Collects the ended server, so it is gone and leaves no zombie once the destructor returns.
  waitpid(pid_, &status, 0);
}

// Output is read to its end before waitpid: the other way round, a tool that fills the pipe would
// block on writing while we wait for it. The reading lasts until every holder of the write end has
// closed it, including a background child of the tool.
std::string runTool(const std::vector<std::string>& argv, const std::string& display, int* exitStatus) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawnWith(argv, &actions, {"DISPLAY=" + display});
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by a signal has no exit status and is reported as -1.
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The same size and seed give the same bytes on a given machine. Size 19 takes two 8-byte words at
// 0 and 8, then one more random value for each of the bytes 16 to 18.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  std::size_t i = 0;
  // Written as a sum because size - 8 would wrap round for sizes below 8.
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  for (; i < size; ++i) bytes[i] = static_cast<char>(random());
  return bytes;
}

namespace {

// A running digest for one use: add() any number of times, then hex() once, which finishes the
// context.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  void add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
      // High half first, so the byte 0x3f becomes "3f"; the 32 bytes of a SHA-256 digest give 64
      // characters.
      text += digits[digest[i] >> 4];
      text += digits[digest[i] & 0xF];
    }
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes);
  return sha.hex();
}

std::string sha256OfFile(const std::filesystem::path& path) {
  Sha256 sha;
  std::ifstream in(path, std::ios::binary);
  std::string buffer(1 << 20, '\0');
  // The last, short read fails but still delivers bytes, which gcount() tells. A file of 1.5 MiB
  // gives a full buffer, then a failed read with half a buffer, then a count of zero that ends the
  // loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    sha.add({buffer.data(), static_cast<std::size_t>(in.gcount())});
  return sha.hex();
}

}  // namespace orva::test
