// Reading inputs in pieces and writing the result without ever leaving a
// partial file behind, nor turning a device or a FIFO into a file.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace skrib_cli {

void report(const char *format, ...) {
  // One line at a time, whatever other threads report.
  ::flockfile(stderr);
  std::fputs("skrib: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  ::funlockfile(stderr);
}

unsigned creation_mask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

namespace {

// A failed stdio call that left errno at 0 still needs a reason to show.
const char *reason(int error) { return std::strerror(error ? error : EIO); }

// Writes all of text to fd, resuming after interruptions and short writes.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The mode the output gets: that of the file it replaces, or what a newly
// created file would get under the current umask.
mode_t output_mode(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    return st.st_mode & 07777;
  return 0666 & ~creation_mask();
}

// ".NAME.XXXXXX" beside the target, so that the final rename never crosses
// file systems.
std::string temporary_name_for(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
}

// Follows a chain of symbolic links to the name of the file it ends at,
// which need not exist (a dangling link names the file to create), so that
// the file is replaced and the links stay. Gives up after as many links as
// the system itself follows.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(path.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(n) == target.size())
      target.resize(target.size() * 2);
    if (n < 0)
      return path;
    target.resize(static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (target[0] == '/' || slash == std::string::npos)
      path = target;
    else
      path = path.substr(0, slash + 1) + target;
  }
  return path;
}

bool is_standard_output(const struct stat &st) {
  struct stat out;
  return ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// The file that fd holds, complete, under path through a named temporary
// file beside it (when it cannot be linked there directly).
bool copy_into_place(int fd, const std::string &path, int &error) {
  std::string temporary = temporary_name_for(path);
  int out = ::mkstemp(temporary.data());
  if (out < 0) {
    error = errno;
    return false;
  }
  bool ok = ::lseek(fd, 0, SEEK_SET) == 0;
  char buffer[65536];
  ssize_t n;
  while (ok && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0 && write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ok = ok && ::fchmod(out, output_mode(path)) == 0 && ::fsync(out) == 0;
  error = errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok)
    ::unlink(temporary.c_str());
  return ok;
}

} // namespace

bool write_standard_output(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    report("cannot write standard output: %s", reason(errno));
    return false;
  }
  return true;
}

// Streamed output: a file takes its name only once all is written. A new
// one is made without a name and then linked, so the directory changes once
// (against twice through a named temporary file, which counts when many
// threads write into one directory); a file that exists already is
// replaced through a temporary file beside it.
bool output_stream::open(const std::string &name) {
  name_ = name;
  if (name.empty() || name == "-") {
    kind_ = to_stdout;
    return true;
  }
  struct stat st;
  // stat() follows every link the way open() will, the kernel's own links
  // under /proc (behind /dev/stdout) included.
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      report("cannot write '%s': %s", name.c_str(), reason(errno));
      return false;
    }
    path_ = follow_links(name);
    std::size_t slash = path_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      kind_ = creating;
      return true;
    }
  } else if (is_standard_output(st)) {
    kind_ = to_stdout;
    return true;
  } else if (!S_ISREG(st.st_mode)) {
    do
      fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
      report("cannot write '%s': %s", name.c_str(), reason(errno));
      return false;
    }
    kind_ = in_place;
    return true;
  }
  if (path_.empty())
    path_ = follow_links(name);
  temporary_ = temporary_name_for(path_);
  fd_ = ::mkstemp(temporary_.data());
  if (fd_ < 0) {
    report("cannot write '%s': %s", name.c_str(), reason(errno));
    return false;
  }
  kind_ = replacing;
  return true;
}

bool output_stream::write(std::string_view text) {
  if (failed_)
    return false;
  bool ok;
  if (kind_ == to_stdout) {
    errno = 0;
    ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  } else {
    ok = write_all(fd_, text);
  }
  if (!ok)
    fail(errno);
  return ok;
}

void output_stream::fail(int error) {
  if (failed_)
    return;
  failed_ = true;
  if (kind_ == to_stdout)
    report("cannot write standard output: %s", reason(error));
  else
    report("cannot write '%s': %s", name_.c_str(), reason(error));
}

bool output_stream::commit() {
  if (kind_ == to_stdout) {
    errno = 0;
    if (!failed_ && std::fflush(stdout) != 0)
      fail(errno);
    return !failed_;
  }
  if (!failed_ && kind_ != in_place &&
      (::fchmod(fd_, output_mode(path_)) != 0 || ::fsync(fd_) != 0))
    fail(errno);
  if (!failed_ && kind_ == creating) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    // No /proc, or the name taken meanwhile: the named way.
    int error = 0;
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        !copy_into_place(fd_, path_, error))
      fail(error);
  }
  if (::close(fd_) != 0 && !failed_)
    fail(errno);
  fd_ = -1;
  if (kind_ == replacing) {
    if (!failed_ && ::rename(temporary_.c_str(), path_.c_str()) != 0)
      fail(errno);
    if (failed_)
      ::unlink(temporary_.c_str());
  }
  return !failed_;
}

void output_stream::abandon() {
  if (kind_ == to_stdout) {
    std::fflush(stdout);
    return;
  }
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (kind_ == replacing)
    ::unlink(temporary_.c_str());
}

} // namespace skrib_cli
