// A file system in memory that knows what a power cut would leave: a file's
// data survives once synced, a directory's entries once the directory is
// synced; anything newer may be lost, kept, or (data) cut short. After each
// operation it passes the states the disk could come back in to a watcher,
// so a single run shows what a cut after any of its operations leaves.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/files.h"

namespace quipset::testsupport {

class PowerCutFileSystem final : public platform::FileSystem {
 public:
  // The names a power cut leaves, with their contents.
  using Disk = std::map<std::string, std::string>;

  // With `unnamed_files`, files can be made without a name (O_TMPFILE).
  explicit PowerCutFileSystem(bool unnamed_files) : unnamed_files_(unnamed_files) {}

  // A file as it is on the disk: synced, its name too.
  void put(const std::string& path, const std::string& bytes) {
    inodes_.push_back({bytes, bytes, 0644});
    entries_[path] = durable_entries_[path] = static_cast<int>(inodes_.size() - 1);
  }
  // A file's current contents, if it has the name.
  std::optional<std::string> get(const std::string& path) const {
    auto found = entries_.find(path);
    if (found == entries_.end()) return std::nullopt;
    return inodes_[found->second].current;
  }

  // Called after every operation (and by cut_now()) with each state a power
  // cut at that moment could leave.
  std::function<void(const std::vector<Disk>&)> after_operation;

  // The states a cut now could leave: the directories as synced or as they
  // are, each file not synced since its last change as synced, cut to half
  // of what it holds, or whole.
  std::vector<Disk> after_cut() const {
    std::vector<Disk> disks;
    for (const auto* entries : {&durable_entries_, &entries_}) {
      for (int data = 0; data < 3; ++data) {
        Disk disk;
        for (const auto& [name, inode] : *entries) {
          const Inode& file = inodes_[inode];
          if (data == 0 || file.current == file.durable) {
            disk[name] = file.durable;
          } else if (data == 1) {
            disk[name] = file.current.substr(0, file.current.size() / 2);
          } else {
            disk[name] = file.current;
          }
        }
        disks.push_back(std::move(disk));
      }
    }
    return disks;
  }
  void cut_now() {
    if (after_operation) after_operation(after_cut());
  }

  platform::Result<platform::FileHandle> open_read(const std::string& path) override {
    auto found = entries_.find(path);
    platform::Result<platform::FileHandle> opened{-1, ENOENT};
    if (found != entries_.end()) opened = open(found->second, false);
    return done(opened);
  }
  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override {
    if (entries_.contains(path)) return done(platform::Result<platform::FileHandle>{-1, EEXIST});
    entries_[path] = new_inode(mode);
    return done(open(entries_[path], true));
  }
  platform::Result<platform::FileHandle> create_unnamed(const std::string&,
                                                        unsigned mode) override {
    if (!unnamed_files_) return done(platform::Result<platform::FileHandle>{-1, EOPNOTSUPP});
    return done(open(new_inode(mode), true));
  }
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(platform::Result<std::size_t>{0, EBADF});
    const std::string& bytes = inodes_[found->second.inode].current;
    std::size_t from = std::min<std::uint64_t>(found->second.position, bytes.size());
    std::size_t count = std::min(buffer.size(), bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, buffer.begin());
    found->second.position = from + count;
    return done(platform::Result<std::size_t>{count, 0});
  }
  int write(platform::FileHandle file, std::span<const std::uint8_t> bytes) override {
    auto found = handles_.find(file);
    if (found == handles_.end() || !found->second.writable) return done(EBADF);
    std::string& content = inodes_[found->second.inode].current;
    const std::uint64_t end = found->second.position + bytes.size();
    if (content.size() < end) content.resize(end);
    std::copy(bytes.begin(), bytes.end(),
              content.begin() + static_cast<std::ptrdiff_t>(found->second.position));
    found->second.position = end;
    return done(0);
  }
  int seek(platform::FileHandle file, std::uint64_t position) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(EBADF);
    found->second.position = position;
    return done(0);
  }
  platform::Result<platform::FileInfo> info(platform::FileHandle file) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(platform::Result<platform::FileInfo>{{}, EBADF});
    return done(info_of(found->second.inode));
  }
  platform::Result<platform::FileInfo> info(const std::string& path) override {
    auto found = entries_.find(path);
    if (found == entries_.end()) return done(platform::Result<platform::FileInfo>{{}, ENOENT});
    return done(info_of(found->second));
  }
  int set_mode(platform::FileHandle file, unsigned mode) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(EBADF);
    inodes_[found->second.inode].mode = mode & 07777;
    return done(0);
  }
  int sync(platform::FileHandle file) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(EBADF);
    Inode& inode = inodes_[found->second.inode];
    inode.durable = inode.current;
    return done(0);
  }
  int close(platform::FileHandle file) override { return done(handles_.erase(file) ? 0 : EBADF); }
  int link(platform::FileHandle file, const std::string& path) override {
    auto found = handles_.find(file);
    if (found == handles_.end()) return done(EBADF);
    if (entries_.contains(path)) return done(EEXIST);
    entries_[path] = found->second.inode;
    return done(0);
  }
  int rename(const std::string& from, const std::string& to) override {
    auto found = entries_.find(from);
    if (found == entries_.end()) return done(ENOENT);
    const int inode = found->second;
    entries_.erase(found);
    entries_[to] = inode;
    return done(0);
  }
  int remove(const std::string& path) override { return done(entries_.erase(path) ? 0 : ENOENT); }
  int sync_directory(const std::string& directory) override {
    std::erase_if(durable_entries_, [&](const auto& entry) {
      return platform::directory_of(entry.first) == directory;
    });
    for (const auto& [name, inode] : entries_) {
      if (platform::directory_of(name) == directory) durable_entries_[name] = inode;
    }
    return done(0);
  }
  platform::Result<std::string> current_directory() override {
    return done(platform::Result<std::string>{"/", 0});
  }

  int operations() const { return operations_; }

 private:
  struct Inode {
    std::string current;
    std::string durable;
    unsigned mode = 0644;
  };
  struct Open {
    int inode = 0;
    std::uint64_t position = 0;
    bool writable = false;
  };

  int new_inode(unsigned mode) {
    inodes_.push_back({"", "", mode & 0777});
    return static_cast<int>(inodes_.size() - 1);
  }
  platform::Result<platform::FileHandle> open(int inode, bool writable) {
    const platform::FileHandle handle = next_handle_++;
    handles_[handle] = {inode, 0, writable};
    return {handle, 0};
  }
  platform::Result<platform::FileInfo> info_of(int inode) const {
    platform::FileInfo info;
    info.size = inodes_[inode].current.size();
    info.mode = inodes_[inode].mode;
    info.regular = true;
    return {info, 0};
  }

  // Every operation is a point the power may be cut after.
  template <class T>
  T done(T result) {
    ++operations_;
    cut_now();
    return result;
  }

  bool unnamed_files_;
  std::vector<Inode> inodes_;  // never freed: a name a cut brings back may need one
  std::map<std::string, int> entries_;
  std::map<std::string, int> durable_entries_;
  std::map<platform::FileHandle, Open> handles_;
  platform::FileHandle next_handle_ = 3;
  int operations_ = 0;
};

}  // namespace quipset::testsupport
