#include "download_support.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream{path, std::ios::binary} << text;
}

// What a folder holds: each entry's name and what it is ("file: <content>",
// "folder", "link -> <target>").
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto name = entry.path().filename().string();
    if (entry.is_symlink()) {
      out[name] = "link -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[name] = "folder";
    } else {
      out[name] = "file: " + read_file(entry.path());
    }
  }
  return out;
}

std::string describe(const std::map<std::string, std::string>& entries) {
  std::string out;
  for (const auto& [name, what] : entries) out += "  " + name + " (" + what.substr(0, 40) + ")\n";
  return out.empty() ? "  (nothing)\n" : out;
}

// Waits until the folder's listing satisfies `done`.
bool wait_for_listing(const fs::path& folder,
                      const std::function<bool(const std::map<std::string, std::string>&)>& done,
                      std::chrono::milliseconds timeout) {
  for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for(100ms)) {
    if (done(listing(folder))) return true;
    if (Clock::now() >= deadline) return false;
  }
}

ino_t inode(const fs::path& path) {
  struct stat s{};
  return lstat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

HttpReply attachment(const std::string& disposition, const std::string& body, const std::string& type) {
  return HttpReply{200, type, body, {{"Content-Disposition", disposition}}};
}

AccessibleMatch alert_named(const std::string& name) {
  return [name](const AccessibleInfo& a) { return a.role == "alert" && a.name == name; };
}
AccessibleMatch alert_starting(const std::string& start) {
  return [start](const AccessibleInfo& a) { return a.role == "alert" && a.name.rfind(start, 0) == 0; };
}
AccessibleMatch button(const std::string& name) {
  return [name](const AccessibleInfo& a) { return a.role == "push button" && a.name == name; };
}

// A page of large links, one a row, that reports where they are once loaded.
std::string links_page(const std::vector<std::pair<std::string, std::string>>& links) {
  std::string html = "<style>a{display:block;height:40px;margin:4px;background:#ddd}</style>";
  for (const auto& [id, href] : links) html += "<a id=\"" + id + "\" href=\"" + href + "\">" + id + "</a>";
  html += "<script>" + std::string{kLinkPositionsScript} + "</script>";
  return html;
}

std::map<std::string, std::string> visible(const std::map<std::string, std::string>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& [name, what] : entries) {
    if (!name.starts_with('.')) out.emplace(name, what);
  }
  return out;
}

SlowServer::SlowServer(std::string name, std::size_t size, char fill, std::size_t cut_after)
    : name_{std::move(name)}, size_{size}, fill_{fill}, cut_after_{cut_after}, port_{free_port()} {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) {
    throw std::runtime_error("the slow server cannot listen");
  }
  thread_ = std::thread{[this] { serve(); }};
}

SlowServer::~SlowServer() {
  stop_ = true;
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  thread_.join();
  for (auto& t : clients_) t.join();
}

void SlowServer::serve() {
  for (;;) {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    clients_.emplace_back([this, client] { answer(client); });
  }
}

void SlowServer::answer(int client) {
  char request[4096];
  (void)!read(client, request, sizeof request);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size_) +
      "\r\nContent-Disposition: attachment; filename=\"" + name_ + "\"\r\nConnection: close\r\n\r\n";
  bool ok = send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  const std::string slice(64 * 1024, fill_);
  const std::size_t total = std::min(size_, cut_after_);
  for (std::size_t sent = 0; ok && sent < total && !stop_;) {
    const std::size_t n = std::min(slice.size(), total - sent);
    ok = send(client, slice.data(), n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    sent += n;
    if (ok) sent_ += n;
    std::this_thread::sleep_for(40ms);
  }
  if (ok && total == size_) ++served_;
  close(client);
}

}  // namespace e2e
