#pragma once
// What the download tests share: the download folder as the user sees it,
// attachments, the notices a screen reader hears, and servers whose
// downloads take their time.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "accessibility.hpp"
#include "harness.hpp"

namespace e2e {

std::string read_file(const std::filesystem::path& path);
// Writes `text` at `path`, making its folders.
void write_file(const std::filesystem::path& path, const std::string& text);

// What a folder holds: each entry's name and what it is ("file: <content>",
// "folder", "link -> <target>").
std::map<std::string, std::string> listing(const std::filesystem::path& folder);
std::string describe(const std::map<std::string, std::string>& entries);
// Waits until the folder's listing satisfies `done`.
bool wait_for_listing(const std::filesystem::path& folder,
                      const std::function<bool(const std::map<std::string, std::string>&)>& done,
                      std::chrono::milliseconds timeout);
// The entries of a listing that are not hidden: what a file manager shows.
std::map<std::string, std::string> visible(const std::map<std::string, std::string>& entries);

ino_t inode(const std::filesystem::path& path);

HttpReply attachment(const std::string& disposition, const std::string& body,
                     const std::string& type = "application/octet-stream");

AccessibleMatch alert_named(const std::string& name);
AccessibleMatch alert_starting(const std::string& start);
AccessibleMatch button(const std::string& name);

// A page of large links, one a row, that reports where they are once loaded.
std::string links_page(const std::vector<std::pair<std::string, std::string>>& links);

// An HTTP server of its own for a download that takes its time: every
// request gets `size` bytes of `fill`, a slice every few milliseconds, as an
// attachment named `name`; with `cut_after`, the connection ends after that
// many bytes of it, a download that fails.
class SlowServer {
 public:
  SlowServer(std::string name, std::size_t size, char fill = 'x', std::size_t cut_after = SIZE_MAX);
  ~SlowServer();
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;
  std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int served() const { return served_; }
  // Bytes sent so far, over every request.
  std::size_t sent() const { return sent_; }

 private:
  void serve();
  void answer(int client);

  std::string name_;
  std::size_t size_;
  char fill_;
  std::size_t cut_after_;
  unsigned port_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

}  // namespace e2e
