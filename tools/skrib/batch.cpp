// Many files at once, each its own document and its own output, on as many
// threads as asked. Documents share nothing, so the threads only share the
// list of work and its next index.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "cli.h"

namespace skrib_cli {

namespace {

std::string extension_for(const settings &s) {
  switch (s.to) {
  case skrib::format::html:
    return "html";
  case skrib::format::xml:
    return "xml";
  case skrib::format::commonmark:
    return "md";
  case skrib::format::man:
    return s.man_section.empty() ? "1" : s.man_section;
  case skrib::format::latex:
    return "tex";
  case skrib::format::plaintext:
    return "txt";
  }
  return "html";
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "docs/a/b.md" becomes "docs/a/b.html". Folders are kept only while they
// stay below the output directory: an absolute name, or one that climbs
// with "..", keeps its base name alone.
std::string output_name_for(const std::string &input, const std::string &extension) {
  std::vector<std::string_view> parts;
  bool climbs = !input.empty() && input[0] == '/';
  std::string_view rest = input;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".")
      continue;
    climbs = climbs || part == "..";
    parts.push_back(part);
  }
  if (parts.empty())
    parts.push_back(".");
  if (climbs)
    parts.erase(parts.begin(), parts.end() - 1);
  std::string name;
  for (std::size_t i = 0; i + 1 < parts.size(); i++)
    (name += parts[i]) += '/';
  std::string_view base = parts.back();
  std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  name += base;
  // skrib.1.md as a man page is skrib.1, not skrib.1.1.
  if (!ends_with(base, "." + extension))
    (name += '.') += extension;
  return name;
}

// Creates each missing directory on the way to path; reports what fails.
// A directory that exists is only looked at: mkdir() would lock its parent
// for writing, against every other thread working there.
bool make_directories(const std::string &path, std::size_t from) {
  for (std::size_t slash = path.find('/', from); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash == 0)
      continue;
    std::string dir = path.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      continue;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      report("cannot create directory '%s': %s", dir.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

struct job {
  std::string input;
  std::string output;
  bool failed = false; // written by the one thread that takes the job
};

struct batch {
  const settings &base;
  std::vector<job> &jobs;
  std::size_t prefix; // length of "DIR/", whose directories exist already
  std::atomic<std::size_t> next{0};
};

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool run_job(const batch &b, const job &j) {
  if (!make_directories(j.output, b.prefix))
    return false;
  // Replacing the input with its own output would lose it on any failure.
  if (same_file(j.input, j.output)) {
    report("cannot convert '%s': its output '%s' is the input itself", j.input.c_str(),
           j.output.c_str());
    return false;
  }
  settings one = b.base;
  one.output_dir.clear();
  one.inputs.assign(1, j.input);
  one.output = j.output;
  return convert(one) == exit_ok;
}

void *worker(void *arg) {
  batch &b = *static_cast<batch *>(arg);
  for (;;) {
    std::size_t i = b.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= b.jobs.size())
      return nullptr;
    job &j = b.jobs[i];
    if (!j.failed)
      j.failed = !run_job(b, j);
  }
}

int online_processors() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : n > 4096 ? 4096 : static_cast<int>(n);
}

} // namespace

int convert_batch(const settings &s) {
  creation_mask();
  std::string dir = s.output_dir;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  if (dir != "/")
    dir += '/';
  if (!make_directories(dir, 0))
    return exit_failure;
  struct stat st;
  int error = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (error != 0) {
    report("cannot write to '%s': %s", s.output_dir.c_str(), std::strerror(error));
    return exit_failure;
  }

  const std::string extension = extension_for(s);
  std::vector<job> jobs(s.inputs.size());
  // Two inputs with one output would race for it; the first named wins.
  std::map<std::string, std::size_t> taken;
  for (std::size_t i = 0; i < jobs.size(); i++) {
    jobs[i].input = s.inputs[i];
    jobs[i].output = dir + output_name_for(s.inputs[i], extension);
    auto [it, fresh] = taken.emplace(jobs[i].output, i);
    if (!fresh) {
      report("cannot convert '%s': its output '%s' is that of '%s' already", jobs[i].input.c_str(),
             jobs[i].output.c_str(), jobs[it->second].input.c_str());
      jobs[i].failed = true;
    }
  }

  batch b{s, jobs, dir.size()};
  std::size_t wanted = static_cast<std::size_t>(s.jobs > 0 ? s.jobs : online_processors());
  if (wanted > jobs.size())
    wanted = jobs.size();
  // This thread is one of the workers; when the system refuses more
  // threads, the ones there are do all the work.
  std::vector<pthread_t> threads;
  while (threads.size() + 1 < wanted) {
    pthread_t t;
    if (::pthread_create(&t, nullptr, worker, &b) != 0)
      break;
    threads.push_back(t);
  }
  worker(&b);
  for (pthread_t t : threads)
    ::pthread_join(t, nullptr);

  for (const job &j : jobs) {
    if (j.failed)
      return exit_failure;
  }
  return exit_ok;
}

} // namespace skrib_cli
