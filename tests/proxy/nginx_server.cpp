/*
 * Runs a private nginx for tests and makes the certificates for its https servers. The constructor
 * fills the chosen port and the folder into the given server blocks, writes the configuration,
 * starts nginx in the foreground and watches its output to learn whether it came up. The
 * destructor stops the process, and the members' order then removes it before its folder. The
 * certificate helper runs the openssl tool and reports failure through its result, whereas a
 * failed nginx start throws.
 */
#include "nginx_server.hpp"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "refusing_port.hpp"
#include "run_tool.hpp"

namespace orva::test {

// The temporary RefusingPort is gone when this returns, so the port is free again but not
// reserved: another process can take it before the caller does.
unsigned short freeLoopbackPort() { return RefusingPort().port(); }

namespace {

bool ranCleanly(const std::vector<std::string>& argv) { return runTool(argv).exitStatus == 0; }

}  // namespace

// Three steps that build on each other: a self-signed authority, a key with a signing request, and
// the certificate signed by that authority. The && chain stops at the first failure. The names go
// into a file because the signing step reads its extensions from there.
bool makeCertificate(const TempDir& dir, const std::string& name, const std::string& altNames) {
  const std::string base = (dir.path() / name).string();
  dir.write(name + ".ext", "subjectAltName=" + altNames + "\n");
  // -nodes leaves the keys without a passphrase, so nginx can load them with nobody there to type
  // one.
  const std::vector<std::string> curve = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 2, curve.begin(), curve.end());  // after the tool and "req"
    return args;
  };
  const std::string openssl = "/usr/bin/openssl";
  return ranCleanly(with({openssl, "req", "-x509", "-keyout", base + "-ca.key", "-out", base + "-ca.pem", "-days", "2",
                          "-subj", "/CN=" + name + " test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                          "-addext", "keyUsage=critical,keyCertSign"})) &&
         ranCleanly(with({openssl, "req", "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name})) &&
         ranCleanly({openssl, "x509", "-req", "-in", base + ".csr", "-CA", base + "-ca.pem", "-CAkey", base + "-ca.key",
                     "-CAcreateserial", "-out", base + ".pem", "-days", "2", "-extfile", base + ".ext"});
}

NginxServer::NginxServer(const std::string& servers) {
  const std::string folder = dir_.str();
  for (const char* sub : {"logs", "temp", "www"}) std::filesystem::create_directories(dir_.path() / sub);
  // The port is chosen here and may be taken meanwhile: try a few.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = freeLoopbackPort();
    // Starts from the untouched `servers` on each attempt, since the port differs from try to try.
    std::string body = std::regex_replace(servers, std::regex(R"(\{port\})"), std::to_string(port_));
    body = std::regex_replace(body, std::regex(R"(\{dir\})"), folder);
    const std::string config =
        std::string(geteuid() == 0 ? "user root;\n" : "") +  // workers must read this folder
        "worker_processes 1;\n"
        "pid " + folder + "/nginx.pid;\n"
        "error_log stderr notice;\n"
        "events { worker_connections 1024; }\n"
        "http {\n"
        "  access_log off;\n"
        "  default_type application/octet-stream;\n"
        "  client_body_temp_path " + folder + "/temp/body;\n"
        "  proxy_temp_path " + folder + "/temp/proxy;\n"
        "  fastcgi_temp_path " + folder + "/temp/fastcgi;\n"
        "  uwsgi_temp_path " + folder + "/temp/uwsgi;\n"
        "  scgi_temp_path " + folder + "/temp/scgi;\n" +
        body + "\n}\n";
    dir_.write("nginx.conf", config);
    // "daemon off" keeps nginx as the direct child, so it can be watched and signalled.
    auto started = std::make_unique<ChildProcess>(
        Launch{"/usr/sbin/nginx", {"-e", "stderr", "-p", folder, "-c", folder + "/nginx.conf", "-g", "daemon off;"}, {}, ""});
    if (started->waitForLine("start worker process")) {
      process_ = std::move(started);
    } else if (started->waitForLine("Address already in use", std::chrono::milliseconds(0))) {
      continue;
    } else {
      std::string log;
      for (const auto& line : started->lines()) log += line + "\n";
      throw std::runtime_error("nginx did not start:\n" + log);
    }
  }
  if (!process_) throw std::runtime_error("nginx found no free port");
}

NginxServer::~NginxServer() {
  if (!process_) return;
  // SIGQUIT lets nginx finish open requests, and SIGKILL follows if it is still running after 10
  // seconds.
  process_->terminateGroup(SIGQUIT);
  if (!process_->waitForExit(std::chrono::seconds(10))) process_->terminateGroup(SIGKILL);
}

}  // namespace orva::test
