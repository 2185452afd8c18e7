// Reading inputs in pieces and writing the result without ever leaving a
// partial file behind.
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
  std::fputs("skrib: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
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
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// ".NAME.XXXXXX" beside the target, so that the final rename never crosses
// file systems.
std::string temporary_name_for(const std::string &path) {
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
}

// Writing through a symbolic link replaces the file it points to, not the
// link itself.
std::string resolve_link(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char *real = ::realpath(path.c_str(), nullptr);
  if (!real)
    return path;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

} // namespace

bool feed_input(skrib::parser &p, const std::string &name, char *buffer) {
  bool is_stdin = name == "-";
  std::FILE *f = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
  if (!f) {
    report("cannot open '%s': %s", name.c_str(), reason(errno));
    return false;
  }
  errno = 0;
  std::size_t n;
  while ((n = std::fread(buffer, 1, input_piece, f)) > 0)
    p.feed(std::string_view(buffer, n));
  int error = errno;
  bool ok = !std::ferror(f);
  if (!is_stdin)
    std::fclose(f);
  if (!ok) {
    if (is_stdin)
      report("cannot read standard input: %s", reason(error));
    else
      report("cannot read '%s': %s", name.c_str(), reason(error));
  }
  return ok;
}

bool write_standard_output(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    report("cannot write standard output: %s", reason(errno));
    return false;
  }
  return true;
}

bool write_file_atomically(const std::string &name, std::string_view text) {
  const std::string path = resolve_link(name);
  std::string temporary = temporary_name_for(path);
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    report("cannot write '%s': %s", name.c_str(), reason(errno));
    return false;
  }
  bool ok = write_all(fd, text) && ::fchmod(fd, output_mode(path)) == 0 && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    report("cannot write '%s': %s", name.c_str(), reason(error));
  }
  return ok;
}

} // namespace skrib_cli
