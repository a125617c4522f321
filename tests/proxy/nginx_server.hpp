#pragma once
// A real nginx as a second upstream: its own configuration, pid file, logs and temporary
// folders in a fresh folder, on a free loopback port, stopped with the object.

#include <memory>
#include <string>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace orva::test {

class NginxServer {
 public:
  // `servers` is the inside of nginx's http block; "{port}" stands for the chosen port and
  // "{dir}" for the server's folder.
  explicit NginxServer(const std::string& servers);
  ~NginxServer();

  unsigned short port() const { return port_; }
  std::string url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_);
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// A port that was free a moment ago (for servers that cannot be told to choose one).
unsigned short freeLoopbackPort();

// A certificate authority and a certificate it signed, as PEM files in `dir`: "<name>-ca.pem",
// "<name>.pem", "<name>.key". `altNames` as for subjectAltName ("DNS:localhost,IP:127.0.0.1").
bool makeCertificate(const TempDir& dir, const std::string& name, const std::string& altNames);

}  // namespace orva::test
