// Times one start of a window: from starting COMMAND (in a session and process group of its own)
// to the file MARKER appearing, which the program leaves once its first frame is on screen.
// Prints the milliseconds on standard output, then ends the whole group with SIGTERM (SIGKILL
// after 5 s) and waits for it, so that no process of one run is left to slow the next.
//
// Nothing is started per poll: the benchmark's earlier shell loop forked `date` and `kill` every
// millisecond, which on two cores took the processor from the very start it was timing. Here one
// process sleeps in poll(2) on an inotify watch of MARKER's directory and on a pidfd of the
// started program, and wakes for the file, for the program's end, or for the 30 s limit.
//
//   first_frame MARKER COMMAND [ARGUMENT...]
// Exit status: 0 with the time printed; 1 when no frame came (the reason on standard error);
// 2 for a wrong command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

constexpr double kFrameLimitMs = 30000;
constexpr double kEndLimitMs = 5000;

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool Exists(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0;
}

// Whether the inotify events waiting on `watch` name `name` (created, or renamed into place).
bool EventsName(int watch, const std::string& name) {
  alignas(inotify_event) char buffer[16 * 1024];
  bool named = false;
  for (;;) {
    const ssize_t count = read(watch, buffer, sizeof buffer);
    if (count <= 0) return named;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) named = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Ends the started program's group and reaps the program.
void EndGroup(pid_t pid, int pidfd) {
  kill(-pid, SIGTERM);
  pollfd ended{pidfd, POLLIN, 0};
  if (pidfd < 0 || poll(&ended, 1, static_cast<int>(kEndLimitMs)) != 1) kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // What the program started itself may outlive it for a moment: the group goes too.
  kill(-pid, SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_frame MARKER COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const char* marker = argv[1];
  const std::string path = marker;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (Exists(marker)) {
    std::fprintf(stderr, "%s exists before the start\n", marker);
    return 2;
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "watch %s: %s\n", directory.c_str(), std::strerror(errno));
    return 2;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const double start = NowMs();
  const int spawned = posix_spawnp(&pid, argv[2], &actions, &attributes, argv + 2, environ);
  if (spawned != 0) {
    std::fprintf(stderr, "start %s: %s\n", argv[2], std::strerror(spawned));
    return 1;
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    std::fprintf(stderr, "pidfd_open: %s\n", std::strerror(errno));
    EndGroup(pid, -1);
    return 1;
  }

  for (;;) {
    const double waited = NowMs() - start;
    if (waited >= kFrameLimitMs) {
      std::fprintf(stderr, "no first frame from %s within 30 s\n", argv[2]);
      EndGroup(pid, pidfd);
      return 1;
    }
    pollfd waits[2] = {{watch, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = poll(waits, 2, static_cast<int>(kFrameLimitMs - waited) + 1);
    if (ready < 0 && errno != EINTR) {
      std::fprintf(stderr, "poll: %s\n", std::strerror(errno));
      EndGroup(pid, pidfd);
      return 1;
    }
    const double now = NowMs();
    if (((waits[0].revents & POLLIN) != 0 && EventsName(watch, name)) || Exists(marker)) {
      std::printf("%.1f\n", now - start);
      std::fflush(stdout);
      EndGroup(pid, pidfd);
      return 0;
    }
    if ((waits[1].revents & POLLIN) != 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      std::fprintf(stderr, "no first frame from %s: it ended with status %d\n", argv[2],
                   WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      kill(-pid, SIGKILL);
      return 1;
    }
  }
}
